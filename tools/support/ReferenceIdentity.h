// ReferenceIdentity: whether the service is bound to the reference device, by the uuid its
// properties give (modules/reference/format/DeviceIdentity.h). Options that only the reference
// device serves (listen --input, --trace, --levels) are refused or noted with another device.
#ifndef EARSHOT_TOOLS_SUPPORT_REFERENCE_IDENTITY_H
#define EARSHOT_TOOLS_SUPPORT_REFERENCE_IDENTITY_H

#include <android/hardware/soundtrigger/2.0/ISoundTriggerHw.h>

namespace earshot {
namespace tool {

// False too when the service is unbound or its properties cannot be read. Any thread.
bool isReferenceDevice(::android::hardware::soundtrigger::V2_0::ISoundTriggerHw& service);

}  // namespace tool
}  // namespace earshot

#endif  // EARSHOT_TOOLS_SUPPORT_REFERENCE_IDENTITY_H
