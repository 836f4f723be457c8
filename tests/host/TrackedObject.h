// A reference-counted object that reports its life to a Tracker the test owns: how often each
// hook ran, whether onLastStrongRef came before the destructor, and whether it is still alive.
// The Tracker must outlive the object.
#ifndef EARSHOT_TESTS_HOST_TRACKED_OBJECT_H
#define EARSHOT_TESTS_HOST_TRACKED_OBJECT_H

#include <atomic>
#include <cstdint>

#include <utils/RefBase.h>

namespace earshot_test {

struct Tracker {
    std::atomic<int> firstRefs{0};
    std::atomic<int> lastStrongRefs{0};
    std::atomic<int> destroyed{0};
    // Set by onLastStrongRef when the destructor had not run yet.
    std::atomic<bool> lastStrongBeforeDestructor{false};
};

class TrackedObject : public android::RefBase {
  public:
    static constexpr uint32_t kAlive = 0xA11CE5ED;
    static constexpr uint32_t kDead = 0xDEADDEAD;

    explicit TrackedObject(Tracker* tracker, int value = 0) : mTracker(tracker), mValue(value) {}

    bool isAlive() const { return mMagic.load(std::memory_order_relaxed) == kAlive; }
    int value() const { return mValue; }

  protected:
    ~TrackedObject() override {
        mMagic.store(kDead, std::memory_order_relaxed);
        mTracker->destroyed.fetch_add(1);
    }

    void onFirstRef() override { mTracker->firstRefs.fetch_add(1); }
    void onLastStrongRef(const void* /*id*/) override {
        mTracker->lastStrongRefs.fetch_add(1);
        mTracker->lastStrongBeforeDestructor.store(mTracker->destroyed.load() == 0);
    }

  private:
    Tracker* const mTracker;
    const int mValue;
    std::atomic<uint32_t> mMagic{kAlive};
};

// A TrackedObject that may live on the stack or be deleted directly: one that is never
// strongly held.
class StackTrackedObject : public TrackedObject {
  public:
    using TrackedObject::TrackedObject;
    ~StackTrackedObject() override = default;
};

}  // namespace earshot_test

#endif  // EARSHOT_TESTS_HOST_TRACKED_OBJECT_H
