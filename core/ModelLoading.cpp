// Loading generic and key-phrase sound models.
#include <SoundTriggerHalImpl.h>

#include <cerrno>
#include <cstdlib>

#include "LoadRequest.h"
#include "ResultCallback.h"

namespace android {
namespace hardware {
namespace soundtrigger {
namespace V2_0 {
namespace implementation {

Return<void> SoundTriggerHalImpl::loadSoundModel(const ISoundTriggerHw::SoundModel& soundModel,
                                                 const sp<ISoundTriggerHwCallback>& callback,
                                                 ISoundTriggerHwCallback::CallbackCookie cookie,
                                                 ISoundTriggerHw::loadSoundModel_cb _hidl_cb) {
    loadModel(soundModel, /*hasPhraseList=*/false, callback, cookie, _hidl_cb);
    return Void();
}

// The conversion reaches the phrase list through the common part, which stands first.
Return<void> SoundTriggerHalImpl::loadPhraseSoundModel(
    const ISoundTriggerHw::PhraseSoundModel& soundModel,
    const sp<ISoundTriggerHwCallback>& callback, ISoundTriggerHwCallback::CallbackCookie cookie,
    ISoundTriggerHw::loadPhraseSoundModel_cb _hidl_cb) {
    loadModel(soundModel.common, /*hasPhraseList=*/true, callback, cookie, _hidl_cb);
    return Void();
}

// Every request takes an id, whatever becomes of it. An unbound object answers -19 before a
// request is judged, as all its operations do.
void SoundTriggerHalImpl::loadModel(const ISoundTriggerHw::SoundModel& soundModel,
                                    bool hasPhraseList, const sp<ISoundTriggerHwCallback>& callback,
                                    ISoundTriggerHwCallback::CallbackCookie cookie,
                                    const ISoundTriggerHw::loadSoundModel_cb& _hidl_cb) {
    sp<SoundModelClient> client = new SoundModelClient_2_0(nextUniqueModelId(), cookie, callback);
    int32_t status;
    if (mHwDevice == nullptr) {
        status = -ENODEV;
    } else if (!isLoadableRequest(soundModel, callback != nullptr, hasPhraseList)) {
        status = -EINVAL;
    } else {
        status = doLoadSoundModel(soundModel, client);
    }
    invokeResultCallback(_hidl_cb, status, static_cast<SoundModelHandle>(client->mId));
}

int SoundTriggerHalImpl::doLoadSoundModel(const ISoundTriggerHw::SoundModel& soundModel,
                                          sp<SoundModelClient> client) {
    if (mHwDevice == nullptr) return -ENODEV;

    struct sound_trigger_sound_model* halSoundModel = convertSoundModelToHal(&soundModel);
    if (halSoundModel == nullptr) return -EINVAL;

    sound_model_handle_t halHandle = 0;
    const int ret = mHwDevice->load_sound_model(mHwDevice, halSoundModel, soundModelCallback,
                                                client.get(), &halHandle);
    free(halSoundModel);
    if (ret != 0) return ret;

    // Published before the registry can hand the client out; device threads read it too.
    client->mHalHandle.store(halHandle, std::memory_order_release);
    {
        Mutex::Autolock lock(mLock);
        mClients.add(static_cast<int32_t>(client->mId), client);
    }
    return 0;
}

}  // namespace implementation
}  // namespace V2_0
}  // namespace soundtrigger
}  // namespace hardware
}  // namespace android
