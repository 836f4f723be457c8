// Construction, binding to the legacy device, and destruction of the service object.
#define LOG_TAG "SoundTriggerHalImpl"

#include <SoundTriggerHalImpl.h>

#include <cerrno>

#include <hardware/hardware.h>
#include <hardware/sound_trigger.h>
#include <log/log.h>

#include "ResultText.h"

namespace android {
namespace hardware {
namespace soundtrigger {
namespace V2_0 {
namespace implementation {

namespace {

bool isSupportedDeviceVersion(uint32_t version) {
    return version >= SOUND_TRIGGER_DEVICE_API_VERSION_1_0 &&
           version <= SOUND_TRIGGER_DEVICE_API_VERSION_1_3;
}

// A device without a close operation has nothing to release.
void closeDevice(hw_device_t* device) {
    if (device->close != nullptr) device->close(device);
}

}  // namespace

SoundTriggerHalImpl::SoundTriggerHalImpl()
    : mModuleName("primary"), mHwDevice(nullptr), mNextModelId(1) {}

// The device is closed before the registry goes (members are destroyed after this body), so
// the device can no longer call back into a client that is about to be released.
SoundTriggerHalImpl::~SoundTriggerHalImpl() {
    if (mHwDevice != nullptr) closeDevice(&mHwDevice->common);
}

void SoundTriggerHalImpl::onFirstRef() {
    const hw_module_t* module = nullptr;
    int rc = hw_get_module_by_class(SOUND_TRIGGER_HARDWARE_MODULE_ID, mModuleName, &module);
    if (rc != 0) {
        ALOGE("couldn't load sound trigger module %s.%s (%s)", SOUND_TRIGGER_HARDWARE_MODULE_ID,
              mModuleName, ResultText(rc).c_str());
        return;
    }

    // The device stores its pointer in a local first: whatever a failing open leaves there is
    // discarded without being closed, since it may not name a device at all.
    hw_device_t* device = nullptr;
    if (module->methods == nullptr || module->methods->open == nullptr) {
        rc = -EINVAL;
    } else {
        rc = module->methods->open(module, SOUND_TRIGGER_HARDWARE_INTERFACE, &device);
        if (rc == 0 && device == nullptr) rc = -ENODEV;
    }
    if (rc != 0) {
        ALOGE("couldn't open sound trigger hw device in %s.%s (%s)",
              SOUND_TRIGGER_HARDWARE_MODULE_ID, mModuleName, ResultText(rc).c_str());
        mHwDevice = nullptr;
        return;
    }

    // hw_device_t stands first in the device, so the same pointer serves as the device.
    auto* soundTriggerDevice = reinterpret_cast<struct sound_trigger_hw_device*>(device);
    const uint32_t version = soundTriggerDevice->common.version;
    if (!isSupportedDeviceVersion(version)) {
        ALOGE("wrong sound trigger hw device version %04x", version);
        closeDevice(device);
        mHwDevice = nullptr;
        return;
    }

    mHwDevice = soundTriggerDevice;
    ALOGI("onFirstRef() mModuleName %s mHwDevice %p", mModuleName, static_cast<void*>(mHwDevice));
}

}  // namespace implementation
}  // namespace V2_0
}  // namespace soundtrigger
}  // namespace hardware
}  // namespace android
