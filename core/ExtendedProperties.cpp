// The extended properties query, device API 1.3.
#include <SoundTriggerHw.h>

#include <cerrno>

#include "../convert/FieldText.h"
#include "ResultCallback.h"
#include "RevisionSupport.h"
#include "SoundTriggerHalImplAccess.h"

namespace android {
namespace hardware {
namespace soundtrigger {
namespace V2_3 {
namespace implementation {

namespace {

using ExtendedProperties = struct sound_trigger_properties_extended_1_3;

// The device's extended record, or null when it offers none this service can read: no
// operation, no record, a record of an earlier version, or one whose size does not cover the
// 1.3 record.
const ExtendedProperties* extendedProperties(const struct sound_trigger_hw_device* device) {
    if (!offers(device, SOUND_TRIGGER_DEVICE_API_VERSION_1_3, device->get_properties_extended)) {
        return nullptr;
    }
    const struct sound_trigger_properties_header* header = device->get_properties_extended(device);
    if (header == nullptr || header->version < SOUND_TRIGGER_DEVICE_API_VERSION_1_3 ||
        header->size < sizeof(ExtendedProperties)) {
        return nullptr;
    }
    return reinterpret_cast<const ExtendedProperties*>(header);
}

}  // namespace

Return<void> SoundTriggerHw::getProperties_2_3(getProperties_2_3_cb _hidl_cb) {
    V2_3::Properties properties{};
    int32_t status = -ENODEV;
    struct sound_trigger_hw_device* device = SoundTriggerHalImplAccess::device(*mImpl);
    const ExtendedProperties* extended = device != nullptr ? extendedProperties(device) : nullptr;
    if (extended != nullptr) {
        mImpl->convertPropertiesFromHal(&properties.base, &extended->base);
        properties.supportedModelArch = textOfField(extended->supported_model_arch);
        properties.audioCapabilities = extended->audio_capabilities;
        status = 0;
    } else if (device != nullptr) {
        mImpl->getProperties([&](int32_t retval, const V2_0::ISoundTriggerHw::Properties& base) {
            status = retval;
            properties.base = base;
        });
    }
    invokeResultCallback(_hidl_cb, status, properties);
    return Void();
}

}  // namespace implementation
}  // namespace V2_3
}  // namespace soundtrigger
}  // namespace hardware
}  // namespace android
