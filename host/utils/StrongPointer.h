// sp<T>: a strong reference to a reference-counted T (anything with incStrong and decStrong).
// An sp is not itself thread-safe: two threads may share the object it points to, but not one
// sp instance that either of them changes.
#ifndef EARSHOT_HOST_UTILS_STRONG_POINTER_H
#define EARSHOT_HOST_UTILS_STRONG_POINTER_H

#include <cstddef>
#include <type_traits>
#include <utility>

namespace android {

template <typename T>
class wp;

template <typename T>
class sp {
  public:
    sp() noexcept : m_ptr(nullptr) {}
    sp(std::nullptr_t) noexcept : m_ptr(nullptr) {}  // NOLINT(google-explicit-constructor)
    sp(T* other) : m_ptr(other) {                    // NOLINT(google-explicit-constructor)
        if (m_ptr) m_ptr->incStrong(this);
    }
    sp(const sp<T>& other) : m_ptr(other.m_ptr) {
        if (m_ptr) m_ptr->incStrong(this);
    }
    sp(sp<T>&& other) noexcept : m_ptr(other.m_ptr) { other.m_ptr = nullptr; }
    template <typename U, typename = std::enable_if_t<std::is_convertible<U*, T*>::value>>
    sp(const sp<U>& other) : m_ptr(other.get()) {  // NOLINT(google-explicit-constructor)
        if (m_ptr) m_ptr->incStrong(this);
    }
    template <typename U, typename = std::enable_if_t<std::is_convertible<U*, T*>::value>>
    sp(sp<U>&& other) noexcept : m_ptr(other.release()) {}  // NOLINT(google-explicit-constructor)

    ~sp() {
        if (m_ptr) m_ptr->decStrong(this);
    }

    sp& operator=(const sp<T>& other) {
        sp<T>(other).swap(*this);
        return *this;
    }
    sp& operator=(sp<T>&& other) noexcept {
        sp<T>(std::move(other)).swap(*this);
        return *this;
    }
    sp& operator=(T* other) {
        sp<T>(other).swap(*this);
        return *this;
    }
    sp& operator=(std::nullptr_t) {
        clear();
        return *this;
    }

    // Drops the reference, leaving the sp null.
    void clear() {
        T* old = m_ptr;
        m_ptr = nullptr;
        if (old) old->decStrong(this);
    }

    void swap(sp<T>& other) noexcept { std::swap(m_ptr, other.m_ptr); }

    T* get() const { return m_ptr; }
    T& operator*() const { return *m_ptr; }
    T* operator->() const { return m_ptr; }
    explicit operator bool() const { return m_ptr != nullptr; }

    // Hands the reference over to the caller without dropping it.
    T* release() noexcept {
        T* p = m_ptr;
        m_ptr = nullptr;
        return p;
    }

  private:
    template <typename U>
    friend class wp;
    struct AdoptTag {};
    // Takes over a strong reference that the caller already holds.
    sp(T* ptr, AdoptTag) : m_ptr(ptr) {}

    T* m_ptr;
};

template <typename T, typename U>
bool operator==(const sp<T>& a, const sp<U>& b) {
    return a.get() == b.get();
}
template <typename T, typename U>
bool operator!=(const sp<T>& a, const sp<U>& b) {
    return a.get() != b.get();
}
template <typename T, typename U>
bool operator<(const sp<T>& a, const sp<U>& b) {
    return a.get() < b.get();
}
template <typename T, typename U>
bool operator==(const sp<T>& a, const U* b) {
    return a.get() == b;
}
template <typename T, typename U>
bool operator!=(const sp<T>& a, const U* b) {
    return a.get() != b;
}
template <typename T, typename U>
bool operator==(const U* a, const sp<T>& b) {
    return a == b.get();
}
template <typename T, typename U>
bool operator!=(const U* a, const sp<T>& b) {
    return a != b.get();
}
template <typename T>
bool operator==(const sp<T>& a, std::nullptr_t) {
    return a.get() == nullptr;
}
template <typename T>
bool operator!=(const sp<T>& a, std::nullptr_t) {
    return a.get() != nullptr;
}
template <typename T>
bool operator==(std::nullptr_t, const sp<T>& b) {
    return b.get() == nullptr;
}
template <typename T>
bool operator!=(std::nullptr_t, const sp<T>& b) {
    return b.get() != nullptr;
}

}  // namespace android

#endif  // EARSHOT_HOST_UTILS_STRONG_POINTER_H
