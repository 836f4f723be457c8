// Unloading models, and starting and stopping recognition, per model and for the whole device.
#include <errno.h>

#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ServiceTest.h"

namespace earshot {
namespace testing {
namespace {

using ::testing::ElementsAre;

using RecognitionControlTest = ServiceTest;

// The three operations that name a model.
enum class ModelOp { kUnload, kStart, kStop };

// Gives failure messages a readable operation, since the tests below loop over several operations
// and share one expectation.
const char* modelOpName(ModelOp op) {
    switch (op) {
        case ModelOp::kUnload:
            return "unload";
        case ModelOp::kStart:
            return "start";
        case ModelOp::kStop:
            return "stop";
    }
    return "?";
}

// Lets a test put the three operations through the same expectations. Starting uses the default
// recognitionConfig(), as the callers here look only at the status.
int32_t run(SoundTriggerHalImpl& service, ModelOp op, SoundModelHandle handle) {
    switch (op) {
        case ModelOp::kUnload:
            return service.unloadSoundModel(handle);
        case ModelOp::kStart:
            return service.startRecognition(handle, recognitionConfig());
        case ModelOp::kStop:
            return service.stopRecognition(handle);
    }
    // Reached only by a value that is not an enumerator. No caller here expects 1, so such a call
    // would fail its expectation.
    return 1;
}

// Handles start at 40 while ids start at 1, so the two ranges cannot be confused: the first load
// is id 1 with handle 40, the second is id 2 with handle 41.
TEST_F(RecognitionControlTest, DeviceIsGivenItsOwnHandleNeverTheId) {
    device().updateScript([](FakeDeviceScript& script) { script.nextHandle = 40; });
    sp<SoundTriggerHalImpl> service = makeService();
    sp<RecordingCallback> callback = makeCallback();
    ASSERT_EQ(loadModel(*service, soundModel(), callback, 11).id, 1);
    ASSERT_EQ(loadPhraseModel(*service, phraseSoundModel(1), callback, 12).id, 2);
    const std::vector<DeviceCall> loads = device().callsOf(DeviceOp::kLoadSoundModel);
    ASSERT_EQ(loads.size(), 2u);

    // The second model is started first and unloaded first, so a service that matched models to
    // handles by the order of calls would be caught.
    EXPECT_EQ(service->startRecognition(2, recognitionConfig({5, 6, 7})), 0);
    EXPECT_EQ(service->startRecognition(1, recognitionConfig()), 0);
    EXPECT_EQ(service->stopRecognition(1), 0);
    EXPECT_EQ(service->unloadSoundModel(2), 0);
    EXPECT_EQ(service->unloadSoundModel(1), 0);

    const std::vector<DeviceCall> starts = device().callsOf(DeviceOp::kStartRecognition);
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[0].handle, 41);
    // The cookie given to the device at the start must be the one it got when the same model was
    // loaded. The load index is 1 here because id 2 was the second load.
    EXPECT_EQ(starts[0].cookie, loads[1].cookie);
    EXPECT_EQ(starts[0].recognitionCallback, &SoundTriggerHalImpl::recognitionCallback);
    const auto config = starts[0].recordAs<sound_trigger_recognition_config>();
    EXPECT_EQ(config.capture_handle, 21);
    // The three data bytes follow directly behind the configuration structure in the same block,
    // so the offset equals the structure's size.
    EXPECT_EQ(config.data_offset, sizeof(sound_trigger_recognition_config));
    EXPECT_EQ(config.data_size, 3u);
    EXPECT_THAT(starts[0].data, ElementsAre(5, 6, 7));
    EXPECT_EQ(starts[1].handle, 40);
    EXPECT_EQ(starts[1].cookie, loads[0].cookie);
    const std::vector<DeviceCall> stops = device().callsOf(DeviceOp::kStopRecognition);
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].handle, 40);
    const std::vector<DeviceCall> unloads = device().callsOf(DeviceOp::kUnloadSoundModel);
    ASSERT_EQ(unloads.size(), 2u);
    EXPECT_EQ(unloads[0].handle, 41);
    EXPECT_EQ(unloads[1].handle, 40);
    for (const DeviceCall& call : device().calls()) {
        // Opening and closing are left out of the check; each other call must name the device that
        // was opened.
        if (call.op == DeviceOp::kOpen || call.op == DeviceOp::kClose) continue;
        EXPECT_EQ(call.device, device().device()) << fake::deviceOpName(call.op);
    }
}

