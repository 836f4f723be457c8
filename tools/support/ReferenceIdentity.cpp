#include "tools/support/ReferenceIdentity.h"

#include <cstring>

#include "modules/reference/format/DeviceIdentity.h"

namespace earshot {
namespace tool {

using ::android::hardware::soundtrigger::V2_0::ISoundTriggerHw;
using ::android::hardware::soundtrigger::V2_0::implementation::SoundTriggerHalImpl;

bool isReferenceDevice(SoundTriggerHalImpl& service) {
    bool found = false;
    service.getProperties([&](int32_t status, const ISoundTriggerHw::Properties& properties) {
        if (status != 0) return;
        audio_uuid_t uuid{};
        service.convertUuidToHal(&uuid, &properties.uuid);
        found = std::memcmp(&uuid, &reference::kDeviceUuid, sizeof uuid) == 0;
    });
    return found;
}

}  // namespace tool
}  // namespace earshot
