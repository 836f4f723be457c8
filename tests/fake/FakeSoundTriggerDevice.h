// FakeSoundTriggerDevice: a legacy sound trigger device module that tests script and watch.
//
// There is one device per process, reached through instance(). It is the device behind two
// modules: module(), for a test that calls the module directly, and the module file
// sound_trigger.primary.so built beside the tests, whose "HMI" forwards to this same instance
// (the file links against the library that holds it), so a service object that finds the module
// through the loader talks to the device a test controls.
//
// A test scripts the device (FakeDeviceScript: whether the module has its methods and open,
// the open result, the reported version, each operation's result, what get_properties writes,
// which handle a load stores, whether stop_all_recognitions and close exist, and a hook per
// operation), then reads back every call with copies of what it was lent (DeviceCall). It fires
// events at the models the device holds, like a device would, from any thread.
//
// Thread-safe: every member may be called from any thread. Hooks and resultFor functions run
// on the calling thread with no lock of the device held, so they may block, call the device's
// query members or fire events. Events delivered through deliverModelEvent and
// deliverRecognitionEvent run under the device's delivery lock, which unload and close also
// take: as the device contract requires, no event reaches a model after its unload has
// returned. A service callback reached from such a delivery must therefore not load or unload
// models, nor close the device.
#ifndef EARSHOT_TESTS_FAKE_FAKE_SOUND_TRIGGER_DEVICE_H
#define EARSHOT_TESTS_FAKE_FAKE_SOUND_TRIGGER_DEVICE_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include <hardware/hardware.h>
#include <hardware/sound_trigger.h>
#include <system/sound_trigger.h>
#include <utils/Mutex.h>
#include <utils/ThreadAnnotations.h>

#include "DeviceCall.h"
#include "FakeModuleOpen.h"

namespace earshot {
namespace fake {

// How one device operation answers.
struct OpScript {
    // The result, unless resultFor is set.
    int result = 0;
    // Decides the result per call, from the recorded call (its result field not yet set).
    std::function<int(const DeviceCall&)> resultFor;
    // Runs last in the call, just before it returns, with the recorded call (result set).
    std::function<void(const DeviceCall&)> hook;
};

struct FakeDeviceScript;

// A sound_trigger_properties_extended_1_3 record of version 1.3 and its own size, architecture
// "fake-arch", capabilities NOISE_SUPPRESSION, and description "extended", as bytes.
std::vector<uint8_t> defaultExtendedProperties();

struct FakeDeviceScript {
    // Whether both modules (module() and the module file) point at a methods table, and
    // whether that table's open is set: a broken module may leave either null. They change
    // as soon as the script does.
    bool moduleHasMethods = true;
    bool moduleHasOpen = true;
    // The module's open: its result, and whether it stores the device pointer when it
    // succeeds and when it fails.
    int openResult = 0;
    bool openStoresDeviceOnSuccess = true;
    bool openStoresDeviceOnFailure = false;
    // The device's common.version, read by the service at binding.
    uint32_t version = SOUND_TRIGGER_DEVICE_API_VERSION_1_3;
    // Whether the device's stop_all_recognitions and common.close entries are set.
    bool offersStopAll = true;
    bool offersClose = true;
    // Whether the device's API 1.2 and 1.3 entries are set: get_model_state,
    // get_properties_extended, start_recognition_extended, and the three parameter operations.
    // They are set whatever the version, so tests can see that the service heeds the version.
    bool offersGetModelState = true;
    bool offersExtendedProperties = true;
    bool offersExtendedStart = true;
    bool offersParameters = true;
    int closeResult = 0;

    // get_properties copies the first propertiesBytesWritten bytes of properties into the
    // record it is given, whatever its result.
    sound_trigger_properties properties{};
    size_t propertiesBytesWritten = sizeof(sound_trigger_properties);

    OpScript getProperties;
    OpScript loadSoundModel;
    OpScript unloadSoundModel;
    OpScript startRecognition;
    OpScript stopRecognition;
    OpScript stopAllRecognitions;
    OpScript getModelState;
    OpScript getPropertiesExtended;
    OpScript startRecognitionExtended;
    OpScript setParameter;
    OpScript getParameter;
    OpScript queryParameter;

    // get_properties_extended returns these bytes (from storage the device keeps until the next
    // call), or null when they are empty. By default a whole 1.3 record.
    std::vector<uint8_t> extendedProperties = defaultExtendedProperties();
    // What get_parameter stores and query_parameter stores when they answer 0.
    int32_t parameterValue = 0;
    sound_trigger_model_parameter_range_t parameterRange{-50, 50};

    // A load that answers 0 stores nextHandle, which then goes up by one; with
    // loadStoresHandle false it stores nothing (and the model is held under handle 0).
    bool loadStoresHandle = true;
    sound_model_handle_t nextHandle = 1;

