// The body of the recognition event conversion, inline: a model client runs it on every
// recognition it delivers, and SoundTriggerHalImpl::convertRecognitionEventFromHal, being
// exported, is reached only through the PLT even from inside the library. Both are this one
// function. The phrase extras' conversion is shared here too, by the 2.0 and 2.1 phrase events.
// Any thread; it touches only the records.
#ifndef EARSHOT_CONVERT_RECOGNITION_EVENT_CONVERSION_H
#define EARSHOT_CONVERT_RECOGNITION_EVENT_CONVERSION_H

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

// Points data at the event's opaque data in place: data_size bytes, data_offset bytes after the
// event's start. setToExternal first releases whatever storage the vector owned; the vector
// then owns nothing, so destroying the event leaves the device's bytes alone. The vector's
// element type is not const, but nothing writes through it: the service client receives the
// event as const.
template <typename HalEvent>
inline void referToEventData(hidl_vec<uint8_t>* data, const HalEvent* halEvent) {
    auto* start = const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(halEvent));
    data->setToExternal(start + halEvent->data_offset, halEvent->data_size);
}

// The slots to convert of a legacy array of capacity slots whose filled count the device
// reports. A device that overstates the count must not make the conversion read past the
// record, so the count is bounded by the capacity.
inline size_t slotsToConvert(uint32_t reportedCount, size_t capacity) {
    return std::min<size_t>(reportedCount, capacity);
}

// The phrase extras of a key-phrase event, for the 2.0 and the 2.1 phrase events alike.
inline void convertPhraseExtrasFromHal(
    hidl_vec<PhraseRecognitionExtra>* extras,
    const struct sound_trigger_phrase_recognition_event* halEvent) {
    const size_t numPhrases = slotsToConvert(halEvent->num_phrases, SOUND_TRIGGER_MAX_PHRASES);
    extras->resize(numPhrases);
    for (size_t i = 0; i < numPhrases; ++i) {
        SoundTriggerHalImpl::convertPhraseRecognitionExtraFromHal(&(*extras)[i],
                                                                  &halEvent->phrase_extras[i]);
    }
}

// model and the offload part of audioConfig are left as the target holds them: the client
// writes its own model id, and the legacy offload fields have no versioned counterpart here.
inline void convertRecognitionEventFromHalInline(
    ISoundTriggerHwCallback::RecognitionEvent* event,
    const struct sound_trigger_recognition_event* halEvent) {
    using ::android::hardware::audio::common::V2_0::AudioChannelMask;
    using ::android::hardware::audio::common::V2_0::AudioFormat;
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

}  // namespace implementation
}  // namespace V2_0
}  // namespace soundtrigger
}  // namespace hardware
}  // namespace android

#endif  // EARSHOT_CONVERT_RECOGNITION_EVENT_CONVERSION_H
