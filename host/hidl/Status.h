// Return<T>: the result of a call through a versioned interface. In-process calls have no
// transport that could fail, so every Return is ok and carries the callee's value.
#ifndef EARSHOT_HOST_HIDL_STATUS_H
#define EARSHOT_HOST_HIDL_STATUS_H

#include <utility>

namespace android {
namespace hardware {

template <typename T>
class Return {
  public:
    Return(T value) : mValue(std::move(value)) {}  // NOLINT(google-explicit-constructor)
    Return(const Return&) = default;
    Return(Return&&) noexcept = default;
    Return& operator=(const Return&) = default;
    Return& operator=(Return&&) noexcept = default;

    bool isOk() const { return true; }
    T withDefault(T /*unused*/) const { return mValue; }
    operator T() const { return mValue; }  // NOLINT(google-explicit-constructor)

  private:
    T mValue;
};

template <>
class Return<void> {
  public:
    Return() = default;
    bool isOk() const { return true; }
};

inline Return<void> Void() { return Return<void>(); }

}  // namespace hardware
}  // namespace android

#endif  // EARSHOT_HOST_HIDL_STATUS_H