    // With recordCalls false only the counts are kept (for long stress runs).
    bool recordCalls = true;
};

// A model the device holds: from its successful load until its unload or the device's close.
struct HeldModel {
    sound_model_handle_t handle = 0;
    // The record's type as a plain number: it may be a value the legacy enum does not name.
    int32_t type = SOUND_MODEL_TYPE_GENERIC;
    sound_model_callback_t modelCallback = nullptr;
    void* modelCookie = nullptr;
    // Set by a successful start_recognition, cleared by stop_recognition and
    // stop_all_recognitions (the callback and cookie stay recorded).
    bool recognitionActive = false;
    recognition_callback_t recognitionCallback = nullptr;
    void* recognitionCookie = nullptr;
};

class FakeSoundTriggerDevice {
  public:
    static FakeSoundTriggerDevice& instance();

    // Forgets every call, count and held model and restores the default script. The device is
    // then closed. Call it between tests, with no service object alive.
    void reset();

    // Changes the script; edit runs under the device's lock and must not call the device.
    void updateScript(const std::function<void(FakeDeviceScript&)>& edit);
    FakeDeviceScript script() const;

    // A module whose open opens this device, for tests that use the device without the loader.
    const hw_module_t* module() const { return &mModule.common; }
    // The device record the module's open hands out.
    const sound_trigger_hw_device* device() const { return &mDevice; }
    bool isOpen() const;

    std::vector<DeviceCall> calls() const;
    std::vector<DeviceCall> callsOf(DeviceOp op) const;
    // Counted even with recordCalls false.
    size_t callCount(DeviceOp op) const;
    // Calls other than open and close.
    size_t operationCallCount() const;

    std::vector<HeldModel> heldModels() const;
    std::optional<HeldModel> heldModel(sound_model_handle_t handle) const;

    // Hands event to the model callback of the held model with that handle, with the cookie its
    // load gave, under the delivery lock. False, and nothing delivered, when no such model is
    // held.
    bool deliverModelEvent(sound_model_handle_t handle, sound_trigger_model_event* event);
    // Hands event to the recognition callback of the held model with that handle while its
    // recognition is active, with the cookie its start gave, under the delivery lock.
    bool deliverRecognitionEvent(sound_model_handle_t handle,
                                 sound_trigger_recognition_event* event);
    // The same, for the held model at position pick modulo the number of held models (in
    // ascending handle order), so concurrent event threads can choose among live models
    // without racing an unload. Builds the event with make(model) under the delivery lock;
    // make must not call the device. Returns the handle delivered to, or nothing.
    using ModelEventMaker = std::function<sound_trigger_model_event*(const HeldModel&)>;
    using RecognitionEventMaker = std::function<sound_trigger_recognition_event*(const HeldModel&)>;
    std::optional<sound_model_handle_t> deliverModelEventToAny(size_t pick,
                                                               const ModelEventMaker& make);
    std::optional<sound_model_handle_t> deliverRecognitionEventToAny(
        size_t pick, const RecognitionEventMaker& make);

    // A number from the process-wide sequence that every recorded call also takes its
    // DeviceCall::sequence from. Tests take one to order their own observations (a callback
    // interface's destruction, say) against device calls.
    static uint64_t takeSequenceNumber();

    // The module's open, as the module file forwards it.
    int open(const hw_module_t* module, const char* id, hw_device_t** device);

    // The module file reports its module record when it is loaded and unloaded, so the
    // script's module shape reaches the module the loader hands out too.
    void moduleFileLoaded(hw_module_t* module);
    void moduleFileUnloaded(hw_module_t* module);

  private:
    FakeSoundTriggerDevice();

    static int closeEntry(hw_device_t* device);
    static int getPropertiesEntry(const sound_trigger_hw_device* dev,
                                  sound_trigger_properties* properties);
    static int loadSoundModelEntry(const sound_trigger_hw_device* dev,
                                   sound_trigger_sound_model* soundModel,
                                   sound_model_callback_t callback, void* cookie,
                                   sound_model_handle_t* handle);
    static int unloadSoundModelEntry(const sound_trigger_hw_device* dev,
                                     sound_model_handle_t handle);
    static int startRecognitionEntry(const sound_trigger_hw_device* dev,
                                     sound_model_handle_t handle,
                                     const sound_trigger_recognition_config* config,
                                     recognition_callback_t callback, void* cookie);
    static int stopRecognitionEntry(const sound_trigger_hw_device* dev,
                                    sound_model_handle_t handle);
    static int stopAllRecognitionsEntry(const sound_trigger_hw_device* dev);
    static int getModelStateEntry(const sound_trigger_hw_device* dev, sound_model_handle_t handle);
    static const sound_trigger_properties_header* getPropertiesExtendedEntry(
        const sound_trigger_hw_device* dev);
    static int startRecognitionExtendedEntry(const sound_trigger_hw_device* dev,
                                             sound_model_handle_t handle,
                                             const sound_trigger_recognition_config_header* header,
                                             recognition_callback_t callback, void* cookie);
    static int setParameterEntry(const sound_trigger_hw_device* dev, sound_model_handle_t handle,
                                 sound_trigger_model_parameter_t param, int32_t value);
    static int getParameterEntry(const sound_trigger_hw_device* dev, sound_model_handle_t handle,
                                 sound_trigger_model_parameter_t param, int32_t* value);
    static int queryParameterEntry(const sound_trigger_hw_device* dev, sound_model_handle_t handle,
                                   sound_trigger_model_parameter_t param,
                                   sound_trigger_model_parameter_range_t* range);
    static int openEntry(const hw_module_t* module, const char* id, hw_device_t** device);

