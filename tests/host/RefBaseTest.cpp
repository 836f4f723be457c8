/*
 * Checks when a reference-counted object is first referenced, promoted and destroyed by watching a
 * Tracker that outlives it. The weakref_type block holds the counts and stays usable after the
 * object is gone while a weak reference remains, so several tests read it or drop the last weak
 * reference afterwards. Objects that never had a strong reference are covered separately, since
 * nothing but their owner destroys them. The race tests repeat a short contest between threads
 * through RoundRunner and judge a round after its tasks have returned.
 */
#include <utils/RefBase.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "TrackedObject.h"

namespace {

using android::RefBase;
using android::sp;
using android::wp;
using earshot_test::StackTrackedObject;
using earshot_test::TrackedObject;
using earshot_test::Tracker;

TEST(RefBase, FirstRefRunsOnceWhenTheFirstStrongReferenceIsTaken) {
    Tracker tracker;
    auto* object = new TrackedObject(&tracker);
    // Keeps the count block alive past the object's deletion, so the decWeak at the end of the
    // test still has a valid block to act on.
    RefBase::weakref_type* refs = object->createWeak(&tracker);
    EXPECT_EQ(tracker.firstRefs, 0) << "a weak reference is not a strong one";

    sp<TrackedObject> a(object);
    EXPECT_EQ(tracker.firstRefs, 1);
    sp<TrackedObject> b(a);
    sp<TrackedObject> c(object);
    EXPECT_EQ(object->getStrongCount(), 3);
    EXPECT_EQ(tracker.firstRefs, 1);

    a.clear();
    b.clear();
    c.clear();
    EXPECT_EQ(tracker.firstRefs, 1);
    EXPECT_EQ(tracker.destroyed, 1);
    refs->decWeak(&tracker);
}

TEST(RefBase, LastStrongReferenceRunsTheHookThenDeletes) {
    Tracker tracker;
    sp<TrackedObject> a(new TrackedObject(&tracker));
    sp<TrackedObject> b = a;

    a.clear();
    EXPECT_EQ(tracker.lastStrongRefs, 0);
    EXPECT_EQ(tracker.destroyed, 0);
    EXPECT_TRUE(b->isAlive());

    b.clear();
    EXPECT_EQ(tracker.lastStrongRefs, 1);
    EXPECT_EQ(tracker.destroyed, 1);
    EXPECT_TRUE(tracker.lastStrongBeforeDestructor);
}

TEST(RefBase, WeakBlockOutlivesTheObject) {
    Tracker tracker;
    sp<TrackedObject> strong(new TrackedObject(&tracker));
    wp<TrackedObject> weak(strong);
    // Borrowed from weak without adding a reference, so it is valid for as long as weak holds the
    // block.
    RefBase::weakref_type* refs = weak.get_refs();
    // The strong references together hold one weak reference.
    EXPECT_EQ(refs->getWeakCount(), 2);

    strong.clear();
    EXPECT_EQ(tracker.destroyed, 1);
    EXPECT_EQ(refs->getWeakCount(), 1);
    EXPECT_EQ(weak.promote(), nullptr);
    EXPECT_FALSE(refs->attemptIncStrong(&tracker));
    EXPECT_EQ(refs->getWeakCount(), 1) << "a failed attempt leaves no reference behind";
    EXPECT_EQ(tracker.destroyed, 1);
    EXPECT_EQ(tracker.lastStrongRefs, 1);
}

TEST(RefBase, PromoteGivesAStrongReferenceToALiveObject) {
    Tracker tracker;
    sp<TrackedObject> strong(new TrackedObject(&tracker, 42));
    wp<TrackedObject> weak(strong);

    sp<TrackedObject> promoted = weak.promote();
    ASSERT_EQ(promoted, strong);
    EXPECT_EQ(promoted->value(), 42);
    EXPECT_EQ(strong->getStrongCount(), 2);

    strong.clear();
    EXPECT_EQ(tracker.destroyed, 0) << "the promoted reference keeps the object";
    EXPECT_TRUE(promoted->isAlive());
    promoted.clear();
    EXPECT_EQ(tracker.destroyed, 1);
    EXPECT_EQ(weak.promote(), nullptr);
}

TEST(RefBase, CreateWeakAndAttemptIncStrongCountReferences) {
    Tracker tracker;
    sp<TrackedObject> strong(new TrackedObject(&tracker));
    // Just its address is passed, as the id that goes with the references taken and dropped below.
    const int id = 0;
    RefBase::weakref_type* refs = strong->createWeak(&id);
    EXPECT_EQ(refs, strong->getWeakRefs());
    EXPECT_EQ(refs->refBase(), strong.get());
    EXPECT_EQ(refs->getWeakCount(), 2);

    // Success adds a strong reference that no sp owns, so decStrong has to balance it by hand.
    ASSERT_TRUE(refs->attemptIncStrong(&id));
    EXPECT_EQ(strong->getStrongCount(), 2);
    EXPECT_EQ(refs->getWeakCount(), 2) << "a second strong reference adds no weak one";
    strong->decStrong(&id);
    EXPECT_EQ(strong->getStrongCount(), 1);

    refs->decWeak(&id);
    EXPECT_EQ(refs->getWeakCount(), 1);
    EXPECT_EQ(tracker.firstRefs, 1);
    EXPECT_EQ(tracker.destroyed, 0);
}

TEST(RefBase, NeverStrongObjectCannotBePromoted) {
    Tracker tracker;
    {
        StackTrackedObject object(&tracker);
        EXPECT_EQ(object.getStrongCount(), 0);
        RefBase::weakref_type* refs = object.createWeak(&tracker);
        // No strong reference ever existed, so the attempt must fail; if it succeeded, dropping
        // that reference would lead to deleting an object on the stack.
        EXPECT_FALSE(refs->attemptIncStrong(&tracker));
        wp<TrackedObject> weak(&object);
        EXPECT_EQ(weak.promote(), nullptr);
        EXPECT_EQ(refs->getWeakCount(), 2);
        refs->decWeak(&tracker);
    }
    EXPECT_EQ(tracker.firstRefs, 0);
    EXPECT_EQ(tracker.lastStrongRefs, 0);
    EXPECT_EQ(tracker.destroyed, 1);
}

TEST(RefBase, NeverStrongObjectDestroyedWhileWeaklyHeld) {
    Tracker tracker;
    auto* object = new StackTrackedObject(&tracker);
    RefBase::weakref_type* refs = object->createWeak(&tracker);
    delete object;

    EXPECT_EQ(tracker.destroyed, 1);
    // The remaining reference is the one from createWeak; an object that never was strong holds
    // none for itself.
    EXPECT_EQ(refs->getWeakCount(), 1);
    EXPECT_FALSE(refs->attemptIncStrong(&tracker));
    // The last weak reference frees the block; the leak checker of a sanitizer build sees it.
    refs->decWeak(&tracker);
}

// Runs rounds of tasks on a fixed set of threads, one task a thread; the tasks of a round are
// released together once every thread is ready, so they overlap as much as possible.
class RoundRunner {
  public:
    explicit RoundRunner(size_t threads) {
        for (size_t i = 0; i < threads; ++i) mThreads.emplace_back([this, i] { work(i); });
    }
    ~RoundRunner() {
        {
            // Set under the mutex so that a worker between testing its condition and going to
            // sleep cannot miss the notification that follows.
            std::lock_guard<std::mutex> lock(mMutex);
            mStop = true;
        }
        mRoundStarted.notify_all();
        for (std::thread& thread : mThreads) thread.join();
    }

