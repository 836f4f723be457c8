// The value types of the versioned interfaces: hidl_string, hidl_vec and hidl_array.
// None is thread-safe: an instance is used by one thread at a time.
#ifndef EARSHOT_HOST_HIDL_HIDL_SUPPORT_H
#define EARSHOT_HOST_HIDL_HIDL_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace android {
namespace hardware {

// A string that holds exactly the bytes it is given, NULs included, always followed by a NUL
// terminator in its own storage.
class hidl_string {
  public:
    hidl_string() = default;
    // Constructed in place rather than assigned, so a short literal costs no library call.
    hidl_string(const char* s) : mBuffer(s != nullptr ? s : "") {}  // NOLINT
    hidl_string(const char* s, size_t length)
        : mBuffer(s != nullptr ? s : "", s != nullptr ? length : 0) {}
    hidl_string(const std::string& s) : mBuffer(s) {}  // NOLINT(google-explicit-constructor)
    hidl_string(const hidl_string&) = default;
    hidl_string(hidl_string&&) noexcept = default;
    hidl_string& operator=(const hidl_string&) = default;
    hidl_string& operator=(hidl_string&&) noexcept = default;
    hidl_string& operator=(const char* s) {
        assign(s, s ? std::strlen(s) : 0);
        return *this;
    }
    hidl_string& operator=(const std::string& s) {
        mBuffer = s;
        return *this;
    }

    const char* c_str() const { return mBuffer.c_str(); }
    size_t size() const { return mBuffer.size(); }
    bool empty() const { return mBuffer.empty(); }
    void clear() { mBuffer.clear(); }

    operator std::string() const { return mBuffer; }  // NOLINT(google-explicit-constructor)

    bool operator==(const hidl_string& o) const { return mBuffer == o.mBuffer; }
    bool operator!=(const hidl_string& o) const { return !(*this == o); }
    bool operator==(const char* s) const { return s != nullptr && mBuffer == s; }
    bool operator!=(const char* s) const { return !(*this == s); }
    bool operator==(const std::string& s) const { return mBuffer == s; }
    bool operator!=(const std::string& s) const { return !(*this == s); }
    bool operator<(const hidl_string& o) const { return mBuffer < o.mBuffer; }

  private:
    void assign(const char* s, size_t length) {
        if (s == nullptr || length == 0) {
            mBuffer.clear();
        } else {
            mBuffer.assign(s, length);
        }
    }

    std::string mBuffer;
};

inline bool operator==(const char* s, const hidl_string& h) { return h == s; }
inline bool operator!=(const char* s, const hidl_string& h) { return h != s; }
inline bool operator==(const std::string& s, const hidl_string& h) { return h == s; }
inline bool operator!=(const std::string& s, const hidl_string& h) { return h != s; }

// A vector that either owns its storage or refers to storage of someone else's
// (setToExternal). A vector that does not own its storage never frees it.
template <typename T>
class hidl_vec {
  public:
    hidl_vec() = default;
    explicit hidl_vec(size_t size) { allocate(size); }
    hidl_vec(std::initializer_list<T> list) : hidl_vec(list.begin(), list.end()) {}
    hidl_vec(const std::vector<T>& v) : hidl_vec(v.begin(), v.end()) {}  // NOLINT
    template <typename It>
    hidl_vec(It first, It last) {
        allocate(static_cast<size_t>(std::distance(first, last)));
        for (size_t i = 0; first != last; ++first, ++i) mBuffer[i] = *first;
    }
    hidl_vec(const hidl_vec& o) : hidl_vec(o.begin(), o.end()) {}
    hidl_vec(hidl_vec&& o) noexcept
        : mBuffer(o.mBuffer), mSize(o.mSize), mOwnsBuffer(o.mOwnsBuffer) {
        o.mBuffer = nullptr;
        o.mSize = 0;
        o.mOwnsBuffer = false;
    }
    ~hidl_vec() { release(); }

