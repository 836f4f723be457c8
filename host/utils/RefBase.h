// Reference counting for objects shared between threads.
//
// A RefBase lives as long as it has strong references (sp). Weak references (wp, or a raw
// weakref_type from createWeak) keep only the small reference block alive and can be promoted
// to a strong reference while the object still has one. All counts are atomic; any thread may
// take or drop references at any time.
#ifndef EARSHOT_HOST_UTILS_REFBASE_H
#define EARSHOT_HOST_UTILS_REFBASE_H

#include <cstdint>

#include <EarshotExport.h>
#include <utils/StrongPointer.h>

namespace android {

class EARSHOT_EXPORT RefBase {
  public:
    // Takes a strong reference. The first strong reference ever taken runs onFirstRef, once;
    // the strong references together hold one weak reference while any of them lives.
    void incStrong(const void* id) const;
    // Drops a strong reference. The last one runs onLastStrongRef and deletes the object.
    void decStrong(const void* id) const;
    // The number of strong references; 0 for an object that never had one. For debugging: the
    // value may be stale by the time it is read.
    int32_t getStrongCount() const;

    // The weak-reference block. It outlives the object until its last weak reference goes.
    class weakref_type {
      public:
        // The object; it may already be destroyed unless the caller holds a strong reference.
        RefBase* refBase() const;
        void incWeak(const void* id);
        void decWeak(const void* id);
        // Takes a strong reference if the object still has one, and returns true; returns false
        // for an object whose strong count has reached zero or that never had a strong
        // reference. Never brings an object back. The caller holds a weak reference during the
        // call; on success it also owns a strong reference, to be dropped with decStrong.
        bool attemptIncStrong(const void* id);
        int32_t getWeakCount() const;

      protected:
        weakref_type() = default;
        ~weakref_type() = default;
    };

    // Takes a weak reference, dropped with the returned block's decWeak.
    weakref_type* createWeak(const void* id) const;
    // Inline: a delivery promotes through it on every event.
    weakref_type* getWeakRefs() const { return mRefs; }

  protected:
    RefBase();
    virtual ~RefBase();

    // Runs once, on the thread that takes the first strong reference.
    virtual void onFirstRef();
    // Runs when the last strong reference goes, just before the object is deleted.
    virtual void onLastStrongRef(const void* id);
    // Kept for the platform's layout; this platform never calls it.
    virtual bool onIncStrongAttempted(uint32_t flags, const void* id);
    // Kept for the platform's layout; this platform never calls it.
    virtual void onLastWeakRef(const void* id);

  private:
    class weakref_impl;
    friend class weakref_type;

    RefBase(const RefBase&) = delete;
    RefBase& operator=(const RefBase&) = delete;

    // A weakref_impl; held as the type callers see, so getWeakRefs needs no call.
    weakref_type* const mRefs;
};

// A weak reference to a T derived from RefBase. Like sp, one instance is not thread-safe.
template <typename T>
class wp {
  public:
    wp() : m_ptr(nullptr), m_refs(nullptr) {}
    wp(T* other) : m_ptr(other), m_refs(other ? other->createWeak(this) : nullptr) {}  // NOLINT
    wp(const sp<T>& other) : wp(other.get()) {}  // NOLINT(google-explicit-constructor)
    wp(const wp<T>& other) : m_ptr(other.m_ptr), m_refs(other.m_refs) {
        if (m_refs) m_refs->incWeak(this);
    }
    wp(wp<T>&& other) noexcept : m_ptr(other.m_ptr), m_refs(other.m_refs) {
        other.m_ptr = nullptr;
        other.m_refs = nullptr;
    }
    ~wp() { clear(); }

    wp& operator=(wp<T> other) noexcept {
        std::swap(m_ptr, other.m_ptr);
        std::swap(m_refs, other.m_refs);
        return *this;
    }

    // A strong reference to the object if it still has one, else null.
    sp<T> promote() const {
        if (m_ptr && m_refs->attemptIncStrong(this)) {
            return sp<T>(m_ptr, typename sp<T>::AdoptTag{});
        }
        return sp<T>();
    }

    void clear() {
        if (m_refs) m_refs->decWeak(this);
        m_ptr = nullptr;
        m_refs = nullptr;
    }

    // The pointer, for comparison only: the object may be gone.
    T* unsafe_get() const { return m_ptr; }
    RefBase::weakref_type* get_refs() const { return m_refs; }

    bool operator==(const wp<T>& o) const { return m_ptr == o.m_ptr; }
    bool operator!=(const wp<T>& o) const { return m_ptr != o.m_ptr; }

  private:
    T* m_ptr;
    RefBase::weakref_type* m_refs;
};

}  // namespace android

#endif  // EARSHOT_HOST_UTILS_REFBASE_H
