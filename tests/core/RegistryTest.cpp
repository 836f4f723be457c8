// Model ids: how they are handed out, that failed loads use them up, that they never come back,
// and what happens when the counter runs out.
#include <signal.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <log/log.h>

#include "ServiceTest.h"

namespace earshot {
namespace testing {
namespace {

using RegistryTest = ServiceTest;

// An id is taken before it is known whether the load will succeed, so failures leave gaps: ids 2,
// 4 and 5 are reported to the client but never become usable.
TEST_F(RegistryTest, IdsCountUpFromOneAndFailedLoadsUseTheirIdUp) {
    // The device refuses its second load.
    int deviceLoads = 0;
    device().updateScript([&](FakeDeviceScript& script) {
        script.loadSoundModel.resultFor = [&](const DeviceCall&) {
            return ++deviceLoads == 2 ? -12 : 0;
        };
    });
    sp<SoundTriggerHalImpl> service = makeService();
    sp<RecordingCallback> callback = makeCallback();

    struct Step {
        LoadResult result;
        int32_t status;
        SoundModelHandle id;
    };
    // The loads run here, while the array is initialised, and braces guarantee the order from
    // first to last. The -12 comes from the device. The two -22 answers come from the service, for
    // a key-phrase model in a plain load and for a null callback, as the script answers only 0 or
    // -12.
    const Step steps[] = {
        {loadModel(*service, soundModel(), callback, 1), 0, 1},
        {loadModel(*service, soundModel(), callback, 2), -12, 2},
        {loadPhraseModel(*service, phraseSoundModel(1), callback, 3), 0, 3},
        {loadModel(*service, soundModel(SoundModelType::KEYPHRASE), callback, 4), -22, 4},
        {loadModel(*service, soundModel(), nullptr, 5), -22, 5},
        {loadModel(*service, soundModel(), callback, 6), 0, 6},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(step.result.status, step.status) << "load with id " << step.id;
        EXPECT_EQ(step.result.id, step.id);
    }

    // Ids 1, 3 and 6 remain.
    EXPECT_EQ(SoundTriggerHalImplTestPeer::registeredCount(*service), 3u);
    const size_t deviceCalls = device().calls().size();
    for (SoundModelHandle failed : {2, 4, 5}) {
        EXPECT_EQ(service->stopRecognition(failed), -38) << "id " << failed;
    }
    EXPECT_EQ(device().calls().size(), deviceCalls);
}

TEST_F(RegistryTest, IdsOfUnloadedModelsAreNotHandedOutAgain) {
    sp<SoundTriggerHalImpl> service = makeService();
    sp<RecordingCallback> callback = makeCallback();
    for (SoundModelHandle expected : {1, 2, 3}) {
        ASSERT_EQ(loadModel(*service, soundModel(), callback, 0).id, expected);
    }

    // Removes the newest id first, the case where a service that numbered from the highest
    // registered model would give 3 again. Then the oldest goes, where one that filled gaps would
    // return 1.
    ASSERT_EQ(service->unloadSoundModel(3), 0);
    EXPECT_EQ(loadModel(*service, soundModel(), callback, 0).id, 4);
    ASSERT_EQ(service->unloadSoundModel(1), 0);
    EXPECT_EQ(loadModel(*service, soundModel(), callback, 0).id, 5);
    // Five loads less two unloads leaves ids 2, 4 and 5.
    EXPECT_EQ(SoundTriggerHalImplTestPeer::registeredCount(*service), 3u);
}

using RegistryDeathTest = ServiceTest;

TEST_F(RegistryDeathTest, LargestIdIsHandedOutAndTheNextAllocationStopsTheProcess) {
    // The child repeats the test from the top, so it also loads the model with the largest id,
    // which is the one counted in the expected message.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    device().updateScript([](FakeDeviceScript& script) { script.nextHandle = 70; });
    sp<SoundTriggerHalImpl> service = makeService();
    sp<RecordingCallback> callback = makeCallback();
    // Moves the counter to its last value directly, since reaching it by loading would take over
    // four billion loads.
    SoundTriggerHalImplTestPeer::setNextModelId(*service, 0xFFFFFFFFu);

    const LoadResult last = loadModel(*service, soundModel(), callback, 9);
    ASSERT_EQ(last.status, 0);
    EXPECT_EQ(last.id, -1) << "id 2^32 - 1 reads as -1 on the interface";
    // The signed -1 has to lead back to the same registry entry, which handle 70 on the next line
    // confirms.
    EXPECT_EQ(service->startRecognition(-1, recognitionConfig()), 0);
    EXPECT_EQ(device().callsOf(DeviceOp::kStartRecognition).at(0).handle, 70);

    // Adding 1 to 0xFFFFFFFF wraps to 0. The service must abort there, because counting on from 0
    // would give out ids again that may still be in use.
    EXPECT_EXIT(
        {
            // The fatal message goes to standard error, where the death test looks for it.
            __android_log_set_logger(nullptr);
            loadModel(*service, soundModel(), callback, 10);
        },
        ::testing::KilledBySignal(SIGABRT),
        "F/SoundTriggerHalImpl\\([0-9]+\\): Assertion failed: modelId == 0: "
        "wrap around in sound model IDs, num loaded models 1");
}

}  // namespace
}  // namespace testing
}  // namespace earshot
