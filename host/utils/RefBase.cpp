#include <utils/RefBase.h>

#include <atomic>

namespace android {

namespace {

// The strong count of an object that has never had a strong reference. A promotion sees it as
// "no strong reference", and the first incStrong takes it down to a real count.
constexpr int32_t kInitialStrongValue = 1 << 28;

// Set in the weak word by the object's destructor. The weak count and this flag share one atomic
// so that the object's destruction and the drop of the last weak reference agree, through the
// values their read-modify-writes return alone, on which of the two goes last and frees the
// block; neither touches the block after the other may have freed it.
constexpr int32_t kObjectDestroyed = 1 << 30;
constexpr int32_t kWeakCountMask = kObjectDestroyed - 1;

}  // namespace

class RefBase::weakref_impl : public RefBase::weakref_type {
  public:
    explicit weakref_impl(RefBase* base) : mStrong(kInitialStrongValue), mWeak(0), mBase(base) {}

    std::atomic<int32_t> mStrong;
    // The weak count, with kObjectDestroyed once the object is gone.
    std::atomic<int32_t> mWeak;
    RefBase* const mBase;
};

// mRefs is always a weakref_impl; the members that need its counts cast it back.
RefBase::RefBase() : mRefs(new weakref_impl(this)) {}

RefBase::~RefBase() {
    // A strongly held object is deleted by its last decStrong, which still holds the weak
    // reference that goes with it, so the count is never 0 here and the block goes with the last
    // weak reference. An object that never had a strong reference (one on the stack, say) frees
    // its block here unless weak references are still out; then the last of them frees it.
    weakref_impl* const refs = static_cast<weakref_impl*>(mRefs);
    const int32_t previous = refs->mWeak.fetch_or(kObjectDestroyed, std::memory_order_acq_rel);
    if ((previous & kWeakCountMask) == 0) delete refs;
}

// All strong references together hold one weak reference, taken by the first and dropped with
// the last, so that taking and dropping a strong reference costs one atomic operation. It is
// taken before the count leaves its initial value: until then no promotion can succeed, and no
// decStrong can bring the count to 0.
void RefBase::incStrong(const void* id) const {
    weakref_impl* const refs = static_cast<weakref_impl*>(mRefs);
    const int32_t previous = refs->mStrong.fetch_add(1, std::memory_order_relaxed);
    if (previous != kInitialStrongValue) return;
    refs->incWeak(id);
    refs->mStrong.fetch_sub(kInitialStrongValue, std::memory_order_relaxed);
    const_cast<RefBase*>(this)->onFirstRef();
}

void RefBase::decStrong(const void* id) const {
    weakref_impl* const refs = static_cast<weakref_impl*>(mRefs);
    // Release orders this thread's use of the object before its deletion on another thread;
    // acquire orders every other thread's use before the deletion here.
    const int32_t previous = refs->mStrong.fetch_sub(1, std::memory_order_acq_rel);
    if (previous != 1) return;
    RefBase* self = const_cast<RefBase*>(this);
    self->onLastStrongRef(id);
    delete self;
    // The weak reference of the strong ones; the block may be freed here, so this is its last use.
    refs->decWeak(id);
}

int32_t RefBase::getStrongCount() const {
    const int32_t count =
        static_cast<weakref_impl*>(mRefs)->mStrong.load(std::memory_order_relaxed);
    return count >= kInitialStrongValue ? count - kInitialStrongValue : count;
}

RefBase::weakref_type* RefBase::createWeak(const void* id) const {
    mRefs->incWeak(id);
    return mRefs;
}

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
    // Only the value this decrement returns decides: the block may be freed by the object's
    // destructor as soon as the count is 0, so nothing else of it may be read after.
    const int32_t previous = impl->mWeak.fetch_sub(1, std::memory_order_acq_rel);
    // The last weak reference of an object still alive (one never strongly held) leaves the
    // block to the object's destructor.
    if (previous == (kObjectDestroyed | 1)) delete impl;
}

bool RefBase::weakref_type::attemptIncStrong(const void* /*id*/) {
    weakref_impl* const impl = static_cast<weakref_impl*>(this);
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
    return false;
}

int32_t RefBase::weakref_type::getWeakCount() const {
    return static_cast<const weakref_impl*>(this)->mWeak.load(std::memory_order_relaxed) &
           kWeakCountMask;
}

}  // namespace android
