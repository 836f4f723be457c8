// Whether a load request can be handed to the device at all; the 2.0 and the later revisions'
// loads judge requests alike. Any thread.
#ifndef EARSHOT_CORE_LOAD_REQUEST_H
#define EARSHOT_CORE_LOAD_REQUEST_H

#include <android/hardware/soundtrigger/2.0/ISoundTriggerHw.h>
#include <android/hardware/soundtrigger/2.0/types.h>
#include <utils/RefBase.h>

namespace android {
namespace hardware {
namespace soundtrigger {
namespace V2_0 {
namespace implementation {

// A request without a callback interface would leave the model's events nowhere to go. A plain
// request of the key-phrase type carries no phrase list, which the key-phrase conversion would
// read past the request.
inline bool isLoadableRequest(const ISoundTriggerHw::SoundModel& soundModel, bool hasCallback,
                              bool hasPhraseList) {
    if (!hasCallback) return false;
    return hasPhraseList || soundModel.type != SoundModelType::KEYPHRASE;
}

}  // namespace implementation
}  // namespace V2_0
}  // namespace soundtrigger
}  // namespace hardware
}  // namespace android

#endif  // EARSHOT_CORE_LOAD_REQUEST_H
