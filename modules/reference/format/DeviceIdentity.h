// DeviceIdentity: what the reference device's properties say of it, fixed so that a service
// client can tell it from another device (the tool does, before it asks for what only the
// reference device offers: a trace, an input of its choosing).
#ifndef EARSHOT_MODULES_REFERENCE_FORMAT_DEVICE_IDENTITY_H
#define EARSHOT_MODULES_REFERENCE_FORMAT_DEVICE_IDENTITY_H

#include <system/sound_trigger.h>

namespace earshot {
namespace reference {

constexpr sound_trigger_uuid_t kDeviceUuid = {
    0x6a3f2c1e, 0x94b7, 0x4d21, 0xa8c5, {0x3e, 0x71, 0x0b, 0x92, 0xd4, 0x5f}};

}  // namespace reference
}  // namespace earshot

#endif  // EARSHOT_MODULES_REFERENCE_FORMAT_DEVICE_IDENTITY_H