    int close(hw_device_t* device);
    int getProperties(const sound_trigger_hw_device* dev, sound_trigger_properties* properties);
    int loadSoundModel(const sound_trigger_hw_device* dev, sound_trigger_sound_model* soundModel,
                       sound_model_callback_t callback, void* cookie, sound_model_handle_t* handle);
    int unloadSoundModel(const sound_trigger_hw_device* dev, sound_model_handle_t handle);
    int startRecognition(const sound_trigger_hw_device* dev, sound_model_handle_t handle,
                         const sound_trigger_recognition_config* config,
                         recognition_callback_t callback, void* cookie);
    int stopRecognition(const sound_trigger_hw_device* dev, sound_model_handle_t handle);
    int stopAllRecognitions(const sound_trigger_hw_device* dev);
    int getModelState(const sound_trigger_hw_device* dev, sound_model_handle_t handle);
    const sound_trigger_properties_header* getPropertiesExtended(
        const sound_trigger_hw_device* dev);
    int startRecognitionExtended(const sound_trigger_hw_device* dev, sound_model_handle_t handle,
                                 const sound_trigger_recognition_config_header* header,
                                 recognition_callback_t callback, void* cookie);
    // The three parameter operations; value and range may be null for the ones without them.
    int parameterCall(DeviceOp op, const sound_trigger_hw_device* dev, sound_model_handle_t handle,
                      sound_trigger_model_parameter_t param, int32_t setValue, int32_t* value,
                      sound_trigger_model_parameter_range_t* range);
    // Marks the held model's recognition active with the given callback on a successful start.
    void noteStarted(sound_model_handle_t handle, recognition_callback_t callback, void* cookie)
        EXCLUDES(mDeliveryLock);
    // Sets the device's optional entries as the script says.
    void applyDeviceShape() REQUIRES(mLock);

    // Gives both modules the methods table and open the script asks for.
    void applyModuleShape() REQUIRES(mLock);

    // Records call (taking its sequence number) and returns the script of its operation.
    OpScript beginCall(DeviceCall& call) EXCLUDES(mLock);
    // Decides call.result from script, stores it in the recorded copy, runs the hook and
    // returns the result.
    int finishCall(DeviceCall& call, const OpScript& script) EXCLUDES(mLock);

    mutable android::Mutex mLock;
    FakeDeviceScript mScript GUARDED_BY(mLock);
    std::vector<DeviceCall> mCalls GUARDED_BY(mLock);
    std::array<size_t, kDeviceOpCount> mCounts GUARDED_BY(mLock){};
    bool mOpen GUARDED_BY(mLock) = false;

    // Held for a whole guarded delivery; unload and close take it to drop models, so they wait
    // for deliveries in progress. Never taken together with mLock.
    mutable android::Mutex mDeliveryLock;
    std::map<sound_model_handle_t, HeldModel> mModels GUARDED_BY(mDeliveryLock);

    sound_trigger_module mModule;
    hw_module_methods_t mMethods;
    // The loaded module file's record, and the methods table and open it was built with, so
    // a later script can put them back. Null while the file is not loaded.
    hw_module_t* mModuleFile GUARDED_BY(mLock) = nullptr;
    hw_module_methods_t* mModuleFileMethods GUARDED_BY(mLock) = nullptr;
    decltype(hw_module_methods_t::open) mModuleFileOpen GUARDED_BY(mLock) = nullptr;
    // Written by open (version, the optional entries) before it hands the device out.
    sound_trigger_hw_device mDevice;
    // What get_properties_extended last returned; 8-byte words keep the record aligned.
    std::vector<uint64_t> mExtendedProperties GUARDED_BY(mLock);
};

}  // namespace fake
}  // namespace earshot

#endif  // EARSHOT_TESTS_FAKE_FAKE_SOUND_TRIGGER_DEVICE_H
