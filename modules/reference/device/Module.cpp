// The module's entry: the "HMI" symbol the loader looks up, its open method, and the C table
// whose entries forward to a ReferenceDevice.

#include <hardware/hardware.h>
#include <hardware/sound_trigger.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "modules/reference/device/ReferenceDevice.h"

namespace {

using earshot::reference::ReferenceDevice;

// The table the library sees, with the device behind it. The table stands first, so the
// library's device pointer is this structure's address.
struct ReferenceHwDevice {
    // Its first member, common, also lies at offset 0, so the hw_device_t pointer that closeDevice
    // gets is again the address of this structure.
    struct sound_trigger_hw_device table;
    // Owned: created by openDevice, deleted by closeDevice.
    ReferenceDevice* device;
};

// dev must be a pointer that openDevice handed out; it is not checked for null. Its const covers
// the table and not the device behind it, so the entries can call methods that change the device.
ReferenceDevice* deviceOf(const struct sound_trigger_hw_device* dev) {
    return reinterpret_cast<const ReferenceHwDevice*>(dev)->device;
}

int getProperties(const struct sound_trigger_hw_device* dev,
                  struct sound_trigger_properties* properties) {
    return deviceOf(dev)->getProperties(properties);
}

int loadSoundModel(const struct sound_trigger_hw_device* dev,
                   struct sound_trigger_sound_model* soundModel, sound_model_callback_t callback,
                   void* cookie, sound_model_handle_t* handle) {
    return deviceOf(dev)->loadSoundModel(soundModel, callback, cookie, handle);
}

int unloadSoundModel(const struct sound_trigger_hw_device* dev, sound_model_handle_t handle) {
    return deviceOf(dev)->unloadSoundModel(handle);
}

int startRecognition(const struct sound_trigger_hw_device* dev, sound_model_handle_t handle,
                     const struct sound_trigger_recognition_config* config,
                     recognition_callback_t callback, void* cookie) {
    return deviceOf(dev)->startRecognition(handle, config, callback, cookie);
}

int stopRecognition(const struct sound_trigger_hw_device* dev, sound_model_handle_t handle) {
    return deviceOf(dev)->stopRecognition(handle);
}

int stopAllRecognitions(const struct sound_trigger_hw_device* dev) {
    return deviceOf(dev)->stopAllRecognitions();
}

// A return of 0 means only that the query was noted: the state arrives later through the running
// recognition's callback. With no recognition running the result is -ENODATA.
int getModelState(const struct sound_trigger_hw_device* dev, sound_model_handle_t handle) {
    return deviceOf(dev)->getModelState(handle);
}

// The result points into the device itself, so the caller must not free it or use it after
// closeDevice.
const struct sound_trigger_properties_header* getPropertiesExtended(
    const struct sound_trigger_hw_device* dev) {
    return deviceOf(dev)->getPropertiesExtended();
}

// The header's version and size are checked before it is read as a 1.3 record; a shorter or older
// one gives -EINVAL.
int startRecognitionExtended(const struct sound_trigger_hw_device* dev, sound_model_handle_t handle,
                             const struct sound_trigger_recognition_config_header* header,
                             recognition_callback_t callback, void* cookie) {
    return deviceOf(dev)->startRecognitionExtended(handle, header, callback, cookie);
}

// A value out of range is refused, not clamped: 50 is stored, 51 gives -EINVAL and leaves the old
// factor in place.
int setParameter(const struct sound_trigger_hw_device* dev, sound_model_handle_t handle,
                 sound_trigger_model_parameter_t parameter, int32_t value) {
    return deviceOf(dev)->setParameter(handle, parameter, value);
}

// On failure *value is left as it was.
int getParameter(const struct sound_trigger_hw_device* dev, sound_model_handle_t handle,
                 sound_trigger_model_parameter_t parameter, int32_t* value) {
    return deviceOf(dev)->getParameter(handle, parameter, value);
}

int queryParameter(const struct sound_trigger_hw_device* dev, sound_model_handle_t handle,
                   sound_trigger_model_parameter_t parameter,
                   sound_trigger_model_parameter_range_t* range) {
    return deviceOf(dev)->queryParameter(handle, parameter, range);
}

// The order matters: the device is closed while still whole, then deleted, and the structure goes
// last because it holds the pointer to it.
int closeDevice(struct hw_device_t* common) {
    auto* hw = reinterpret_cast<ReferenceHwDevice*>(common);
    hw->device->close();
    delete hw->device;
    delete hw;
    return 0;
}

// Each successful call makes a separate device, which the caller ends through common.close.
// *device is written only on success.
int openDevice(const struct hw_module_t* module, const char* id, struct hw_device_t** device) {
    if (module == nullptr || id == nullptr || device == nullptr) return -EINVAL;
    if (std::strcmp(id, SOUND_TRIGGER_HARDWARE_INTERFACE) != 0) return -EINVAL;
    // The braces zero the whole table, so an entry not set below is null instead of garbage.
    auto* hw = new (std::nothrow) ReferenceHwDevice{};
    if (hw == nullptr) return -ENOMEM;
    hw->device = new (std::nothrow) ReferenceDevice();
    if (hw->device == nullptr) {
        delete hw;
        return -ENOMEM;
    }
    hw->table.common.tag = HARDWARE_DEVICE_TAG;
    // Tells the library which entries it may call; the extended ones and the parameters below need
    // 1.3, so version and table must change together.
    hw->table.common.version = SOUND_TRIGGER_DEVICE_API_VERSION_1_3;
    hw->table.common.module = const_cast<struct hw_module_t*>(module);
    hw->table.common.close = closeDevice;
    hw->table.get_properties = getProperties;
    hw->table.load_sound_model = loadSoundModel;
    hw->table.unload_sound_model = unloadSoundModel;
    hw->table.start_recognition = startRecognition;
    hw->table.stop_recognition = stopRecognition;
    hw->table.stop_all_recognitions = stopAllRecognitions;
    hw->table.get_model_state = getModelState;
    hw->table.get_properties_extended = getPropertiesExtended;
    hw->table.start_recognition_extended = startRecognitionExtended;
    hw->table.set_parameter = setParameter;
    hw->table.get_parameter = getParameter;
    hw->table.query_parameter = queryParameter;
    *device = &hw->table.common;
    return 0;
}

struct hw_module_methods_t gMethods = {openDevice};

}  // namespace

extern "C" {

// C linkage and default visibility keep the symbol findable by its plain name, even in a build
// that hides symbols.
__attribute__((visibility("default"))) struct sound_trigger_module HAL_MODULE_INFO_SYM = {
    {
        HARDWARE_MODULE_TAG,
        SOUND_TRIGGER_MODULE_API_VERSION_1_0,
        HARDWARE_HAL_API_VERSION,
        SOUND_TRIGGER_HARDWARE_MODULE_ID,
        "earshot reference sound trigger device",
        "earshot",
        &gMethods,
        nullptr,
        {},
    },
};

}  // extern "C"