// Each of the four results is tried on each operation. The positive 3 shows that the service
// neither treats nonzero as an error of its own nor folds results into a fixed set.
TEST_F(RecognitionControlTest, DeviceResultsPassThroughUnchanged) {
    sp<SoundTriggerHalImpl> service = makeService();
    sp<RecordingCallback> callback = makeCallback();
    for (ModelOp op : {ModelOp::kStart, ModelOp::kStop, ModelOp::kUnload}) {
        for (int deviceResult : {0, -5, -71, 3}) {
            SCOPED_TRACE(std::string(modelOpName(op)) + " answered " +
                         std::to_string(deviceResult));
            // Loads a new model each round, since the unload rounds remove theirs even when the
            // device answers with an error.
            const LoadResult loaded = loadModel(*service, soundModel(), callback, 0);
            ASSERT_EQ(loaded.status, 0);
            device().updateScript([&](FakeDeviceScript& script) {
                // Only the operation under test gets the chosen result. The other two answer 0, so
                // the cleanup at the end of the round is not disturbed.
                script.startRecognition.result = op == ModelOp::kStart ? deviceResult : 0;
                script.stopRecognition.result = op == ModelOp::kStop ? deviceResult : 0;
                script.unloadSoundModel.result = op == ModelOp::kUnload ? deviceResult : 0;
            });
            EXPECT_EQ(run(*service, op, loaded.id), deviceResult);
            if (op != ModelOp::kUnload) service->unloadSoundModel(loaded.id);
        }
    }
}

// On Linux, -38 is -ENOSYS. The service has to give this answer from its own registry, which the
// unchanged number of device calls confirms.
TEST_F(RecognitionControlTest, ModelsNotRegisteredAnswerMinus38WithoutADeviceCall) {
    int deviceLoads = 0;
    device().updateScript([&](FakeDeviceScript& script) {
        script.loadSoundModel.resultFor = [&](const DeviceCall&) {
            // Refuses just the second load, which uses up id 2 without registering a model.
            return ++deviceLoads == 2 ? -5 : 0;
        };
    });
    sp<SoundTriggerHalImpl> service = makeService();
    sp<RecordingCallback> callback = makeCallback();
    ASSERT_EQ(loadModel(*service, soundModel(), callback, 0).status, 0);   // id 1, kept
    ASSERT_EQ(loadModel(*service, soundModel(), callback, 0).status, -5);  // id 2, failed
    ASSERT_EQ(loadModel(*service, soundModel(), callback, 0).status, 0);   // id 3
    ASSERT_EQ(service->unloadSoundModel(3), 0);                            // unloaded
    const size_t callsBefore = device().calls().size();

    struct Unknown {
        const char* what;
        SoundModelHandle handle;
    };
    // Ids 1 to 3 have been issued by now, so 4 is the next one and 99 lies well beyond it. The
    // handle is signed on the interface, which is why -1 is a possible argument.
    const Unknown unknowns[] = {{"zero", 0},         {"failed load", 2}, {"unloaded", 3},
                                {"never issued", 4}, {"far off", 99},    {"negative", -1}};
    for (const Unknown& unknown : unknowns) {
        for (ModelOp op : {ModelOp::kUnload, ModelOp::kStart, ModelOp::kStop}) {
            EXPECT_EQ(run(*service, op, unknown.handle), -38)
                << modelOpName(op) << " of " << unknown.what;
        }
    }
    EXPECT_EQ(device().calls().size(), callsBefore);
    // Model 1 was loaded throughout; finding it still registered shows that the refused calls,
    // unloads among them, did not remove another model.
    EXPECT_EQ(SoundTriggerHalImplTestPeer::registeredCount(*service), 1u);
}

// A device error on unload is reported to the client but does not keep the model registered. A
// client that gets -5 therefore cannot try the unload again: the id is gone and answers -38.
TEST_F(RecognitionControlTest, UnloadRemovesTheModelWhateverTheDeviceAnswers) {
    device().updateScript([](FakeDeviceScript& script) { script.unloadSoundModel.result = -5; });
    sp<SoundTriggerHalImpl> service = makeService();
    sp<RecordingCallback> callback = makeCallback();
    ASSERT_EQ(loadModel(*service, soundModel(), callback, 0).id, 1);
    // One reference is the test's own and the other is held for the loaded model, so the count
    // falls to 1 once the service lets go.
    ASSERT_EQ(callback->getStrongCount(), 2);

    EXPECT_EQ(service->unloadSoundModel(1), -5);

    EXPECT_EQ(SoundTriggerHalImplTestPeer::registeredCount(*service), 0u);
    EXPECT_EQ(callback->getStrongCount(), 1) << "the unloaded model's client is still alive";
    for (ModelOp op : {ModelOp::kUnload, ModelOp::kStart, ModelOp::kStop}) {
        EXPECT_EQ(run(*service, op, 1), -38) << modelOpName(op);
    }
    // The one call is the unload that answered -5; the second attempt, in the loop above, stopped
    // at the registry.
    EXPECT_EQ(device().callCount(DeviceOp::kUnloadSoundModel), 1u);
    EXPECT_EQ(device().callCount(DeviceOp::kStartRecognition), 0u);
    EXPECT_EQ(device().callCount(DeviceOp::kStopRecognition), 0u);
}

