/*
 * Creates the service object and hides the difference between its two load calls, which return
 * their results through a callback.
 */
#include "Service.h"

namespace earshot {
namespace tool {

::android::sp<SoundTriggerHalImpl> makeService() {
    return ::android::sp<SoundTriggerHalImpl>(new SoundTriggerHalImpl());
}

int32_t loadModel(SoundTriggerHalImpl& service, const ModelRequest& request,
                  const ::android::sp<ISoundTriggerHwCallback>& callback, int32_t cookie,
                  int32_t* handle) {
    // Stays -1 if the service never calls onLoaded; *handle is then left unchanged.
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
