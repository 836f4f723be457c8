// Legacy device events into the versioned events of the callback interface. The opaque data
// is never copied: the versioned event refers to the device's bytes for as long as the
// device's callback runs.
#include <SoundTriggerHalImpl.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "LegacyModelType.h"

namespace android {
namespace hardware {
namespace soundtrigger {
namespace V2_0 {
namespace implementation {

using ::android::hardware::audio::common::V2_0::AudioChannelMask;
using ::android::hardware::audio::common::V2_0::AudioFormat;

namespace {

// Points data at the event's opaque data in place: data_size bytes, data_offset bytes after the
// event's start. setToExternal first releases whatever storage the vector owned; the vector
// then owns nothing, so destroying the event leaves the device's bytes alone. The vector's
// element type is not const, but nothing writes through it: the service client receives the
// event as const.
template <typename HalEvent>
void referToEventData(hidl_vec<uint8_t>* data, const HalEvent* halEvent) {
    auto* start = const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(halEvent));
    data->setToExternal(start + halEvent->data_offset, halEvent->data_size);
}

// The slots to convert of a legacy array of capacity slots whose filled count the device
// reports. A device that overstates the count must not make the conversion read past the
// record, so the count is bounded by the capacity.
size_t slotsToConvert(uint32_t reportedCount, size_t capacity) {
    return std::min<size_t>(reportedCount, capacity);
}

}  // namespace

void SoundTriggerHalImpl::convertSoundModelEventFromHal(
    ISoundTriggerHwCallback::ModelEvent* event, const struct sound_trigger_model_event* halEvent) {
    event->status = static_cast<ISoundTriggerHwCallback::SoundModelStatus>(
        static_cast<uint32_t>(halEvent->status));
    referToEventData(&event->data, halEvent);
}

// model and the offload part of audioConfig are left as the target holds them: the client
// writes its own model id, and the legacy offload fields have no versioned counterpart here.
void SoundTriggerHalImpl::convertRecognitionEventFromHal(
    ISoundTriggerHwCallback::RecognitionEvent* event,
    const struct sound_trigger_recognition_event* halEvent) {
    event->status = static_cast<ISoundTriggerHwCallback::RecognitionStatus>(
        static_cast<uint32_t>(halEvent->status));
    event->type = static_cast<SoundModelType>(readLegacyModelType(&halEvent->type));
    event->captureAvailable = halEvent->capture_available;
    event->captureSession = halEvent->capture_session;
    event->captureDelayMs = halEvent->capture_delay_ms;
    event->capturePreambleMs = halEvent->capture_preamble_ms;
    event->triggerInData = halEvent->trigger_in_data;
    event->audioConfig.sampleRateHz = halEvent->audio_config.sample_rate;
    event->audioConfig.channelMask =
        static_cast<AudioChannelMask>(halEvent->audio_config.channel_mask);
    event->audioConfig.format = static_cast<AudioFormat>(halEvent->audio_config.format);
    referToEventData(&event->data, halEvent);
}

void SoundTriggerHalImpl::convertPhaseRecognitionEventFromHal(
    ISoundTriggerHwCallback::PhraseRecognitionEvent* event,
    const struct sound_trigger_phrase_recognition_event* halEvent) {
    const size_t numPhrases = slotsToConvert(halEvent->num_phrases, SOUND_TRIGGER_MAX_PHRASES);
    event->phraseExtras.resize(numPhrases);
    for (size_t i = 0; i < numPhrases; ++i) {
        convertPhraseRecognitionExtraFromHal(&event->phraseExtras[i], &halEvent->phrase_extras[i]);
    }
    // common stands at the start of the phrase event, so its data offset counts from there.
    convertRecognitionEventFromHal(&event->common, &halEvent->common);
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
