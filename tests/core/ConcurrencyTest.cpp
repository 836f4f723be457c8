// Requests on several threads at once, beside device threads that call back: device calls run
// without the registry lock, an operation keeps its model's client for its whole run, and a
// stress run in which every delivered event reaches the right client and only while its model
// is loaded.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "EventPump.h"
#include "Gate.h"
#include "LegacyEvent.h"
#include "ServiceTest.h"

namespace earshot {
namespace testing {
namespace {

using ::android::hardware::Void;

// Registry work to do from another thread while a device call is in progress.
enum class BlockedOp { kLoad, kUnload, kStart, kStop };

// The operation selects both the device entry that gets the hook and the request that runs into
// it.
struct LockCase {
    const char* name;
    BlockedOp op;
};

class DeviceCallLockTest : public ServiceTest, public ::testing::WithParamInterface<LockCase> {};

// Holds one request inside its device call and has a second thread finish two other requests in
// the meantime. The result is read only after both threads are done.
TEST_P(DeviceCallLockTest, OtherRequestsGoOnWhileTheDeviceIsInACall) {
    const LockCase& row = GetParam();
    sp<SoundTriggerHalImpl> service = makeService();
    sp<RecordingCallback> callback = makeCallback();
    // Model 1 is the target of the other thread's stop, and model 2 that of the outer unload,
    // start or stop, so the two threads never work on the same model.
    ASSERT_EQ(loadModel(*service, soundModel(), callback, 1).id, 1);
    ASSERT_EQ(loadModel(*service, soundModel(), callback, 2).id, 2);

    // Inside the device call, another thread loads a model (an id and a registration) and
    // stops model 1 (a lookup). With the registry lock held over the device call it could not.
    std::atomic<int> hookRuns{0};
    bool otherFinished = false;
    std::thread other;
    auto hook = [&](const DeviceCall&) {
        // The other thread's load or stop can enter the same hook in the Load and Stop cases. Only
        // the first entry may start a thread: assigning to a std::thread that is still joinable
        // terminates the program. The counter is atomic because both threads may raise it.
        if (hookRuns++ != 0) return;
        Gate done;
        other = std::thread([&] {
            loadModel(*service, soundModel(), callback, 3);
            service->stopRecognition(1);
            done.open();
        });
        // Keeps the device call open while the other thread works. The outcome is stored and
        // checked at the end of the test, once the thread has been joined.
        otherFinished = done.wait();
    };
    // Installed after the two loads above, which would otherwise set off the hook in the Load
    // case.
    device().updateScript([&](FakeDeviceScript& script) {
        switch (row.op) {
            case BlockedOp::kLoad:
                script.loadSoundModel.hook = hook;
                break;
            case BlockedOp::kUnload:
                script.unloadSoundModel.hook = hook;
                break;
            case BlockedOp::kStart:
                script.startRecognition.hook = hook;
                break;
            case BlockedOp::kStop:
                script.stopRecognition.hook = hook;
                break;
        }
    });

    switch (row.op) {
        case BlockedOp::kLoad:
            EXPECT_EQ(loadModel(*service, soundModel(), callback, 4).status, 0);
            break;
        case BlockedOp::kUnload:
            EXPECT_EQ(service->unloadSoundModel(2), 0);
            break;
        case BlockedOp::kStart:
            EXPECT_EQ(service->startRecognition(2, recognitionConfig()), 0);
            break;
        case BlockedOp::kStop:
            EXPECT_EQ(service->stopRecognition(2), 0);
            break;
    }
    // If the hook never ran, no thread was started, and joining an empty std::thread would throw.
    if (other.joinable()) other.join();
    // One run is enough: in the Stop case the outer stop counts 1 and the other thread's stop 2,
    // while in the Start case only the outer request enters the hook.
    EXPECT_GE(hookRuns.load(), 1);
    EXPECT_TRUE(otherFinished) << "a request waited for the device call of another";
}

INSTANTIATE_TEST_SUITE_P(DeviceCalls, DeviceCallLockTest,
                         ::testing::Values(LockCase{"Load", BlockedOp::kLoad},
                                           LockCase{"Unload", BlockedOp::kUnload},
                                           LockCase{"Start", BlockedOp::kStart},
                                           LockCase{"Stop", BlockedOp::kStop}),
                         CaseName());

using ConcurrencyTest = ServiceTest;

// Two gates fix the order: the stop enters the device, the unload runs from start to end, and only
// then does the stop return. The client must survive until that last step.
TEST_F(ConcurrencyTest, OperationRacingAnUnloadKeepsTheClientAndReachesTheDevice) {
    std::atomic<bool> destroyed{false};
    Gate inStop;
    Gate unloadReturned;
    device().updateScript([&](FakeDeviceScript& script) {
        // Model id 1 gets device handle 7, so the handle checks at the end would show an id passed
        // on in its place.
        script.nextHandle = 7;
        // A result that the service has to hand back unchanged, even though the model is
        // unregistered before the call ends.
        script.stopRecognition.result = -32;
        script.stopRecognition.hook = [&](const DeviceCall&) {
            inStop.open();
            // Keeps the stop inside the device until the main thread reports that the unload has
            // returned.
            EXPECT_TRUE(unloadReturned.wait());
        };
    });
    sp<SoundTriggerHalImpl> service = makeService();
    {
        // The test's own reference ends with the block, so from here on the destroyed flag tells
        // when the service side lets go of the client.
        sp<RecordingCallback> callback = new RecordingCallback([&] { destroyed = true; });
        ASSERT_EQ(loadModel(*service, soundModel(), callback, 1).id, 1);
    }

    int32_t stopStatus = 0;
    std::thread stopper([&] { stopStatus = service->stopRecognition(1); });
    const bool entered = inStop.wait();
    EXPECT_TRUE(entered);
    // Without a stop inside the device there is no race to examine, so the unload is skipped.
    if (entered) {
        EXPECT_EQ(service->unloadSoundModel(1), 0);
        EXPECT_FALSE(destroyed) << "the stop's own reference should keep the client";
    }
    // Opened outside the condition, so that the stopping thread is released and can be joined even
    // if the wait above failed.
    unloadReturned.open();
    stopper.join();

    // stopStatus is a plain integer written by the other thread; reading it is sound only after
    // the join.
    EXPECT_EQ(stopStatus, -32);
    EXPECT_TRUE(destroyed);
    const std::vector<DeviceCall> stops = device().callsOf(DeviceOp::kStopRecognition);
    const std::vector<DeviceCall> unloads = device().callsOf(DeviceOp::kUnloadSoundModel);
    ASSERT_EQ(stops.size(), 1u);
    ASSERT_EQ(unloads.size(), 1u);
    EXPECT_EQ(stops[0].handle, 7);
    EXPECT_EQ(unloads[0].handle, 7);
}

// A request for the model being unloaded, made from another thread while the device is still
// in that model's unload call.
struct DuringUnloadCase {
    const char* name;
    DeviceOp op;
    // Returns a plain int32_t, so each lambda converts the service's result and all three requests
    // can be compared alike.
    int32_t (*request)(SoundTriggerHalImpl& service, SoundModelHandle model);
};

void PrintTo(const DuringUnloadCase& row, std::ostream* os) { *os << row.name; }

class DuringUnloadTest : public ServiceTest,
                         public ::testing::WithParamInterface<DuringUnloadCase> {};

// While the device is inside the unload, a second thread makes the row's request and must get the
// device's answer. The same request after the unload must be turned down by the service.
TEST_P(DuringUnloadTest, ModelStaysRegisteredUntilTheDeviceHasAnswered) {
    const DuringUnloadCase& row = GetParam();
    // A result of the device's own for the other request, so that a -38 of the service shows.
    constexpr int kDeviceResult = -32;
    std::atomic<int> unloadCalls{0};
    int32_t otherStatus = 0;
    bool otherFinished = false;
    std::thread other;
    // Declared ahead of the hook that captures it by reference and assigned further down. The hook
    // runs only in an unload call, by which time the service exists.
    sp<SoundTriggerHalImpl> service;
    auto duringUnload = [&](const DeviceCall&) {
        // In the SecondUnload case the other thread's unload comes through here as well. It must
        // pass straight on instead of starting a further thread.
        if (unloadCalls++ != 0) return;
        Gate done;
        other = std::thread([&] {
            otherStatus = row.request(*service, 1);
            done.open();
        });
        otherFinished = done.wait();
    };
    device().updateScript([&](FakeDeviceScript& script) {
        script.nextHandle = 9;
        script.unloadSoundModel.hook = duringUnload;
        script.startRecognition.result = kDeviceResult;
        script.stopRecognition.result = kDeviceResult;
        // Depends on the fake asking for the result before it runs the hook: the first unload
        // reads a count of 0 and succeeds, while one made during it reads 1 and gets -32.
        script.unloadSoundModel.resultFor = [&](const DeviceCall&) {
            return unloadCalls.load() == 0 ? 0 : kDeviceResult;
        };
    });
    service = makeService();
    ASSERT_EQ(loadModel(*service, soundModel(), makeCallback(), 1).id, 1);

    EXPECT_EQ(service->unloadSoundModel(1), 0);
    if (other.joinable()) other.join();

    ASSERT_TRUE(otherFinished);
    EXPECT_EQ(otherStatus, kDeviceResult) << "the model was gone before the device answered";
    const std::vector<DeviceCall> calls = device().callsOf(row.op);
    // In the SecondUnload case the outer unload is recorded next to the other thread's; in the
    // other cases only the row's request has this op.
    const size_t expected = row.op == DeviceOp::kUnloadSoundModel ? 2 : 1;
    ASSERT_EQ(calls.size(), expected);
    EXPECT_EQ(calls.back().handle, 9);
    // After the unload has returned, the model is gone.
    EXPECT_EQ(row.request(*service, 1), -38);
    // An unchanged count shows that the -38, which is -ENOSYS on Linux, came from the service
    // without a device call.
    EXPECT_EQ(device().callsOf(row.op).size(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, DuringUnloadTest,
    ::testing::Values(
        DuringUnloadCase{"Stop", DeviceOp::kStopRecognition,
                         [](SoundTriggerHalImpl& service, SoundModelHandle model) -> int32_t {
                             return service.stopRecognition(model);
                         }},
        DuringUnloadCase{"Start", DeviceOp::kStartRecognition,
                         [](SoundTriggerHalImpl& service, SoundModelHandle model) -> int32_t {
                             return service.startRecognition(model, recognitionConfig());
                         }},
        DuringUnloadCase{"SecondUnload", DeviceOp::kUnloadSoundModel,
                         [](SoundTriggerHalImpl& service, SoundModelHandle model) -> int32_t {
                             return service.unloadSoundModel(model);
                         }}),
    CaseName());

// What the stress run counts, over all models.
struct StressCounts {
    std::atomic<int> liveCallbacks{0};
    std::atomic<uint64_t> deliveries{0};
    std::atomic<uint64_t> wrongCookie{0};
    std::atomic<uint64_t> afterUnload{0};
    std::atomic<uint64_t> wrongModel{0};
};

// The callback interface of one stress model. It checks each event against the cookie it was
// loaded with and against the model id seen first (the load's id, checked after the unload),
// and counts events that come after its unload returned.
class StressCallback : public ISoundTriggerHwCallback {
  public:
    // Lies outside the range of the 32-bit model ids, so no real id can be mistaken for it. This
    // is why the id seen is kept in 64 bits.
    static constexpr int64_t kNoModel = INT64_MIN;

    // The counts are borrowed and are touched again in the destructor, so they must outlive every
    // callback.
    StressCallback(CallbackCookie cookie, StressCounts* counts) : mCookie(cookie), mCounts(counts) {
        ++mCounts->liveCallbacks;
    }

    void unloadReturned() { mUnloaded.store(true); }
    int64_t modelSeen() const { return mModelSeen.load(); }

    Return<void> recognitionCallback(const RecognitionEvent& event,
                                     CallbackCookie cookie) override {
        check(event.model, cookie);
        return Void();
    }
    Return<void> phraseRecognitionCallback(const PhraseRecognitionEvent& event,
                                           CallbackCookie cookie) override {
        check(event.common.model, cookie);
        return Void();
    }
    Return<void> soundModelCallback(const ModelEvent& event, CallbackCookie cookie) override {
        check(event.model, cookie);
        return Void();
    }

  protected:
    ~StressCallback() override { --mCounts->liveCallbacks; }

  private:
    // The first event stores its model id; later ones must match it. If 5 is stored, a further 5
    // makes the exchange fail and puts 5 into expected, which is equal and fine, while a 6 differs
    // from it and is counted as wrong.
    void check(SoundModelHandle model, CallbackCookie cookie) {
        ++mCounts->deliveries;
        if (cookie != mCookie) ++mCounts->wrongCookie;
        if (mUnloaded.load()) ++mCounts->afterUnload;
        int64_t expected = kNoModel;
        if (!mModelSeen.compare_exchange_strong(expected, model) && expected != model) {
            ++mCounts->wrongModel;
        }
    }

    const CallbackCookie mCookie;
    StressCounts* const mCounts;
    std::atomic<bool> mUnloaded{false};
    std::atomic<int64_t> mModelSeen{kNoModel};
};

// Request threads run whole model lifetimes, pokers disturb the same models, and device threads
// deliver events. Threads only count what goes wrong; the checks follow once they have all
// stopped.
TEST_F(ConcurrencyTest, StressLoadsUnloadsAndEventsReachOnlyLiveModelsOfTheirOwnClient) {
    constexpr int kRequestThreads = 4;
    constexpr int kPokerThreads = 2;
    constexpr int kDeviceThreads = 3;
    constexpr int kIterations = 5000;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);

    StressCounts counts;
    std::atomic<int> deviceLoads{0};
    std::atomic<int> deviceUnloads{0};
    device().updateScript([&](FakeDeviceScript& script) {
        // Without the call list, this test has to rely on its own counters and on the state left
        // at the end.
        script.recordCalls = false;
        // Every seventh load fails with -12. Which request it hits depends on how the threads
        // interleave, so all of them must be ready for it.
        script.loadSoundModel.resultFor = [&](const DeviceCall&) {
            return ++deviceLoads % 7 == 0 ? -12 : 0;
        };
        // Every fifth unload reports -5. The model must be gone from the service all the same, as
        // the empty registry at the end requires.
        script.unloadSoundModel.resultFor = [&](const DeviceCall&) {
            return ++deviceUnloads % 5 == 0 ? -5 : 0;
        };
    });
    sp<SoundTriggerHalImpl> service = makeService();

    std::atomic<bool> requestsDone{false};
    std::atomic<uint64_t> unexpectedStatus{0};
    std::atomic<uint64_t> modelsLoaded{0};
    // The latest id each request thread loaded, for the pokers to aim at.
    std::array<std::atomic<SoundModelHandle>, kRequestThreads> latest{};
    // Each request thread appends to its own vector only, so no lock is needed; the vectors are
    // merged after the joins.
    std::array<std::vector<SoundModelHandle>, kRequestThreads> idsTaken;

    fake::EventPump pump(device(), kDeviceThreads);

    auto request = [&](int thread) {
        fake::LegacyModelEvent event(sound_trigger_model_event{}, {1, 2, 3});
        std::vector<SoundModelHandle>& ids = idsTaken[thread];
        // The deadline bounds the work, not the outcome: every thread does at least one round.
        for (int i = 0; i < kIterations && (i == 0 || std::chrono::steady_clock::now() < deadline);
             ++i) {
            // Unique over the whole run, since rounds stay below 1000000: thread 2 in round 17
            // uses 2000017. An event that reaches another model's callback therefore shows up as a
            // wrong cookie.
            const CallbackCookie cookie = thread * 1000000 + i;
            sp<StressCallback> callback = new StressCallback(cookie, &counts);
            const LoadResult loaded =
                i % 3 == 0 ? loadPhraseModel(*service, phraseSoundModel(2), callback, cookie)
                           : loadModel(*service, soundModel(), callback, cookie);
            // Recorded before the status is looked at, because a failed load uses up an id too and
            // the check for gaps at the end counts on having them all.
            ids.push_back(loaded.id);
            if (loaded.status != 0) {
                if (loaded.status != -12) ++unexpectedStatus;
                continue;
            }
            ++modelsLoaded;
            latest[thread].store(loaded.id);
            if (service->startRecognition(loaded.id, recognitionConfig()) != 0) ++unexpectedStatus;

            // One event of its own, through the device like any other, so every model gets one.
            sp<SoundTriggerHalImpl::SoundModelClient> client =
                SoundTriggerHalImplTestPeer::registeredClient(*service, loaded.id);
            if (client == nullptr) {
                ++unexpectedStatus;
            } else {
                // Events are addressed by the device's handle, not by the service's id, so it is
                // read from the registered client.
                event->model = client->mHalHandle.load();
                // Dropped before the delivery, so that the test's reference is not what keeps the
                // client alive during it.
                client.clear();
                if (!device().deliverModelEvent(event->model, event.get())) {
                    ++unexpectedStatus;
                }
            }

            // Only even rounds stop the recognition themselves; odd rounds unload the model
            // without a stop of their own.
            if (i % 2 == 0 && service->stopRecognition(loaded.id) != 0) ++unexpectedStatus;
            const int32_t unloaded = service->unloadSoundModel(loaded.id);
            if (unloaded != 0 && unloaded != -5) ++unexpectedStatus;
            // Set as soon as the unload has returned; from here on any delivery counts as coming
            // after it.
            callback->unloadReturned();

            // Every delivery to this model has ended: the device's unload waited for them.
            const int64_t seen = callback->modelSeen();
            // The callback can only tell that its events agree with each other. This compares the
            // id they carried with the one the load returned.
            if (seen != StressCallback::kNoModel && seen != loaded.id) ++counts.wrongModel;
        }
    };

    // Start and stop whatever model a request thread loaded last; it may be gone already.
    auto poke = [&](int thread) {
        // Fixed seeds, 100 and 101, give each poker its own sequence of choices, the same in every
        // run.
        std::minstd_rand random(static_cast<unsigned>(thread) + 100);
        while (!requestsDone.load()) {
            const SoundModelHandle id = latest[random() % kRequestThreads].load();
            // Zero means that this request thread has not loaded anything yet.
            if (id == 0) continue;
            // Both branches are converted to int32_t, which gives the conditional one plain type
            // to store.
            const int32_t status = random() % 2 == 0
                                       ? int32_t(service->startRecognition(id, recognitionConfig()))
                                       : int32_t(service->stopRecognition(id));
            // -38 is expected here: the model may have been unloaded between reading its id and
            // making the request.
            if (status != 0 && status != -38) ++unexpectedStatus;
        }
    };

    std::vector<std::thread> pokers;
    for (int t = 0; t < kPokerThreads; ++t) pokers.emplace_back(poke, t);
    std::vector<std::thread> requests;
    for (int t = 0; t < kRequestThreads; ++t) requests.emplace_back(request, t);
    // The order matters: pokers loop until requestsDone is set, so joining them before that would
    // never end. The pump stops last and keeps events coming until all requests are over.
    for (std::thread& thread : requests) thread.join();
    requestsDone.store(true);
    for (std::thread& thread : pokers) thread.join();
    const uint64_t pumped = pump.stop();

    EXPECT_EQ(unexpectedStatus.load(), 0u);
    EXPECT_EQ(counts.wrongCookie.load(), 0u);
    EXPECT_EQ(counts.wrongModel.load(), 0u);
    EXPECT_EQ(counts.afterUnload.load(), 0u);
    // Each loaded model was sent one event of its own, so there are at least as many deliveries as
    // models, whatever the pump added.
    EXPECT_GE(counts.deliveries.load(), modelsLoaded.load());
    EXPECT_GT(modelsLoaded.load(), 0u);
    EXPECT_EQ(SoundTriggerHalImplTestPeer::registeredCount(*service), 0u);
    EXPECT_TRUE(device().heldModels().empty()) << "a model was never unloaded from the device";
    // Checked while the service still exists, so its destruction cannot hide a client that was
    // kept too long.
    EXPECT_EQ(counts.liveCallbacks.load(), 0) << "clients outlived their models";

    std::vector<SoundModelHandle> allIds;
    for (const std::vector<SoundModelHandle>& ids : idsTaken) {
        allIds.insert(allIds.end(), ids.begin(), ids.end());
    }
    // Sorting brings equal ids together, which adjacent_find needs to detect a repeat.
    std::sort(allIds.begin(), allIds.end());
    EXPECT_EQ(std::adjacent_find(allIds.begin(), allIds.end()), allIds.end())
        << "an id was handed out twice";
    EXPECT_EQ(std::count(allIds.begin(), allIds.end(), 0), 0);
    // With no repeats and no zero, a largest id equal to the count means that the ids run from 1
    // without gaps: 1, 2, 3 passes, while 1, 2, 4 has 4 as its largest but only three entries.
    EXPECT_EQ(allIds.back(), static_cast<SoundModelHandle>(allIds.size()));
    RecordProperty("models_loaded", std::to_string(modelsLoaded.load()));
    RecordProperty("events_pumped", std::to_string(pumped));
}

}  // namespace
}  // namespace testing
}  // namespace earshot