TEST_F(RecognitionControlTest, FailedStartsLeaveNoBlockBehind) {
    device().updateScript([](FakeDeviceScript& script) {
        script.startRecognition.result = -22;
        // Recorded calls would keep copies of their data on the heap and look like a leak. The
        // call counter used below still works without them.
        script.recordCalls = false;
    });
    sp<SoundTriggerHalImpl> service = makeService();
    ASSERT_EQ(loadModel(*service, soundModel(), makeCallback(), 0).status, 0);
    const ISoundTriggerHw::RecognitionConfig config =
        recognitionConfig(std::vector<uint8_t>(16 * 1024, 0x42));
    // One start before the first reading, so that memory allocated once and kept on first use is
    // not counted as growth.
    service->startRecognition(1, config);

    const size_t before = heapBytesInUse();
    // If each round left its 16 KiB of data behind, 100 rounds would add 1,638,400 bytes, far
    // above the 262,144 allowed below. The allowance absorbs unrelated heap changes.
    constexpr int kRounds = 100;
    for (int i = 0; i < kRounds; ++i) ASSERT_EQ(service->startRecognition(1, config), -22);
    const size_t after = heapBytesInUse();

    EXPECT_EQ(device().callCount(DeviceOp::kStartRecognition), 1u + kRounds);
    // A leaked block would leave more than 1.6 MiB here.
    EXPECT_LT(after, before + 256 * 1024);
}

// One row: the version and operation the device offers, what it would answer, and what the client
// must get. Keeping deviceResult apart from status lets a row tell a forwarded answer from the
// service's own.
struct StopAllCase {
    const char* name;
    uint32_t version;
    bool offered;
    int deviceResult;
    int32_t status;
    bool reachesDevice;
};

class StopAllTest : public ServiceTest, public ::testing::WithParamInterface<StopAllCase> {};

// Two conditions must both hold before the device is called: a version of at least 1.1, with the
// major number in the high byte and the minor in the low one, and the operation being present.
// Otherwise the service answers -38 itself.
TEST_P(StopAllTest, NeedsVersionOneOneAndTheOperation) {
    const StopAllCase& row = GetParam();
    device().updateScript([&](FakeDeviceScript& script) {
        script.version = row.version;
        script.offersStopAll = row.offered;
        script.stopAllRecognitions.result = row.deviceResult;
    });
    sp<SoundTriggerHalImpl> service = makeService();

    EXPECT_EQ(service->stopAllRecognitions(), row.status);

    const std::vector<DeviceCall> calls = device().callsOf(DeviceOp::kStopAllRecognitions);
    // Fatal, so the first call is not indexed when there is none.
    ASSERT_EQ(calls.size(), row.reachesDevice ? 1u : 0u);
    if (row.reachesDevice) {
        EXPECT_EQ(calls[0].device, device().device());
    }
}

// The 1.0 row offers the operation with result 0, so a service that checked only for the operation
// would answer 0 instead of -38. The last two rows do the reverse: a sufficient version but no
// operation, where calling without a check would go wrong.
INSTANTIATE_TEST_SUITE_P(
    StopAllTable, StopAllTest,
    ::testing::Values(
        StopAllCase{"VersionOneZero", 0x0100, true, 0, -38, false},
        StopAllCase{"VersionOneOne", 0x0101, true, -32, -32, true},
        StopAllCase{"VersionOneTwo", 0x0102, true, 0, 0, true},
        StopAllCase{"VersionOneThree", 0x0103, true, -5, -5, true},
        StopAllCase{"VersionOneThreeWithoutTheOperation", 0x0103, false, 0, -38, false},
        StopAllCase{"VersionOneOneWithoutTheOperation", 0x0101, false, 0, -38, false}),
    CaseName());

}  // namespace
}  // namespace testing
}  // namespace earshot
