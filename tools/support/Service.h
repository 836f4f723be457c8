// Service: the tool's service object. The tool is a service process: it creates the one
// SoundTriggerHalImpl, takes its first strong reference (which binds it to the device found
// through EARSHOT_MODULE_PATH and the loader's default folder) and calls its operations.
#ifndef EARSHOT_TOOLS_SUPPORT_SERVICE_H
#define EARSHOT_TOOLS_SUPPORT_SERVICE_H

#include <SoundTriggerHalImpl.h>

#include <cstdint>
#include <string>

#include "tools/support/ModelRequest.h"

namespace earshot {
namespace tool {

using ::android::hardware::soundtrigger::V2_0::ISoundTriggerHwCallback;
using ::android::hardware::soundtrigger::V2_0::implementation::SoundTriggerHalImpl;

struct BoundService {
    // Bound, or unbound when the module could not be found or opened; an unbound one answers
    // -19 to every operation.
    ::android::sp<SoundTriggerHalImpl> service;
    std::string moduleFile;  // The module file the loader found; empty when it found none.
};

// Creates the service object, which binds the device, and logs the module file at info
// priority (shown with -v). moduleDir is the folder --module-path named, or empty: when given,
// the module found must lie in it, and false with *error naming both is returned otherwise.
// Call on the main thread, once.
bool makeService(const std::string& moduleDir, BoundService* bound, std::string* error);

// Loads request (as a key-phrase or a generic model, whichever it is) with callback and cookie.
// The load's status; *handle is the model id when it is 0.
int32_t loadModel(SoundTriggerHalImpl& service, const ModelRequest& request,
                  const ::android::sp<ISoundTriggerHwCallback>& callback, int32_t cookie,
                  int32_t* handle);

}  // namespace tool
}  // namespace earshot

#endif  // EARSHOT_TOOLS_SUPPORT_SERVICE_H