    hidl_vec& operator=(const hidl_vec& o) {
        if (this != &o) hidl_vec(o).swap(*this);
        return *this;
    }
    hidl_vec& operator=(hidl_vec&& o) noexcept {
        hidl_vec(std::move(o)).swap(*this);
        return *this;
    }
    hidl_vec& operator=(const std::vector<T>& v) {
        hidl_vec(v).swap(*this);
        return *this;
    }
    hidl_vec& operator=(std::initializer_list<T> list) {
        hidl_vec(list).swap(*this);
        return *this;
    }

    // Releases the storage this vector owns, then refers to data in place. With shouldOwn the
    // vector takes data over and frees it with delete[]; otherwise it never frees it.
    void setToExternal(T* data, size_t size, bool shouldOwn = false) {
        release();
        mBuffer = data;
        mSize = size;
        mOwnsBuffer = shouldOwn;
    }

    // New owned storage of exactly n value-initialised elements; the old elements are moved
    // over up to the smaller length and the old storage is freed if this vector owned it.
    void resize(size_t n) {
        T* fresh = n ? new T[n]() : nullptr;
        const size_t keep = n < mSize ? n : mSize;
        for (size_t i = 0; i < keep; ++i) fresh[i] = std::move(mBuffer[i]);
        release();
        mBuffer = fresh;
        mSize = n;
        mOwnsBuffer = true;
    }

    size_t size() const { return mSize; }
    T* data() { return mBuffer; }
    const T* data() const { return mBuffer; }
    T& operator[](size_t i) { return mBuffer[i]; }
    const T& operator[](size_t i) const { return mBuffer[i]; }
    T* begin() { return mBuffer; }
    T* end() { return mBuffer + mSize; }
    const T* begin() const { return mBuffer; }
    const T* end() const { return mBuffer + mSize; }

    // Whether this vector frees its storage; for tests and diagnostics.
    bool ownsBuffer() const { return mOwnsBuffer; }

    operator std::vector<T>() const { return std::vector<T>(begin(), end()); }  // NOLINT

    bool operator==(const hidl_vec& o) const {
        if (mSize != o.mSize) return false;
        for (size_t i = 0; i < mSize; ++i) {
            if (!(mBuffer[i] == o.mBuffer[i])) return false;
        }
        return true;
    }
    bool operator!=(const hidl_vec& o) const { return !(*this == o); }

    void swap(hidl_vec& o) noexcept {
        std::swap(mBuffer, o.mBuffer);
        std::swap(mSize, o.mSize);
        std::swap(mOwnsBuffer, o.mOwnsBuffer);
    }

  private:
    void allocate(size_t n) {
        mBuffer = n ? new T[n]() : nullptr;
        mSize = n;
        mOwnsBuffer = true;
    }
    void release() {
        if (mOwnsBuffer) delete[] mBuffer;
        mBuffer = nullptr;
        mSize = 0;
        mOwnsBuffer = false;
    }

    T* mBuffer = nullptr;
    size_t mSize = 0;
    bool mOwnsBuffer = false;
};

// A fixed array of N elements, value-initialised.
template <typename T, size_t N>
class hidl_array {
  public:
    hidl_array() : mBuffer() {}

    T& operator[](size_t i) { return mBuffer[i]; }
    const T& operator[](size_t i) const { return mBuffer[i]; }
    T* data() { return mBuffer; }
    const T* data() const { return mBuffer; }
    static constexpr size_t size() { return N; }

    bool operator==(const hidl_array& o) const {
        for (size_t i = 0; i < N; ++i) {
            if (!(mBuffer[i] == o.mBuffer[i])) return false;
        }
        return true;
    }
    bool operator!=(const hidl_array& o) const { return !(*this == o); }

  private:
    T mBuffer[N];
};

}  // namespace hardware
}  // namespace android

#endif  // EARSHOT_HOST_HIDL_HIDL_SUPPORT_H