    // Runs tasks[i] on thread i and returns when all of them have finished.
    void run(const std::vector<std::function<void()>>& tasks) {
        {
            // The counters can be reset here because the previous run() returned after mFinished
            // reached the thread count, so no worker is still spinning on mGo. The caller's tasks
            // are borrowed, not copied, and must hold at least one entry for each thread.
            std::lock_guard<std::mutex> lock(mMutex);
            mTasks = &tasks;
            mFinished = 0;
            mReady.store(0);
            mGo.store(false);
            ++mRound;
        }
        mRoundStarted.notify_all();
        while (mReady.load() < mThreads.size()) std::this_thread::yield();
        mGo.store(true);
        std::unique_lock<std::mutex> lock(mMutex);
        mRoundFinished.wait(lock, [this] { return mFinished == mThreads.size(); });
    }

  private:
    void work(size_t index) {
        // Starts equal to mRound, so a new thread sleeps until the first run(). Should that run()
        // come before the thread gets here, the numbers already differ and it does not wait.
        uint64_t seenRound = 0;
        for (;;) {
            const std::function<void()>* task = nullptr;
            {
                std::unique_lock<std::mutex> lock(mMutex);
                mRoundStarted.wait(lock, [&] { return mStop || mRound != seenRound; });
                if (mStop) return;
                seenRound = mRound;
                task = &(*mTasks)[index];
            }
            // Announced before spinning on mGo, because run() opens the gate when this count
            // reaches the thread count. Spinning rather than sleeping lets the tasks begin close
            // together.
            mReady.fetch_add(1);
            while (!mGo.load()) std::this_thread::yield();
            (*task)();
            {
                // Counting under mMutex also makes the task's writes visible to the caller of
                // run() once its wait ends.
                std::lock_guard<std::mutex> lock(mMutex);
                ++mFinished;
            }
            mRoundFinished.notify_one();
        }
    }

