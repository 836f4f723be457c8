/*
 * Acts as one process-wide sound trigger device behind the legacy C interface, with its behaviour
 * set by a script. The static entries forward to the single instance, where an operation is
 * recorded by beginCall, answered from the script, applied to the held models and completed by
 * finishCall, which runs the hook. mLock guards the script, the call log and the module and device
 * records; mDeliveryLock guards the held models and stays locked while a model's callback runs. No
 * method here takes mDeliveryLock while holding mLock, so a callback may still read the script or
 * the call log. A callback must not call back into anything that takes mDeliveryLock, such as an
 * unload.
 */
#include "FakeSoundTriggerDevice.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <iterator>

#include "LegacyEvent.h"

namespace earshot {
namespace fake {

namespace {

using android::Mutex;

// Picks the script part for one operation. The reference points into the given script, so the
// caller keeps mLock until it has copied the result, as beginCall does.
const OpScript& scriptOf(const FakeDeviceScript& script, DeviceOp op) {
    // Static, so the returned reference stays valid after the call.
    static const OpScript kNone;
    switch (op) {
        case DeviceOp::kGetProperties:
            return script.getProperties;
        case DeviceOp::kLoadSoundModel:
            return script.loadSoundModel;
        case DeviceOp::kUnloadSoundModel:
            return script.unloadSoundModel;
        case DeviceOp::kStartRecognition:
            return script.startRecognition;
        case DeviceOp::kStopRecognition:
            return script.stopRecognition;
        case DeviceOp::kStopAllRecognitions:
            return script.stopAllRecognitions;
        case DeviceOp::kGetModelState:
            return script.getModelState;
        case DeviceOp::kGetPropertiesExtended:
            return script.getPropertiesExtended;
        case DeviceOp::kStartRecognitionExtended:
            return script.startRecognitionExtended;
        case DeviceOp::kSetParameter:
            return script.setParameter;
        case DeviceOp::kGetParameter:
            return script.getParameter;
        case DeviceOp::kQueryParameter:
            return script.queryParameter;
        // Open and close have no OpScript; their results are plain fields of the script, which
        // open() and close() read themselves.
        case DeviceOp::kOpen:
        case DeviceOp::kClose:
            break;
    }
    return kNone;
}

// A resultFor function wins over the fixed result. Callers run this without mLock and on their own
// copy of the script part, so the function may query the device.
int decideResult(const DeviceCall& call, const OpScript& script) {
    return script.resultFor ? script.resultFor(call) : script.result;
}

// Copies a legacy record block as a device would have to before the call returns: the record
// of the layout its type names, and the data bytes where data_offset and data_size put them.
template <typename Record>
void copyBlock(const void* block, size_t recordSize, const Record& placement, DeviceCall* call) {
    // The offset counts from the start of the block, not from the end of the record. With
    // data_offset 100 and data_size 3, bytes 100 to 102 are copied. The block must really extend
    // that far, as nothing here can check it.
    const auto* bytes = static_cast<const uint8_t*>(block);
    call->block = block;
    call->record.assign(bytes, bytes + recordSize);
    call->data.assign(bytes + placement.data_offset,
                      bytes + placement.data_offset + placement.data_size);
}

// Points module at methods, or at nothing, and sets or clears the table's open. Each field is
// written only when it changes, so a script that leaves the shape alone never writes what a
// binding on another thread may be reading.
void shapeModule(hw_module_t* module, hw_module_methods_t* methods,
                 decltype(hw_module_methods_t::open) open, const FakeDeviceScript& script) {
    // The table and its open are passed in separately because the module may currently point at
    // nothing, and the original values are needed to put them back.
    hw_module_methods_t* const wantedMethods = script.moduleHasMethods ? methods : nullptr;
    if (module->methods != wantedMethods) module->methods = wantedMethods;
    const auto wantedOpen = script.moduleHasOpen ? open : nullptr;
    if (methods->open != wantedOpen) methods->open = wantedOpen;
}

}  // namespace

// Builds the properties as raw bytes, so that a script can hold a record of any length or layout.
// The record is zeroed first, which gives unset fields and padding fixed values.
std::vector<uint8_t> defaultExtendedProperties() {
    sound_trigger_properties_extended_1_3 record;
    std::memset(&record, 0, sizeof(record));
    record.header.version = SOUND_TRIGGER_DEVICE_API_VERSION_1_3;
    // The size covers the whole record, header included.
    record.header.size = sizeof(record);
    std::strcpy(record.base.description, "extended");
    std::strcpy(record.supported_model_arch, "fake-arch");
    record.audio_capabilities = SOUND_TRIGGER_AUDIO_CAPABILITY_NOISE_SUPPRESSION;
    const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
    return std::vector<uint8_t>(bytes, bytes + sizeof(record));
}

// The first caller creates the device; initialization of a function's static is thread-safe, so
// threads racing here get the same one.
FakeSoundTriggerDevice& FakeSoundTriggerDevice::instance() {
    // Never destroyed: device threads and late callbacks may still reach it at exit.
    static FakeSoundTriggerDevice* const device = new FakeSoundTriggerDevice();
    return *device;
}

// Zeroes the records before filling them, so reserved fields and operations not set here stay
// null. The optional operations get their entries from applyDeviceShape, according to the default
// script.
FakeSoundTriggerDevice::FakeSoundTriggerDevice() {
    std::memset(&mModule, 0, sizeof(mModule));
    std::memset(&mMethods, 0, sizeof(mMethods));
    std::memset(&mDevice, 0, sizeof(mDevice));

    mMethods.open = openEntry;
    mModule.common.tag = HARDWARE_MODULE_TAG;
    mModule.common.module_api_version = SOUND_TRIGGER_MODULE_API_VERSION_1_0;
    mModule.common.hal_api_version = HARDWARE_HAL_API_VERSION;
    mModule.common.id = SOUND_TRIGGER_HARDWARE_MODULE_ID;
    mModule.common.name = "earshot fake sound trigger device";
    mModule.common.author = "earshot tests";
    mModule.common.methods = &mMethods;

    mDevice.common.tag = HARDWARE_DEVICE_TAG;
    mDevice.common.version = SOUND_TRIGGER_DEVICE_API_VERSION_1_3;
    mDevice.common.module = &mModule.common;
    mDevice.common.close = closeEntry;
    mDevice.get_properties = getPropertiesEntry;
    mDevice.load_sound_model = loadSoundModelEntry;
    mDevice.unload_sound_model = unloadSoundModelEntry;
    mDevice.start_recognition = startRecognitionEntry;
    mDevice.stop_recognition = stopRecognitionEntry;
    mDevice.stop_all_recognitions = stopAllRecognitionsEntry;
    Mutex::Autolock lock(mLock);
    applyDeviceShape();
}

// Rewrites the device table from the script; the caller holds mLock. It runs at construction, in
// reset and when an open stores the device. An updateScript alone therefore leaves the table of an
// open device as it was.
void FakeSoundTriggerDevice::applyDeviceShape() {
    mDevice.common.version = mScript.version;
    mDevice.common.close = mScript.offersClose ? closeEntry : nullptr;
    mDevice.stop_all_recognitions = mScript.offersStopAll ? stopAllRecognitionsEntry : nullptr;
    mDevice.get_model_state = mScript.offersGetModelState ? getModelStateEntry : nullptr;
    mDevice.get_properties_extended =
        mScript.offersExtendedProperties ? getPropertiesExtendedEntry : nullptr;
    mDevice.start_recognition_extended =
        mScript.offersExtendedStart ? startRecognitionExtendedEntry : nullptr;
    // The three parameter operations appear and disappear together.
    mDevice.set_parameter = mScript.offersParameters ? setParameterEntry : nullptr;
    mDevice.get_parameter = mScript.offersParameters ? getParameterEntry : nullptr;
    mDevice.query_parameter = mScript.offersParameters ? queryParameterEntry : nullptr;
}

// Restores the default script and forgets the calls and models. The two locks are taken one after
// the other, never nested, and the second waits for a delivery in progress. The sequence counter
// and the reported module file are kept.
void FakeSoundTriggerDevice::reset() {
    {
        Mutex::Autolock lock(mLock);
        // Assigning a fresh script also destroys the old hooks and resultFor functions with
        // whatever they captured.
        mScript = FakeDeviceScript();
        mCalls.clear();
        mCounts.fill(0);
        mOpen = false;
        applyDeviceShape();
        applyModuleShape();
    }
    Mutex::Autolock lock(mDeliveryLock);
    mModels.clear();
}

// The edit runs with mLock held, so it must not call device methods that take mLock, such as
// calls() or script(): the mutex is not recursive and the thread would block on itself.
void FakeSoundTriggerDevice::updateScript(const std::function<void(FakeDeviceScript&)>& edit) {
    Mutex::Autolock lock(mLock);
    edit(mScript);
    // The module records change at once, because a binding reads them before any open could
    // refresh them.
    applyModuleShape();
}

// Keeps the record's own methods and open before the script can take them away; they could not be
// recovered from the record afterwards.
void FakeSoundTriggerDevice::moduleFileLoaded(hw_module_t* module) {
    Mutex::Autolock lock(mLock);
    mModuleFile = module;
    mModuleFileMethods = module->methods;
    mModuleFileOpen = module->methods != nullptr ? module->methods->open : nullptr;
    // A script set before the file was loaded takes effect here, while the load is still running.
    applyModuleShape();
}

void FakeSoundTriggerDevice::moduleFileUnloaded(hw_module_t* module) {
    Mutex::Autolock lock(mLock);
    // Only the record reported last is tracked. If A and then B were loaded, unloading A must not
    // forget B.
    if (mModuleFile != module) return;
    // The record's memory goes away with the module file, so a later script change must not write
    // through these pointers.
    mModuleFile = nullptr;
    mModuleFileMethods = nullptr;
    mModuleFileOpen = nullptr;
}

// Gives the in-process record and, while one is loaded, the module file's record the same scripted
// shape. The caller holds mLock. A file record that came without methods is left alone, since
// there is no table to restore.
void FakeSoundTriggerDevice::applyModuleShape() {
    shapeModule(&mModule.common, &mMethods, openEntry, mScript);
    if (mModuleFile != nullptr && mModuleFileMethods != nullptr) {
        shapeModule(mModuleFile, mModuleFileMethods, mModuleFileOpen, mScript);
    }
}

FakeDeviceScript FakeSoundTriggerDevice::script() const {
    Mutex::Autolock lock(mLock);
    return mScript;
}

bool FakeSoundTriggerDevice::isOpen() const {
    Mutex::Autolock lock(mLock);
    return mOpen;
}

// Returns a copy, so the caller can read it while other threads keep calling. A call still in
// progress appears with the values it had when it began.
std::vector<DeviceCall> FakeSoundTriggerDevice::calls() const {
    Mutex::Autolock lock(mLock);
    return mCalls;
}

// Finds nothing while the script has recordCalls off; callCount still counts then.
std::vector<DeviceCall> FakeSoundTriggerDevice::callsOf(DeviceOp op) const {
    Mutex::Autolock lock(mLock);
    std::vector<DeviceCall> selected;
    for (const DeviceCall& call : mCalls) {
        if (call.op == op) selected.push_back(call);
    }
    return selected;
}

// Counts a call from its beginning, so a call that is still blocked is already included.
size_t FakeSoundTriggerDevice::callCount(DeviceOp op) const {
    Mutex::Autolock lock(mLock);
    return mCounts[static_cast<size_t>(op)];
}

// Sums the counts of the device operations proper, leaving out open and close. The loop relies on
// the DeviceOp values running from 0 to kDeviceOpCount - 1.
size_t FakeSoundTriggerDevice::operationCallCount() const {
    Mutex::Autolock lock(mLock);
    size_t total = 0;
    for (int op = 0; op < kDeviceOpCount; ++op) {
        const auto deviceOp = static_cast<DeviceOp>(op);
        if (deviceOp == DeviceOp::kOpen || deviceOp == DeviceOp::kClose) continue;
        total += mCounts[static_cast<size_t>(op)];
    }
    return total;
}

// Copies the models under mDeliveryLock, so it waits for a running delivery and must not be called
// from a model's callback.
std::vector<HeldModel> FakeSoundTriggerDevice::heldModels() const {
    Mutex::Autolock lock(mDeliveryLock);
    std::vector<HeldModel> models;
    for (const auto& entry : mModels) models.push_back(entry.second);
    return models;
}

std::optional<HeldModel> FakeSoundTriggerDevice::heldModel(sound_model_handle_t handle) const {
    Mutex::Autolock lock(mDeliveryLock);
    const auto found = mModels.find(handle);
    if (found == mModels.end()) return std::nullopt;
    return found->second;
}

// Looks the model up and calls it under one hold of mDeliveryLock, so an unload cannot slip in
// between. True means that the callback has run and returned; false means no such model or no
// callback.
bool FakeSoundTriggerDevice::deliverModelEvent(sound_model_handle_t handle,
                                               sound_trigger_model_event* event) {
    Mutex::Autolock lock(mDeliveryLock);
    const auto found = mModels.find(handle);
    if (found == mModels.end() || found->second.modelCallback == nullptr) return false;
    found->second.modelCallback(event, found->second.modelCookie);
    return true;
}

// Needs an active recognition as well as a held model. A delivery leaves the recognition active,
// so one start can be followed by many events until a stop, an unload, a close or a reset.
bool FakeSoundTriggerDevice::deliverRecognitionEvent(sound_model_handle_t handle,
                                                     sound_trigger_recognition_event* event) {
    Mutex::Autolock lock(mDeliveryLock);
    const auto found = mModels.find(handle);
    if (found == mModels.end()) return false;
    const HeldModel& model = found->second;
    if (!model.recognitionActive || model.recognitionCallback == nullptr) return false;
    model.recognitionCallback(event, model.recognitionCookie);
    return true;
}

// Chooses a model by pick modulo the number held: pick 7 with three models gives index 1. The
// event is made under the lock for the chosen model, so its handle is still held when the callback
// sees it. The event must stay valid until the callback returns.
std::optional<sound_model_handle_t> FakeSoundTriggerDevice::deliverModelEventToAny(
    size_t pick, const ModelEventMaker& make) {
    Mutex::Autolock lock(mDeliveryLock);
    if (mModels.empty()) return std::nullopt;
    auto chosen = mModels.begin();
    std::advance(chosen, static_cast<long>(pick % mModels.size()));
    const HeldModel& model = chosen->second;
    // A chosen model without a callback ends the attempt; no other model is tried.
    if (model.modelCallback == nullptr) return std::nullopt;
    model.modelCallback(make(model), model.modelCookie);
    return model.handle;
}

// Filters before choosing, unlike the model event version, so pick counts only models that can
// take the event: pick 5 with two active models gives index 1.
std::optional<sound_model_handle_t> FakeSoundTriggerDevice::deliverRecognitionEventToAny(
    size_t pick, const RecognitionEventMaker& make) {
    Mutex::Autolock lock(mDeliveryLock);
    // Pointers into mModels hold because nothing can change the map while mDeliveryLock is held.
    std::vector<const HeldModel*> active;
    for (const auto& entry : mModels) {
        const HeldModel& model = entry.second;
        if (model.recognitionActive && model.recognitionCallback != nullptr) {
            active.push_back(&model);
        }
    }
    if (active.empty()) return std::nullopt;
    const HeldModel& model = *active[pick % active.size()];
    model.recognitionCallback(make(model), model.recognitionCookie);
    return model.handle;
}

// Numbers start at 1 and are not restarted by reset, so a call that finishes after a reset cannot
// be mistaken for a newer one. Relaxed ordering is enough because no other data is published
// through the counter.
uint64_t FakeSoundTriggerDevice::takeSequenceNumber() {
    static std::atomic<uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

// Logs the call before its result is known, which lets another thread see that it has begun. The
// script part is returned as a copy, so the call keeps one answer and one hook even if the script
// is changed meanwhile, and both can run without mLock.
OpScript FakeSoundTriggerDevice::beginCall(DeviceCall& call) {
    Mutex::Autolock lock(mLock);
    // Numbered under mLock, so the order in mCalls matches the sequence numbers.
    call.sequence = takeSequenceNumber();
    ++mCounts[static_cast<size_t>(call.op)];
    if (mScript.recordCalls) mCalls.push_back(call);
    return scriptOf(mScript, call.op);
}

// Writes the outcome into the logged copy, then runs the hook. The search goes backwards because
// the call is usually near the end, and finds nothing if recording was off or a reset cleared the
// log. Only the result, handle and parameter value are written back.
int FakeSoundTriggerDevice::finishCall(DeviceCall& call, const OpScript& script) {
    {
        Mutex::Autolock lock(mLock);
        for (auto recorded = mCalls.rbegin(); recorded != mCalls.rend(); ++recorded) {
            if (recorded->sequence != call.sequence) continue;
            recorded->result = call.result;
            recorded->handle = call.handle;
            recorded->parameterValue = call.parameterValue;
            break;
        }
    }
    // Runs with neither lock held and after the call's effects, so a hook may query the device or
    // block without stopping other threads.
    if (script.hook) script.hook(call);
    return call.result;
}

// Opens according to the script, which has separate switches for storing the device on success and
// on failure. A null device pointer gives -EINVAL whatever the script says, and leaves the open
// state unchanged.
int FakeSoundTriggerDevice::open(const hw_module_t* module, const char* id, hw_device_t** device) {
    DeviceCall call;
    call.op = DeviceOp::kOpen;
    // For an open, the device field of the record holds the module pointer.
    call.device = module;
    call.interfaceName = id != nullptr ? id : "";
    beginCall(call);
    {
        Mutex::Autolock lock(mLock);
        call.result = mScript.openResult;
        const bool storesDevice = call.result == 0 ? mScript.openStoresDeviceOnSuccess
                                                   : mScript.openStoresDeviceOnFailure;
        if (device == nullptr) {
            call.result = -EINVAL;
        } else if (storesDevice) {
            // Applied before the pointer is handed out, so the caller sees the version and
            // operations scripted at this moment.
            applyDeviceShape();
            // As a device does: it points at the module record it was opened through.
            mDevice.common.module = const_cast<hw_module_t*>(module);
            *device = &mDevice.common;
        }
        // Follows the result alone: a successful open that stores nothing still counts as open.
        if (call.result == 0) mOpen = true;
    }
    // An empty OpScript, as open has no hook.
    return finishCall(call, OpScript());
}

// Marks the device closed and drops its models even when the scripted result is an error. Dropping
// them waits for a delivery in progress, so no callback runs once this has returned.
int FakeSoundTriggerDevice::close(hw_device_t* device) {
    DeviceCall call;
    call.op = DeviceOp::kClose;
    call.device = device;
    beginCall(call);
    {
        Mutex::Autolock lock(mLock);
        call.result = mScript.closeResult;
        mOpen = false;
    }
    {
        Mutex::Autolock lock(mDeliveryLock);
        mModels.clear();
    }
    return finishCall(call, OpScript());
}

int FakeSoundTriggerDevice::getProperties(const sound_trigger_hw_device* dev,
                                          sound_trigger_properties* properties) {
    DeviceCall call;
    call.op = DeviceOp::kGetProperties;
    call.device = dev;
    // Copied before anything is written, so a test can see what the caller's structure held on
    // entry.
    if (properties != nullptr) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(properties);
        call.record.assign(bytes, bytes + sizeof(*properties));
    }
    const OpScript script = beginCall(call);
    call.result = properties != nullptr ? decideResult(call, script) : -EINVAL;
    // Written whatever the result, so a failing call can leave data behind too. A
    // propertiesBytesWritten of 16 changes the first 16 bytes and leaves the rest as the caller
    // had them; larger values are cut to the structure's size.
    if (properties != nullptr) {
        Mutex::Autolock lock(mLock);
        size_t written = mScript.propertiesBytesWritten;
        if (written > sizeof(*properties)) written = sizeof(*properties);
        std::memcpy(properties, &mScript.properties, written);
    }
    return finishCall(call, script);
}

// Records a copy of the block, then holds the model if the script answers 0. A failing load leaves
// the caller's handle untouched and holds nothing.
int FakeSoundTriggerDevice::loadSoundModel(const sound_trigger_hw_device* dev,
                                           sound_trigger_sound_model* soundModel,
                                           sound_model_callback_t callback, void* cookie,
                                           sound_model_handle_t* handle) {
    DeviceCall call;
    call.op = DeviceOp::kLoadSoundModel;
    call.device = dev;
    call.modelCallback = callback;
    call.cookie = cookie;
    if (handle != nullptr) call.handleOnEntry = *handle;
    if (soundModel != nullptr) {
        // A key-phrase model has a longer record with its phrases; any other type is copied as the
        // plain record.
        const size_t recordSize = rawType(*soundModel) == SOUND_MODEL_TYPE_KEYPHRASE
                                      ? sizeof(sound_trigger_phrase_sound_model)
                                      : sizeof(sound_trigger_sound_model);
        copyBlock(soundModel, recordSize, *soundModel, &call);
    }
    const OpScript script = beginCall(call);
    // Checked after beginCall, so a call with null arguments is logged and reaches its hook as
    // well.
    if (soundModel == nullptr || handle == nullptr) {
        call.result = -EINVAL;
        return finishCall(call, script);
    }
    call.result = decideResult(call, script);
    if (call.result != 0) return finishCall(call, script);

    bool storesHandle = false;
    {
        Mutex::Autolock lock(mLock);
        storesHandle = mScript.loadStoresHandle;
        // Handles count up from the script's value: with nextHandle 7 this model gets 7 and the
        // next one 8. When no handle is to be stored, the model is held under the call's default
        // handle.
        if (storesHandle) call.handle = mScript.nextHandle++;
    }
    // Stored before the model is added to the map, so no event can arrive before the caller's
    // handle has its value.
    if (storesHandle) *handle = call.handle;
    HeldModel model;
    model.handle = call.handle;
    model.type = rawType(*soundModel);
    model.modelCallback = callback;
    model.modelCookie = cookie;
    {
        Mutex::Autolock lock(mDeliveryLock);
        // Replaces any model already held under this handle, together with its recognition state.
        mModels[model.handle] = model;
    }
    return finishCall(call, script);
}

int FakeSoundTriggerDevice::unloadSoundModel(const sound_trigger_hw_device* dev,
                                             sound_model_handle_t handle) {
    DeviceCall call;
    call.op = DeviceOp::kUnloadSoundModel;
    call.device = dev;
    call.handle = handle;
    const OpScript script = beginCall(call);
    call.result = decideResult(call, script);
    {
        // Whatever the answer, no event reaches the model once this returns; taking the lock
        // waits for a delivery in progress.
        Mutex::Autolock lock(mDeliveryLock);
        // Erasing an unknown handle does nothing; the result still comes from the script.
        mModels.erase(handle);
    }
    return finishCall(call, script);
}

// Becomes active only on a result of 0. A null config gives -EINVAL without asking the script.
int FakeSoundTriggerDevice::startRecognition(const sound_trigger_hw_device* dev,
                                             sound_model_handle_t handle,
                                             const sound_trigger_recognition_config* config,
                                             recognition_callback_t callback, void* cookie) {
    DeviceCall call;
    call.op = DeviceOp::kStartRecognition;
    call.device = dev;
    call.handle = handle;
    call.recognitionCallback = callback;
    call.cookie = cookie;
    if (config != nullptr) copyBlock(config, sizeof(*config), *config, &call);
    const OpScript script = beginCall(call);
    call.result = config != nullptr ? decideResult(call, script) : -EINVAL;
    if (call.result == 0) noteStarted(handle, callback, cookie);
    return finishCall(call, script);
}

// Shared by both start operations. An unknown handle is ignored, so the start still succeeds if
// the script says so; a repeated start replaces the callback and cookie.
void FakeSoundTriggerDevice::noteStarted(sound_model_handle_t handle,
                                         recognition_callback_t callback, void* cookie) {
    Mutex::Autolock lock(mDeliveryLock);
    const auto found = mModels.find(handle);
    if (found == mModels.end()) return;
    found->second.recognitionActive = true;
    found->second.recognitionCallback = callback;
    found->second.recognitionCookie = cookie;
}

// The answer is the scripted result alone; the fake does not look at whether the model is held or
// active.
int FakeSoundTriggerDevice::getModelState(const sound_trigger_hw_device* dev,
                                          sound_model_handle_t handle) {
    DeviceCall call;
    call.op = DeviceOp::kGetModelState;
    call.device = dev;
    call.handle = handle;
    const OpScript script = beginCall(call);
    call.result = decideResult(call, script);
    return finishCall(call, script);
}

// Returns a pointer into mExtendedProperties, which stays valid until the next call refills that
// buffer. An empty script record gives null.
const sound_trigger_properties_header* FakeSoundTriggerDevice::getPropertiesExtended(
    const sound_trigger_hw_device* dev) {
    DeviceCall call;
    call.op = DeviceOp::kGetPropertiesExtended;
    call.device = dev;
    const OpScript script = beginCall(call);
    const sound_trigger_properties_header* header = nullptr;
    {
        Mutex::Autolock lock(mLock);
        const std::vector<uint8_t>& bytes = mScript.extendedProperties;
        // Rounds up to whole eight-byte words and zeroes them: 13 bytes take (13 + 7) / 8 = 2
        // words, leaving a zero tail of three bytes.
        mExtendedProperties.assign((bytes.size() + 7) / 8, 0);
        if (!bytes.empty()) {
            std::memcpy(mExtendedProperties.data(), bytes.data(), bytes.size());
            header = reinterpret_cast<const sound_trigger_properties_header*>(
                mExtendedProperties.data());
        }
    }
    // The operation returns a pointer and has no result code, so 0 is logged and the scripted
    // result is not consulted. The hook still runs.
    call.result = 0;
    finishCall(call, script);
    return header;
}

int FakeSoundTriggerDevice::startRecognitionExtended(
    const sound_trigger_hw_device* dev, sound_model_handle_t handle,
    const sound_trigger_recognition_config_header* header, recognition_callback_t callback,
    void* cookie) {
    DeviceCall call;
    call.op = DeviceOp::kStartRecognitionExtended;
    call.device = dev;
    call.handle = handle;
    call.recognitionCallback = callback;
    call.cookie = cookie;
    if (header != nullptr) {
        // Only what the header promises is read; the data only when the record holds a base.
        const auto* bytes = reinterpret_cast<const uint8_t*>(header);
        call.block = header;
        // The size in the header counts from the header itself and bounds what is read for the
        // record.
        call.record.assign(bytes, bytes + header->size);
        if (header->size >= sizeof(sound_trigger_recognition_config_extended_1_3)) {
            const auto* extended =
                reinterpret_cast<const sound_trigger_recognition_config_extended_1_3*>(header);
            // The data offset is relative to the embedded base config, not to the header in front
            // of it.
            const auto* base = reinterpret_cast<const uint8_t*>(&extended->base);
            call.data.assign(base + extended->base.data_offset,
                             base + extended->base.data_offset + extended->base.data_size);
        }
    }
    const OpScript script = beginCall(call);
    call.result = header != nullptr ? decideResult(call, script) : -EINVAL;
    if (call.result == 0) noteStarted(handle, callback, cookie);
    return finishCall(call, script);
}

// Serves set, get and query; the pointers that are not null select what is written back. A set
// does not alter the script, so a later get still returns the scripted parameterValue.
int FakeSoundTriggerDevice::parameterCall(DeviceOp op, const sound_trigger_hw_device* dev,
                                          sound_model_handle_t handle,
                                          sound_trigger_model_parameter_t param, int32_t setValue,
                                          int32_t* value,
                                          sound_trigger_model_parameter_range_t* range) {
    DeviceCall call;
    call.op = op;
    call.device = dev;
    call.handle = handle;
    // Copies the bits without converting them, so a value outside the enumeration is recorded just
    // as it was passed.
    std::memcpy(&call.parameter, &param, sizeof(call.parameter));
    call.parameterValue = setValue;
    const OpScript script = beginCall(call);
    call.result = decideResult(call, script);
    if (call.result == 0) {
        Mutex::Autolock lock(mLock);
        // Also updates the call, from which finishCall copies the value into the log. For a set,
        // value is null and the logged value stays the one passed in.
        if (value != nullptr) *value = call.parameterValue = mScript.parameterValue;
        if (range != nullptr) *range = mScript.parameterRange;
    }
    return finishCall(call, script);
}

// A result of 0 makes the model inactive, and taking the delivery lock waits for an event in
// progress. After a failing stop, recognition events continue. The model itself stays held either
// way.
int FakeSoundTriggerDevice::stopRecognition(const sound_trigger_hw_device* dev,
                                            sound_model_handle_t handle) {
    DeviceCall call;
    call.op = DeviceOp::kStopRecognition;
    call.device = dev;
    call.handle = handle;
    const OpScript script = beginCall(call);
    call.result = decideResult(call, script);
    if (call.result == 0) {
        Mutex::Autolock lock(mDeliveryLock);
        const auto found = mModels.find(handle);
        if (found != mModels.end()) found->second.recognitionActive = false;
    }
    return finishCall(call, script);
}

int FakeSoundTriggerDevice::stopAllRecognitions(const sound_trigger_hw_device* dev) {
    DeviceCall call;
    call.op = DeviceOp::kStopAllRecognitions;
    call.device = dev;
    const OpScript script = beginCall(call);
    call.result = decideResult(call, script);
    if (call.result == 0) {
        Mutex::Autolock lock(mDeliveryLock);
        // The models stay loaded and can still receive model events.
        for (auto& entry : mModels) entry.second.recognitionActive = false;
    }
    return finishCall(call, script);
}

// The table needs plain C function pointers, so this and the entries below are static and forward
// to the one instance. A dev argument is passed on to be recorded and does not select a device.
int FakeSoundTriggerDevice::openEntry(const hw_module_t* module, const char* id,
                                      hw_device_t** device) {
    return instance().open(module, id, device);
}

int FakeSoundTriggerDevice::closeEntry(hw_device_t* device) { return instance().close(device); }

int FakeSoundTriggerDevice::getPropertiesEntry(const sound_trigger_hw_device* dev,
                                               sound_trigger_properties* properties) {
    return instance().getProperties(dev, properties);
}

int FakeSoundTriggerDevice::loadSoundModelEntry(const sound_trigger_hw_device* dev,
                                                sound_trigger_sound_model* soundModel,
                                                sound_model_callback_t callback, void* cookie,
                                                sound_model_handle_t* handle) {
    return instance().loadSoundModel(dev, soundModel, callback, cookie, handle);
}

int FakeSoundTriggerDevice::unloadSoundModelEntry(const sound_trigger_hw_device* dev,
                                                  sound_model_handle_t handle) {
    return instance().unloadSoundModel(dev, handle);
}

int FakeSoundTriggerDevice::startRecognitionEntry(const sound_trigger_hw_device* dev,
                                                  sound_model_handle_t handle,
                                                  const sound_trigger_recognition_config* config,
                                                  recognition_callback_t callback, void* cookie) {
    return instance().startRecognition(dev, handle, config, callback, cookie);
}

int FakeSoundTriggerDevice::stopRecognitionEntry(const sound_trigger_hw_device* dev,
                                                 sound_model_handle_t handle) {
    return instance().stopRecognition(dev, handle);
}

int FakeSoundTriggerDevice::stopAllRecognitionsEntry(const sound_trigger_hw_device* dev) {
    return instance().stopAllRecognitions(dev);
}

int FakeSoundTriggerDevice::getModelStateEntry(const sound_trigger_hw_device* dev,
                                               sound_model_handle_t handle) {
    return instance().getModelState(dev, handle);
}

const sound_trigger_properties_header* FakeSoundTriggerDevice::getPropertiesExtendedEntry(
    const sound_trigger_hw_device* dev) {
    return instance().getPropertiesExtended(dev);
}

int FakeSoundTriggerDevice::startRecognitionExtendedEntry(
    const sound_trigger_hw_device* dev, sound_model_handle_t handle,
    const sound_trigger_recognition_config_header* header, recognition_callback_t callback,
    void* cookie) {
    return instance().startRecognitionExtended(dev, handle, header, callback, cookie);
}

int FakeSoundTriggerDevice::setParameterEntry(const sound_trigger_hw_device* dev,
                                              sound_model_handle_t handle,
                                              sound_trigger_model_parameter_t param,
                                              int32_t value) {
    // No output pointers: a set only reports its result.
    return instance().parameterCall(DeviceOp::kSetParameter, dev, handle, param, value, nullptr,
                                    nullptr);
}

int FakeSoundTriggerDevice::getParameterEntry(const sound_trigger_hw_device* dev,
                                              sound_model_handle_t handle,
                                              sound_trigger_model_parameter_t param,
                                              int32_t* value) {
    // The 0 is a placeholder for the value to set; a successful get replaces it in the log with
    // the value returned.
    return instance().parameterCall(DeviceOp::kGetParameter, dev, handle, param, 0, value, nullptr);
}

int FakeSoundTriggerDevice::queryParameterEntry(const sound_trigger_hw_device* dev,
                                                sound_model_handle_t handle,
                                                sound_trigger_model_parameter_t param,
                                                sound_trigger_model_parameter_range_t* range) {
    return instance().parameterCall(DeviceOp::kQueryParameter, dev, handle, param, 0, nullptr,
                                    range);
}

}  // namespace fake
}  // namespace earshot

// C linkage lets the module file written in C name this function. The module passed is the file's
// own record, which the opened device then points back to.
extern "C" int earshot_fake_sound_trigger_open(const struct hw_module_t* module, const char* id,
                                               struct hw_device_t** device) {
    return earshot::fake::FakeSoundTriggerDevice::instance().open(module, id, device);
}

// Called from the module file's constructor, so it may be the first use of the device and create
// it.
extern "C" void earshot_fake_sound_trigger_module_loaded(struct hw_module_t* module) {
    earshot::fake::FakeSoundTriggerDevice::instance().moduleFileLoaded(module);
}

// Called from the module file's destructor, while its record is still readable.
extern "C" void earshot_fake_sound_trigger_module_unloaded(struct hw_module_t* module) {
    earshot::fake::FakeSoundTriggerDevice::instance().moduleFileUnloaded(module);
}
