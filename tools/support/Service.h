// Service: the tool's service object. The tool is a service process: it creates the one
// service object, SoundTriggerHalImpl (interface 2.0) or, for the commands that reach what later
// device versions add, SoundTriggerHw (2.3), takes its first strong reference (which binds it to
// the device found through EARSHOT_MODULE_PATH and the loader's default folder) and calls its
// operations.
#ifndef EARSHOT_TOOLS_SUPPORT_SERVICE_H
#define EARSHOT_TOOLS_SUPPORT_SERVICE_H

#include <SoundTriggerHalImpl.h>
#include <SoundTriggerHw.h>

#include <cstdint>
#include <string>

#include "tools/support/ModelRequest.h"

namespace earshot {
namespace tool {

using ::android::hardware::soundtrigger::V2_0::ISoundTriggerHwCallback;
using ::android::hardware::soundtrigger::V2_0::implementation::SoundTriggerHalImpl;
using ::android::hardware::soundtrigger::V2_3::implementation::SoundTriggerHw;

template <typename Service>
struct Bound {
    // Bound, or unbound when the module could not be found or opened; an unbound one answers
    // -19 to every operation.
    ::android::sp<Service> service;
    std::string moduleFile;  // The module file the loader found; empty when it found none.
};
using BoundService = Bound<SoundTriggerHalImpl>;
using BoundRevisionService = Bound<SoundTriggerHw>;

// Creates the service object, which binds the device, and logs the module file at info
// priority (shown with -v). moduleDir is the folder --module-path named, or empty: when given,
// the module found must lie in it, and false with *error naming both is returned otherwise.
// Call on the main thread, once.
bool makeService(const std::string& moduleDir, BoundService* bound, std::string* error);
bool makeService(const std::string& moduleDir, BoundRevisionService* bound, std::string* error);

// Loads request (as a key-phrase or a generic model, whichever it is) with callback and cookie,
// through either service's 2.0 loads. The load's status; *handle is the model id when it is 0.
template <typename Service>
int32_t loadModel(Service& service, const ModelRequest& request,
                  const ::android::sp<ISoundTriggerHwCallback>& callback, int32_t cookie,
                  int32_t* handle) {
    int32_t status = -1;
    auto onLoaded = [&](int32_t s, int32_t h) {
        status = s;
        *handle = h;
    };
    if (request.isPhrase) {
        service.loadPhraseSoundModel(request.phraseModel, callback, cookie, onLoaded);
    } else {
        service.loadSoundModel(request.soundModel, callback, cookie, onLoaded);
    }
    return status;
}

}  // namespace tool
}  // namespace earshot

#endif  // EARSHOT_TOOLS_SUPPORT_SERVICE_H
