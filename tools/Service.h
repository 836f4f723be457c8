// Service: the tool's service object. The tool is a service process: it creates the one
// SoundTriggerHalImpl, takes its first strong reference (which binds it to the device found
// through EARSHOT_MODULE_PATH and the loader's default folder) and calls its operations.
#ifndef EARSHOT_TOOLS_SERVICE_H
#define EARSHOT_TOOLS_SERVICE_H

#include <SoundTriggerHalImpl.h>

namespace earshot {
namespace tool {

using ::android::hardware::soundtrigger::V2_0::implementation::SoundTriggerHalImpl;

// A bound or unbound service object; an unbound one answers -19 to every operation.
::android::sp<SoundTriggerHalImpl> makeService();

}  // namespace tool
}  // namespace earshot

#endif  // EARSHOT_TOOLS_SERVICE_H
