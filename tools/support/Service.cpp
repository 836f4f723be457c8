#include "tools/support/Service.h"

#include <log/log.h>

#include "tools/support/ModuleFile.h"

namespace earshot {
namespace tool {

namespace {

constexpr char kLogTag[] = "earshot";

}  // namespace

bool makeService(const std::string& moduleDir, BoundService* bound, std::string* error) {
    bound->service = new SoundTriggerHalImpl();
    bound->moduleFile = boundModuleFile();
    if (bound->moduleFile.empty()) {
        __android_log_print(ANDROID_LOG_INFO, kLogTag, "no device module found");
        return true;
    }
    __android_log_print(ANDROID_LOG_INFO, kLogTag, "device module %s", bound->moduleFile.c_str());
    if (!moduleDir.empty() && !isInFolder(bound->moduleFile, moduleDir)) {
        *error = "the device module bound is " + bound->moduleFile + ", not one in --module-path " +
                 moduleDir;
        return false;
    }
    return true;
}

int32_t loadModel(SoundTriggerHalImpl& service, const ModelRequest& request,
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
