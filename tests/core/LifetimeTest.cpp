// How long a model's client lives: held by the registry while the model is loaded, by a
// delivery while one runs, and no longer than its load when the load fails.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "Gate.h"
#include "LegacyEvent.h"
#include "ServiceTest.h"

namespace earshot {
namespace testing {
namespace {

using LifetimeTest = ServiceTest;

TEST_F(LifetimeTest, ClientUnloadedDuringADeliveryIsDestroyedWhenTheDeliveryEnds) {
    device().updateScript([](FakeDeviceScript& script) { script.nextHandle = 7; });
    // Declared before the service, so they outlive the clients it may still hold.
    std::atomic<bool> destroyed{false};
    std::thread::id destroyedOn;
    Gate inDelivery;
    Gate unloadReturned;
    sp<SoundTriggerHalImpl> service = makeService();
    SoundModelHandle id = 0;
    {
        sp<RecordingCallback> callback = new RecordingCallback([&] {
            destroyedOn = std::this_thread::get_id();
            destroyed = true;
        });
        callback->setOnEvent([&](const RecordingCallback::Delivery&) {
            inDelivery.open();
            EXPECT_TRUE(unloadReturned.wait()) << "the unload never returned";
        });
        const LoadResult loaded = loadModel(*service, soundModel(), callback, 5);
        ASSERT_EQ(loaded.status, 0);
        id = loaded.id;
        ASSERT_EQ(service->startRecognition(id, recognitionConfig()), 0);
    }
    // The device's own handles to the model, as it got them at the start.
    const std::optional<fake::HeldModel> held = device().heldModel(7);
    ASSERT_TRUE(held.has_value());
    ASSERT_TRUE(held->recognitionActive) << "the start did not reach the model's device handle";

    sound_trigger_recognition_event fields{};
    fields.type = SOUND_MODEL_TYPE_GENERIC;
    fields.model = 7;
    fake::LegacyRecognitionEvent event(fields, {1, 2});
    std::thread::id deviceThreadId;
    // This delivery is begun before the unload and outlasts its return, so it goes past the
    // device's delivery lock on purpose.
    std::thread deviceThread([&] {
        deviceThreadId = std::this_thread::get_id();
        held->recognitionCallback(event.get(), held->recognitionCookie);
    });
    const bool entered = inDelivery.wait();
    EXPECT_TRUE(entered) << "the event never reached the service client";

    if (entered) {
        EXPECT_EQ(service->unloadSoundModel(id), 0);
        EXPECT_EQ(SoundTriggerHalImplTestPeer::registeredCount(*service), 0u);
        EXPECT_FALSE(destroyed) << "the client went while its delivery was still running";
    }
    unloadReturned.open();
    deviceThread.join();

    EXPECT_TRUE(destroyed);
    EXPECT_EQ(destroyedOn, deviceThreadId) << "the delivery should drop the last reference";
}

struct LoadOutcome {
    const char* name;
    int deviceResult;
    // References to the callback interface after the load returns: the test's own, and the
    // client's while it is registered.
    int referencesAfterLoad;
};

class ClientLifetimeTest : public ServiceTest, public ::testing::WithParamInterface<LoadOutcome> {};

TEST_P(ClientLifetimeTest, ClientLivesThroughTheResultCallbackAndThenOnlyIfRegistered) {
    const LoadOutcome& row = GetParam();
    device().updateScript(
        [&](FakeDeviceScript& script) { script.loadSoundModel.result = row.deviceResult; });
    sp<SoundTriggerHalImpl> service = makeService();
    // Held as the interface type, so the call takes no temporary reference of its own.
    sp<ISoundTriggerHwCallback> callback = makeCallback();
    int referencesDuringResult = 0;
    SoundModelHandle id = 0;

    service->loadSoundModel(soundModel(), callback, 1, [&](int32_t status, SoundModelHandle model) {
        EXPECT_EQ(status, row.deviceResult);
        id = model;
        referencesDuringResult = callback->getStrongCount();
    });

    EXPECT_EQ(referencesDuringResult, 2) << "the client should still hold the callback interface";
    EXPECT_EQ(callback->getStrongCount(), row.referencesAfterLoad);
    if (row.referencesAfterLoad == 2) {
        EXPECT_EQ(service->unloadSoundModel(id), 0);
        EXPECT_EQ(callback->getStrongCount(), 1) << "the unloaded client should be gone";
    }
}

INSTANTIATE_TEST_SUITE_P(Outcomes, ClientLifetimeTest,
                         ::testing::Values(LoadOutcome{"Loaded", 0, 2},
                                           LoadOutcome{"RefusedByTheDevice", -12, 1}),
                         CaseName());

}  // namespace
}  // namespace testing
}  // namespace earshot
