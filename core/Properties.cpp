// The properties query.
#include <SoundTriggerHalImpl.h>

#include <cerrno>
#include <cstring>

#include "ResultCallback.h"

namespace android {
namespace hardware {
namespace soundtrigger {
namespace V2_0 {
namespace implementation {

Return<void> SoundTriggerHalImpl::getProperties(ISoundTriggerHw::getProperties_cb _hidl_cb) {
    ISoundTriggerHw::Properties properties{};
    int32_t status = -ENODEV;
    if (mHwDevice != nullptr) {
        struct sound_trigger_properties halProperties;
        memset(&halProperties, 0, sizeof(halProperties));
        status = mHwDevice->get_properties(mHwDevice, &halProperties);
        // Converted whatever the device answered: a failing device may still have filled
        // fields, and the caller gets them along with its status.
        convertPropertiesFromHal(&properties, &halProperties);
    }
    invokeResultCallback(_hidl_cb, status, properties);
    return Void();
}

}  // namespace implementation
}  // namespace V2_0
}  // namespace soundtrigger
}  // namespace hardware
}  // namespace android
