// Delivery of a model's device events to the service client that loaded it.
#include <SoundTriggerHalImpl.h>

#include "../convert/LegacyModelType.h"
#include "DeliveredEvents.h"

namespace android {
namespace hardware {
namespace soundtrigger {
namespace V2_0 {
namespace implementation {

// The converted events refer to the device's data in place and live only for this call. They
// are default-initialised, not value-initialised: the fills write every field, so zeroing the
// whole event first would only write most of it twice. The service client's results are not
// examined: a failed delivery changes nothing for the next.
void SoundTriggerHalImpl::SoundModelClient_2_0::recognitionCallback(
    struct sound_trigger_recognition_event* halEvent) {
    const SoundModelHandle model = static_cast<SoundModelHandle>(mId);
    if (readLegacyModelType(&halEvent->type) == SOUND_MODEL_TYPE_KEYPHRASE) {
        // A key-phrase event is the common part at the start of a phrase recognition event.
        ISoundTriggerHwCallback::PhraseRecognitionEvent event;
        fillPhraseRecognitionEvent(
            &event,
            reinterpret_cast<const struct sound_trigger_phrase_recognition_event*>(halEvent),
            model);
        mCallback->phraseRecognitionCallback(event, mCookie);
        return;
    }
    ISoundTriggerHwCallback::RecognitionEvent event;
    fillRecognitionEvent(&event, halEvent, model);
    mCallback->recognitionCallback(event, mCookie);
}

void SoundTriggerHalImpl::SoundModelClient_2_0::soundModelCallback(
    struct sound_trigger_model_event* halEvent) {
    ISoundTriggerHwCallback::ModelEvent event;
    fillModelEvent(&event, halEvent, static_cast<SoundModelHandle>(mId));
    mCallback->soundModelCallback(event, mCookie);
}

}  // namespace implementation
}  // namespace V2_0
}  // namespace soundtrigger
}  // namespace hardware
}  // namespace android
