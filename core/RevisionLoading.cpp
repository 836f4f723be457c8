// The later revisions' service's loads: 2.0 loads, and 2.1 loads whose data comes in shared
// memory. Both make tracked clients and load them through the SoundTriggerHalImpl's shared
// load step, so the registry, the conversion and the device call are the 2.0 ones.
#include <SoundTriggerHw.h>

#include <cerrno>

#include "../convert/MappedData.h"
#include "../events/TrackedClients.h"
#include "LoadRequest.h"
#include "ResultCallback.h"
#include "RevisionSupport.h"
#include "SoundTriggerHalImplAccess.h"

namespace android {
namespace hardware {
namespace soundtrigger {
namespace V2_3 {
namespace implementation {

namespace {

// The checks of the 2.0 load, in its order, then the memory's; dataOk says whether a 2.1
// request's memory could be read. A key-phrase soundModel must be the common part of a
// PhraseSoundModel when hasPhraseList.
int32_t loadClient(SoundTriggerHalImpl& impl, const V2_0::ISoundTriggerHw::SoundModel& soundModel,
                   bool hasPhraseList, bool hasCallback, bool dataOk,
                   const sp<TrackedClient>& client) {
    if (SoundTriggerHalImplAccess::device(impl) == nullptr) return -ENODEV;
    if (!isLoadableRequest(soundModel, hasCallback, hasPhraseList)) return -EINVAL;
    if (!dataOk) return -EINVAL;
    return impl.doLoadSoundModel(soundModel, client);
}

}  // namespace

Return<void> SoundTriggerHw::loadSoundModel(const V2_0::ISoundTriggerHw::SoundModel& soundModel,
                                            const sp<V2_0::ISoundTriggerHwCallback>& callback,
                                            V2_0::ISoundTriggerHwCallback::CallbackCookie cookie,
                                            loadSoundModel_cb _hidl_cb) {
    sp<TrackedClient> client =
        new TrackedClient_2_0(mImpl->nextUniqueModelId(), cookie, soundModel.type, callback);
    const int32_t status = loadClient(*mImpl, soundModel, /*hasPhraseList=*/false,
                                      callback != nullptr, /*dataOk=*/true, client);
    invokeResultCallback(_hidl_cb, status, static_cast<SoundModelHandle>(client->mId));
    return Void();
}

Return<void> SoundTriggerHw::loadPhraseSoundModel(
    const V2_0::ISoundTriggerHw::PhraseSoundModel& soundModel,
    const sp<V2_0::ISoundTriggerHwCallback>& callback,
    V2_0::ISoundTriggerHwCallback::CallbackCookie cookie, loadPhraseSoundModel_cb _hidl_cb) {
    sp<TrackedClient> client =
        new TrackedClient_2_0(mImpl->nextUniqueModelId(), cookie, soundModel.common.type, callback);
    const int32_t status = loadClient(*mImpl, soundModel.common, /*hasPhraseList=*/true,
                                      callback != nullptr, /*dataOk=*/true, client);
    invokeResultCallback(_hidl_cb, status, static_cast<SoundModelHandle>(client->mId));
    return Void();
}

Return<void> SoundTriggerHw::loadSoundModel_2_1(const V2_1::ISoundTriggerHw::SoundModel& soundModel,
                                                const sp<V2_1::ISoundTriggerHwCallback>& callback,
                                                int32_t cookie, loadSoundModel_2_1_cb _hidl_cb) {
    sp<TrackedClient> client = new SoundModelClient_2_1(mImpl->nextUniqueModelId(), cookie,
                                                        soundModel.header.type, callback);
    const MappedData data(soundModel.data);
    const V2_0::ISoundTriggerHw::SoundModel plain =
        plainSoundModel(soundModel.header, data.bytes());
    const int32_t status =
        loadClient(*mImpl, plain, /*hasPhraseList=*/false, callback != nullptr, data.ok(), client);
    invokeResultCallback(_hidl_cb, status, static_cast<SoundModelHandle>(client->mId));
    return Void();
}

// The conversion reaches the phrase list through the common part, so the 2.0 request is a whole
// PhraseSoundModel, its phrases referred to in place.
Return<void> SoundTriggerHw::loadPhraseSoundModel_2_1(
    const V2_1::ISoundTriggerHw::PhraseSoundModel& soundModel,
    const sp<V2_1::ISoundTriggerHwCallback>& callback, int32_t cookie,
    loadPhraseSoundModel_2_1_cb _hidl_cb) {
    sp<TrackedClient> client = new SoundModelClient_2_1(mImpl->nextUniqueModelId(), cookie,
                                                        soundModel.common.header.type, callback);
    const MappedData data(soundModel.common.data);
    V2_0::ISoundTriggerHw::PhraseSoundModel plain;
    plain.common = plainSoundModel(soundModel.common.header, data.bytes());
    plain.phrases = referTo(soundModel.phrases);
    const int32_t status = loadClient(*mImpl, plain.common, /*hasPhraseList=*/true,
                                      callback != nullptr, data.ok(), client);
    invokeResultCallback(_hidl_cb, status, static_cast<SoundModelHandle>(client->mId));
    return Void();
}

}  // namespace implementation
}  // namespace V2_3
}  // namespace soundtrigger
}  // namespace hardware
}  // namespace android