    std::mutex mMutex;
    std::condition_variable mRoundStarted;
    std::condition_variable mRoundFinished;
    const std::vector<std::function<void()>>* mTasks = nullptr;
    uint64_t mRound = 0;
    size_t mFinished = 0;
    bool mStop = false;
    std::atomic<size_t> mReady{0};
    std::atomic<bool> mGo{false};
    // Declared last so that the other members are initialised before the first thread starts using
    // them.
    std::vector<std::thread> mThreads;
};

TEST(RefBaseRace, PromotionNeverRevivesAnObjectLosingItsLastReference) {
    constexpr int kRounds = 2000;
    constexpr int kPromoters = 4;
    constexpr int kAttemptsPerPromoter = 50;
    std::atomic<int> deadPromotions{0};
    std::atomic<int> successfulPromotions{0};
    int badRounds = 0;
    RoundRunner runner(kPromoters + 1);

    for (int round = 0; round < kRounds; ++round) {
        Tracker tracker;
        sp<TrackedObject> holder(new TrackedObject(&tracker));
        wp<TrackedObject> weak(holder);
        RefBase::weakref_type* refs = weak.get_refs();

        std::vector<std::function<void()>> tasks;
        for (int p = 0; p < kPromoters; ++p) {
            // Half of the promoters go through wp::promote and half through attemptIncStrong, so
            // both ways of gaining a strong reference meet the final release.
            if (p % 2 == 0) {
                tasks.emplace_back([&] {
                    for (int i = 0; i < kAttemptsPerPromoter; ++i) {
                        // Released at the end of each pass, and that may be the last strong
                        // reference, so the deletion can happen on a promoter's thread as well as
                        // on the one clearing holder.
                        sp<TrackedObject> promoted = weak.promote();
                        // Once a promotion fails the object has lost its last strong reference for
                        // good, so further attempts in this round would be pointless.
                        if (promoted == nullptr) return;
                        successfulPromotions.fetch_add(1);
                        if (!promoted->isAlive()) deadPromotions.fetch_add(1);
                    }
                });
            } else {
                tasks.emplace_back([&] {
                    const int id = 0;
                    for (int i = 0; i < kAttemptsPerPromoter; ++i) {
                        if (!refs->attemptIncStrong(&id)) return;
                        successfulPromotions.fetch_add(1);
                        // The strong reference just gained keeps the object alive, so refBase()
                        // may be used until decStrong gives it up.
                        auto* object = static_cast<TrackedObject*>(refs->refBase());
                        if (!object->isAlive()) deadPromotions.fetch_add(1);
                        object->decStrong(&id);
                    }
                });
            }
        }
        tasks.emplace_back([&holder] { holder.clear(); });
        runner.run(tasks);

        // Read after run() returned, with no task left running. Both hooks and the destructor must
        // have run exactly once, and the one weak reference left is weak itself; a failed attempt
        // that kept one would push the count above 1.
        const bool good = tracker.firstRefs == 1 && tracker.lastStrongRefs == 1 &&
                          tracker.destroyed == 1 && tracker.lastStrongBeforeDestructor &&
                          weak.promote() == nullptr && refs->getWeakCount() == 1;
        if (!good) ++badRounds;
    }
    EXPECT_EQ(badRounds, 0);
    EXPECT_EQ(deadPromotions, 0);
    // Not a requirement, only a sign that the test exercised promotion at all.
    RecordProperty("successfulPromotions", successfulPromotions.load());
}

TEST(RefBaseRace, NeverStrongObjectDestroyedWhileWeakReferencesDrop) {
    constexpr int kRounds = 2000;
    constexpr int kHolders = 3;
    int badRounds = 0;
    RoundRunner runner(kHolders + 1);

    for (int round = 0; round < kRounds; ++round) {
        Tracker tracker;
        auto* object = new StackTrackedObject(&tracker);
        std::vector<RefBase::weakref_type*> held;
        for (int h = 0; h < kHolders; ++h) held.push_back(object->createWeak(&tracker));

        std::vector<std::function<void()>> tasks;
        for (RefBase::weakref_type* refs : held) {
            tasks.emplace_back([refs, &tracker] { refs->decWeak(&tracker); });
        }
        // Deleted directly, as no strong reference exists to do it. This is task 3, racing the
        // three weak drops in tasks 0 to 2.
        tasks.emplace_back([object] { delete object; });
        runner.run(tasks);
        // Whichever goes last, the object's destruction or the last weak drop, frees the
        // block; a leak shows in the sanitizer build's leak check.
        if (tracker.destroyed != 1 || tracker.firstRefs != 0) ++badRounds;
    }
    EXPECT_EQ(badRounds, 0);
}

}  // namespace
