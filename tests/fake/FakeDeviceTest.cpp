// The fake device on its own, opened through its in-process module: what the service tests rely
// on it to do.
#include <errno.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "FakeSoundTriggerDevice.h"
#include "LegacyEvent.h"

namespace earshot {
namespace fake {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

FakeSoundTriggerDevice& device() { return FakeSoundTriggerDevice::instance(); }

// What the test's model callback saw; the callback is a plain function, so this is global.
struct CallbackLog {
    // Atomics, because a delivery may run the callback on another thread while the test thread
    // polls calls.
    std::atomic<int> calls{0};
    std::atomic<void*> cookie{nullptr};
    std::atomic<int32_t> status{0};
    // Runs inside the callback when set.
    void (*during)() = nullptr;
};
CallbackLog gCallbackLog;

// Stores the status and cookie first and counts the call last, so a thread that sees calls go up
// can already read both.
void modelCallback(sound_trigger_model_event* event, void* cookie) {
    gCallbackLog.status = event->status;
    gCallbackLog.cookie = cookie;
    ++gCallbackLog.calls;
    // Runs after the count, so a test can wait for calls to become nonzero and know that the
    // callback is still in progress.
    if (gCallbackLog.during != nullptr) gCallbackLog.during();
}

// Every test shares the one process-wide device, so the constructor resets it and the callback log
// before the test body runs. Scripts, recorded calls and held models from an earlier test do not
// carry over.
class FakeDeviceTest : public ::testing::Test {
  protected:
    FakeDeviceTest() {
        device().reset();
        gCallbackLog.calls = 0;
        gCallbackLog.cookie = nullptr;
        gCallbackLog.during = nullptr;
    }

    // Opens the device through the in-process module and returns it.
    static const sound_trigger_hw_device* openDevice() {
        const hw_module_t* module = device().module();
        hw_device_t* opened = nullptr;
        EXPECT_EQ(module->methods->open(module, SOUND_TRIGGER_HARDWARE_INTERFACE, &opened), 0);
        // Valid because the common hw_device_t is the first member of sound_trigger_hw_device.
        return reinterpret_cast<const sound_trigger_hw_device*>(opened);
    }

    // A generic model block as the service would build it: the record, then the data.
    static sound_trigger_sound_model* genericBlock(const std::vector<uint8_t>& data) {
        // One zeroed allocation holds the record and its data, since the data is found by an
        // offset from the record's own start. The caller releases it with free().
        auto* block = static_cast<sound_trigger_sound_model*>(
            calloc(1, sizeof(sound_trigger_sound_model) + data.size()));
        block->type = SOUND_MODEL_TYPE_GENERIC;
        block->uuid.timeLow = 0xabcd;
        block->data_offset = sizeof(sound_trigger_sound_model);
        block->data_size = static_cast<uint32_t>(data.size());
        // An empty vector's data() may be null, which must not be passed to memcpy.
        if (!data.empty()) {
            std::memcpy(reinterpret_cast<uint8_t*>(block) + block->data_offset, data.data(),
                        data.size());
        }
        return block;
    }
};

// The script is edited before the open because updateScript reshapes only the module record; the
// device's version and operations are refreshed when an open stores the device.
TEST_F(FakeDeviceTest, OpensWithTheScriptedVersionAndOperations) {
    device().updateScript([](FakeDeviceScript& script) {
        script.version = SOUND_TRIGGER_DEVICE_API_VERSION_1_0;
        script.offersStopAll = false;
    });

    const sound_trigger_hw_device* dev = openDevice();

    ASSERT_EQ(dev, device().device());
    EXPECT_EQ(dev->common.version, SOUND_TRIGGER_DEVICE_API_VERSION_1_0);
    EXPECT_EQ(dev->stop_all_recognitions, nullptr);
    EXPECT_TRUE(device().isOpen());
    EXPECT_EQ(dev->common.close(const_cast<hw_device_t*>(&dev->common)), 0);
    EXPECT_FALSE(device().isOpen());
    const std::vector<DeviceCall> calls = device().calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].interfaceName, SOUND_TRIGGER_HARDWARE_INTERFACE);
    EXPECT_EQ(calls[1].op, DeviceOp::kClose);
    // Sequence numbers come from a counter that reset does not restart, so the test compares their
    // order and not their values.
    EXPECT_LT(calls[0].sequence, calls[1].sequence);
}

