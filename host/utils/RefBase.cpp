#include <utils/RefBase.h>

#include <atomic>

namespace android {

namespace {

// The strong count of an object that has never had a strong reference. A promotion sees it as
// "no strong reference", and the first incStrong takes it down to a real count.
constexpr int32_t kInitialStrongValue = 1 << 28;

}  // namespace

class RefBase::weakref_impl : public RefBase::weakref_type {
  public:
    explicit weakref_impl(RefBase* base) : mStrong(kInitialStrongValue), mWeak(0), mBase(base) {}

    std::atomic<int32_t> mStrong;
    std::atomic<int32_t> mWeak;
    RefBase* const mBase;
    // Set when the object is destroyed without ever having had a strong reference while weak
    // references remain: the last of them then frees this block.
    std::atomic<bool> mOrphaned{false};
};

RefBase::RefBase() : mRefs(new weakref_impl(this)) {}

RefBase::~RefBase() {
    // An object that was strongly held is deleted by its last decStrong; its block goes with the
    // last weak reference, which decWeak drops. An object that never had a strong reference
    // (one on the stack, say) owns its block unless weak references are still out.
    if (mRefs->mStrong.load(std::memory_order_relaxed) != kInitialStrongValue) return;
    if (mRefs->mWeak.load(std::memory_order_acquire) == 0) {
        delete mRefs;
    } else {
        mRefs->mOrphaned.store(true, std::memory_order_release);
    }
}

void RefBase::incStrong(const void* id) const {
    weakref_impl* const refs = mRefs;
    refs->incWeak(id);
    const int32_t previous = refs->mStrong.fetch_add(1, std::memory_order_relaxed);
    if (previous != kInitialStrongValue) return;
    refs->mStrong.fetch_sub(kInitialStrongValue, std::memory_order_relaxed);
    const_cast<RefBase*>(this)->onFirstRef();
}

void RefBase::decStrong(const void* id) const {
    weakref_impl* const refs = mRefs;
    // Release orders this thread's use of the object before its deletion on another thread.
    const int32_t previous = refs->mStrong.fetch_sub(1, std::memory_order_release);
    if (previous == 1) {
        std::atomic_thread_fence(std::memory_order_acquire);
        RefBase* self = const_cast<RefBase*>(this);
        self->onLastStrongRef(id);
        delete self;
    }
    // The block may be freed here, so this is the last use of it.
    refs->decWeak(id);
}

int32_t RefBase::getStrongCount() const {
    const int32_t count = mRefs->mStrong.load(std::memory_order_relaxed);
    return count >= kInitialStrongValue ? count - kInitialStrongValue : count;
}

RefBase::weakref_type* RefBase::createWeak(const void* id) const {
    mRefs->incWeak(id);
    return mRefs;
}

RefBase::weakref_type* RefBase::getWeakRefs() const { return mRefs; }

void RefBase::onFirstRef() {}
void RefBase::onLastStrongRef(const void* /*id*/) {}
bool RefBase::onIncStrongAttempted(uint32_t /*flags*/, const void* /*id*/) { return true; }
void RefBase::onLastWeakRef(const void* /*id*/) {}

RefBase* RefBase::weakref_type::refBase() const {
    return static_cast<const weakref_impl*>(this)->mBase;
}

void RefBase::weakref_type::incWeak(const void* /*id*/) {
    static_cast<weakref_impl*>(this)->mWeak.fetch_add(1, std::memory_order_relaxed);
}

void RefBase::weakref_type::decWeak(const void* /*id*/) {
    weakref_impl* const impl = static_cast<weakref_impl*>(this);
    if (impl->mWeak.fetch_sub(1, std::memory_order_release) != 1) return;
    std::atomic_thread_fence(std::memory_order_acquire);
    // Every strong reference carries a weak one, so a block whose object was strongly held
    // reaches zero only after the object is gone. A never-strong object still alive keeps its
    // block and frees it in its destructor.
    const bool everStrong =
        impl->mStrong.load(std::memory_order_relaxed) != kInitialStrongValue;
    if (everStrong || impl->mOrphaned.load(std::memory_order_acquire)) delete impl;
}

bool RefBase::weakref_type::attemptIncStrong(const void* id) {
    weakref_impl* const impl = static_cast<weakref_impl*>(this);
    incWeak(id);
    int32_t current = impl->mStrong.load(std::memory_order_relaxed);
    // Only a count strictly between 0 and the initial value names a live, strongly held
    // object; the compare-and-swap fails if any other thread changed the count meanwhile, so a
    // count that reached 0 is never raised again.
    while (current > 0 && current < kInitialStrongValue) {
        if (impl->mStrong.compare_exchange_weak(current, current + 1, std::memory_order_acquire,
                                                std::memory_order_relaxed)) {
            return true;
        }
    }
    decWeak(id);
    return false;
}

int32_t RefBase::weakref_type::getWeakCount() const {
    return static_cast<const weakref_impl*>(this)->mWeak.load(std::memory_order_relaxed);
}

}  // namespace android
