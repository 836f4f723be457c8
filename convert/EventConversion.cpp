// Legacy device events into the versioned events of the callback interface. The opaque data
// is never copied: the versioned event refers to the device's bytes for as long as the
// device's callback runs.
#include <SoundTriggerHalImpl.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "RecognitionEventConversion.h"

namespace android {
namespace hardware {
namespace soundtrigger {
namespace V2_0 {
namespace implementation {

void SoundTriggerHalImpl::convertSoundModelEventFromHal(
    ISoundTriggerHwCallback::ModelEvent* event, const struct sound_trigger_model_event* halEvent) {
    event->status = static_cast<ISoundTriggerHwCallback::SoundModelStatus>(
        static_cast<uint32_t>(halEvent->status));
    referToEventData(&event->data, halEvent);
}

void SoundTriggerHalImpl::convertRecognitionEventFromHal(
    ISoundTriggerHwCallback::RecognitionEvent* event,
    const struct sound_trigger_recognition_event* halEvent) {
    convertRecognitionEventFromHalInline(event, halEvent);
}

void SoundTriggerHalImpl::convertPhaseRecognitionEventFromHal(
    ISoundTriggerHwCallback::PhraseRecognitionEvent* event,
    const struct sound_trigger_phrase_recognition_event* halEvent) {
    convertPhraseExtrasFromHal(&event->phraseExtras, halEvent);
    // common stands at the start of the phrase event, so its data offset counts from there.
    convertRecognitionEventFromHalInline(&event->common, &halEvent->common);
}

void SoundTriggerHalImpl::convertPhraseRecognitionExtraFromHal(
    PhraseRecognitionExtra* extra, const struct sound_trigger_phrase_recognition_extra* halExtra) {
    extra->id = halExtra->id;
    extra->recognitionModes = halExtra->recognition_modes;
    extra->confidenceLevel = halExtra->confidence_level;

    const size_t numLevels = slotsToConvert(halExtra->num_levels, SOUND_TRIGGER_MAX_USERS);
    extra->levels.resize(numLevels);
    for (size_t i = 0; i < numLevels; ++i) {
        extra->levels[i].userId = halExtra->levels[i].user_id;
        extra->levels[i].levelPercent = halExtra->levels[i].level;
    }
}

}  // namespace implementation
}  // namespace V2_0
}  // namespace soundtrigger
}  // namespace hardware
}  // namespace android