TEST_F(FakeDeviceTest, FailingOpenStoresTheDeviceOnlyWhenScriptedTo) {
    const hw_module_t* module = device().module();
    // Both passes fail with the same code, which shows that storing the device pointer depends on
    // the script and not on the result.
    for (bool stores : {false, true}) {
        device().updateScript([&](FakeDeviceScript& script) {
            script.openResult = -EIO;
            script.openStoresDeviceOnFailure = stores;
        });
        hw_device_t* opened = nullptr;
        EXPECT_EQ(module->methods->open(module, SOUND_TRIGGER_HARDWARE_INTERFACE, &opened), -EIO);
        EXPECT_EQ(opened, stores ? &device().device()->common : nullptr);
        // The open state follows the result, so even a stored device does not count as open here.
        EXPECT_FALSE(device().isOpen());
    }
}

TEST_F(FakeDeviceTest, ModuleLosesItsMethodsOrOpenWhenScriptedAndResetRestoresThem) {
    const hw_module_t* module = device().module();
    hw_module_methods_t* const methods = module->methods;
    ASSERT_NE(methods, nullptr);
    // Taken before any script change, since the slot in the shared methods table is cleared in
    // place below.
    const auto open = methods->open;
    ASSERT_NE(open, nullptr);

    device().updateScript([](FakeDeviceScript& script) { script.moduleHasMethods = false; });
    EXPECT_EQ(module->methods, nullptr);
    device().updateScript([](FakeDeviceScript& script) {
        script.moduleHasMethods = true;
        script.moduleHasOpen = false;
    });
    // The two switches are independent: the table is attached again while its open slot is empty.
    EXPECT_EQ(module->methods, methods);
    EXPECT_EQ(methods->open, nullptr);

    device().reset();
    EXPECT_EQ(module->methods, methods);
    EXPECT_EQ(methods->open, open);
    EXPECT_THAT(device().calls(), IsEmpty());
}

TEST_F(FakeDeviceTest, SucceedingOpenCanStoreNothingOrHandOutADeviceWithoutClose) {
    const hw_module_t* module = device().module();
    device().updateScript(
        [](FakeDeviceScript& script) { script.openStoresDeviceOnSuccess = false; });
    hw_device_t* opened = nullptr;
    EXPECT_EQ(module->methods->open(module, SOUND_TRIGGER_HARDWARE_INTERFACE, &opened), 0);
    EXPECT_EQ(opened, nullptr);

    // The second open comes without a close in between; the fake accepts that and applies the new
    // shape to the device table.
    device().updateScript([](FakeDeviceScript& script) {
        script.openStoresDeviceOnSuccess = true;
        script.offersClose = false;
    });
    EXPECT_EQ(module->methods->open(module, SOUND_TRIGGER_HARDWARE_INTERFACE, &opened), 0);
    ASSERT_EQ(opened, &device().device()->common);
    EXPECT_EQ(opened->close, nullptr);

    device().reset();
    // reset reshapes the device table itself, so close is back without another open.
    EXPECT_NE(device().device()->common.close, nullptr);
}

TEST_F(FakeDeviceTest, LoadKeepsCopiesOfTheBlockAndHoldsTheModelUnderTheNextHandle) {
    device().updateScript([](FakeDeviceScript& script) { script.nextHandle = 7; });
    const sound_trigger_hw_device* dev = openDevice();
    int cookie = 0;
    // A value that differs from the scripted handle 7, so the recorded entry value and the stored
    // result can be told apart.
    sound_model_handle_t handle = -3;

    sound_trigger_sound_model* block = genericBlock({4, 5, 6});
    ASSERT_EQ(dev->load_sound_model(dev, block, modelCallback, &cookie, &handle), 0);
    // Freed before anything is compared, so the record and data checked below must be the device's
    // own copies.
    free(block);

    EXPECT_EQ(handle, 7);
    const std::vector<DeviceCall> loads = device().callsOf(DeviceOp::kLoadSoundModel);
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0].handleOnEntry, -3);
    EXPECT_EQ(loads[0].handle, 7);
    EXPECT_EQ(loads[0].recordAs<sound_trigger_sound_model>().uuid.timeLow, 0xabcdu);
    EXPECT_THAT(loads[0].data, ElementsAre(4, 5, 6));
    const std::optional<HeldModel> held = device().heldModel(7);
    ASSERT_TRUE(held.has_value());
    EXPECT_EQ(held->modelCookie, &cookie);

    sound_trigger_model_event fields{};
    fields.status = 12;
    LegacyModelEvent event(fields, {});
    EXPECT_TRUE(device().deliverModelEvent(7, event.get()));
    EXPECT_EQ(gCallbackLog.calls, 1);
    EXPECT_EQ(gCallbackLog.cookie, &cookie);
    EXPECT_EQ(gCallbackLog.status, 12);

    EXPECT_EQ(dev->unload_sound_model(dev, 7), 0);
    // The unload dropped the model, so the lookup fails and the callback count stays at 1.
    EXPECT_FALSE(device().deliverModelEvent(7, event.get()));
    EXPECT_EQ(gCallbackLog.calls, 1);
}

// Handles 1 and 2 were never loaded; a stop takes its result from the script alone, so resultFor
// can answer 0 for the first and -5 for the second.
TEST_F(FakeDeviceTest, ResultForHookAndResetActOnTheRecordedCall) {
    std::vector<int> hookResults;
    device().updateScript([&](FakeDeviceScript& script) {
        script.stopRecognition.resultFor = [](const DeviceCall& call) {
            return call.handle == 2 ? -5 : 0;
        };
        script.stopRecognition.hook = [&](const DeviceCall& call) {
            hookResults.push_back(call.result);
        };
    });
    const sound_trigger_hw_device* dev = openDevice();

    EXPECT_EQ(dev->stop_recognition(dev, 1), 0);
    EXPECT_EQ(dev->stop_recognition(dev, 2), -5);
    EXPECT_THAT(hookResults, ElementsAre(0, -5));
    // The call is recorded before its result is decided, so this checks that the result was
    // written back into the log.
    EXPECT_EQ(device().callsOf(DeviceOp::kStopRecognition).at(1).result, -5);

    device().reset();
    EXPECT_THAT(device().calls(), IsEmpty());
    EXPECT_EQ(device().callCount(DeviceOp::kStopRecognition), 0u);
    EXPECT_FALSE(device().isOpen());
    // reset replaces the whole script, which also drops the hook holding a reference to this
    // test's local vector.
    EXPECT_FALSE(static_cast<bool>(device().script().stopRecognition.resultFor));
}

// Two threads take part: one is held inside the model callback while the test thread unloads the
// same model. The unload has to block on the delivery lock until the callback ends.
TEST_F(FakeDeviceTest, UnloadWaitsForADeliveryInProgress) {
    const sound_trigger_hw_device* dev = openDevice();
    sound_model_handle_t handle = 0;
    sound_trigger_sound_model* block = genericBlock({});
    ASSERT_EQ(dev->load_sound_model(dev, block, modelCallback, nullptr, &handle), 0);
    free(block);

    // Static, because during is a plain function pointer and its lambda can therefore capture
    // nothing.
    static std::atomic<bool> deliveryEnded;
    deliveryEnded = false;
    // The delivery waits until the unload has begun, lingers, then ends; the unload's hook runs
    // after the model is dropped, so it must see the delivery over.
    gCallbackLog.during = [] {
        // callCount takes the script lock and not the delivery lock held around this callback, so
        // it can be polled from here. The unload is counted before it waits for the delivery.
        while (FakeSoundTriggerDevice::instance().callCount(DeviceOp::kUnloadSoundModel) == 0) {
            std::this_thread::yield();
        }
        // Gives an unload that failed to wait enough time to reach its hook while deliveryEnded is
        // still false.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        deliveryEnded = true;
    };
    bool endedBeforeUnloadReturned = false;
    device().updateScript([&](FakeDeviceScript& script) {
        script.unloadSoundModel.hook = [&](const DeviceCall&) {
            endedBeforeUnloadReturned = deliveryEnded;
        };
    });

    LegacyModelEvent event(sound_trigger_model_event{}, {});
    std::thread deviceThread([&] { device().deliverModelEvent(handle, event.get()); });
    while (gCallbackLog.calls == 0) std::this_thread::yield();
    // Reached only once the callback has been entered, so the unload cannot drop the model before
    // the delivery finds it.
    EXPECT_EQ(dev->unload_sound_model(dev, handle), 0);
    deviceThread.join();

    EXPECT_TRUE(endedBeforeUnloadReturned);
}

// The offset counts from the start of the record: its size plus the gap of 5. data_size covers
// just the two data bytes, without the gap.
TEST(LegacyEventTest, PlacesTheDataAfterTheRecordAndTheGap) {
    sound_trigger_phrase_recognition_event fields{};
    fields.num_phrases = 3;
    LegacyPhraseRecognitionEvent event(fields, {7, 8}, /*gap=*/5);

    EXPECT_EQ(event->num_phrases, 3u);
    EXPECT_EQ(event->common.data_offset, sizeof(sound_trigger_phrase_recognition_event) + 5);
    EXPECT_EQ(event->common.data_size, 2u);
    const auto* bytes = reinterpret_cast<const uint8_t*>(event.get());
    EXPECT_EQ(event.dataStart(), bytes + event->common.data_offset);
    EXPECT_EQ(event.dataStart()[0], 7);
    EXPECT_EQ(event.dataStart()[1], 8);
}

}  // namespace
}  // namespace fake
}  // namespace earshot
