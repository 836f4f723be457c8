/*
 * Provides a filled legacy recognition event and, built separately, the versioned event and phrase
 * extras a client should receive for it. The two sides share no code and repeat the same numbers,
 * so a value changed on one side has to be changed on the other. The data bytes are not part of
 * the legacy fields: a test attaches kRecognitionData when it delivers the event, while
 * expectedRecognition already includes it.
 */
#include "RecognitionEvents.h"

#include "LegacyEvent.h"

namespace earshot {
namespace testing {

using ::android::hardware::hidl_vec;
using ::android::hardware::audio::common::V2_0::AudioChannelMask;
using ::android::hardware::audio::common::V2_0::AudioFormat;
using ::android::hardware::soundtrigger::V2_0::ISoundTriggerHwCallback;
using ::android::hardware::soundtrigger::V2_0::PhraseRecognitionExtra;
using ::android::hardware::soundtrigger::V2_0::SoundModelHandle;
using ::android::hardware::soundtrigger::V2_0::SoundModelType;

const std::vector<uint8_t> kRecognitionData = {0x11, 0x22, 0x33};

sound_trigger_phrase_recognition_event legacyRecognition(int32_t type) {
    sound_trigger_phrase_recognition_event fields{};
    fields.common.status = 5;  // not a status the interface names
    fake::setRawType(&fields.common, type);
    // Differs from the id passed to expectedRecognition, so a service that forwarded the device's
    // model number would be noticed.
    fields.common.model = 1234;
    fields.common.capture_available = true;
    fields.common.capture_session = 17;
    fields.common.capture_delay_ms = 250;
    fields.common.capture_preamble_ms = 500;
    fields.common.trigger_in_data = true;
    fields.common.audio_config.sample_rate = 16000;
    fields.common.audio_config.channel_mask = AUDIO_CHANNEL_IN_MONO;
    fields.common.audio_config.format = AUDIO_FORMAT_PCM_16_BIT;
    // This rate differs from the 16000 above, so taking the sample rate from the offload part
    // would show.
    fields.common.audio_config.offload_info.sample_rate = 44100;
    fields.common.audio_config.offload_info.bit_rate = 128000;
    fields.common.audio_config.frame_count = 999;
    fields.num_phrases = 2;
    for (uint32_t i = 0; i < 2; ++i) {
        sound_trigger_phrase_recognition_extra& extra = fields.phrase_extras[i];
        extra.id = 10 + i;
        extra.recognition_modes =
            RECOGNITION_MODE_VOICE_TRIGGER | RECOGNITION_MODE_USER_IDENTIFICATION;
        extra.confidence_level = 60 + i;
        extra.num_levels = i + 1;
        // Phrase 0 gets one level, user 100 at 70; phrase 1 gets two, user 200 at 70 and user 201
        // at 71. The counts match num_levels, so leftover or missing levels are visible.
        for (uint32_t j = 0; j <= i; ++j) {
            extra.levels[j].user_id = 100 * (i + 1) + j;
            extra.levels[j].level = 70 + j;
        }
    }
    return fields;
}

ISoundTriggerHwCallback::RecognitionEvent expectedRecognition(int32_t type, SoundModelHandle id) {
    ISoundTriggerHwCallback::RecognitionEvent event{};
    // The cast keeps the number 5 although no enumerator has it: unknown statuses must arrive as
    // they are.
    event.status = static_cast<ISoundTriggerHwCallback::RecognitionStatus>(5);
    event.type = static_cast<SoundModelType>(type);
    event.model = id;
    event.captureAvailable = true;
    event.captureSession = 17;
    event.captureDelayMs = 250;
    event.capturePreambleMs = 500;
    event.triggerInData = true;
    event.audioConfig.sampleRateHz = 16000;
    event.audioConfig.channelMask = AudioChannelMask::IN_MONO;
    event.audioConfig.format = AudioFormat::PCM_16_BIT;
    event.data = kRecognitionData;
    return event;
}

hidl_vec<PhraseRecognitionExtra> expectedPhraseExtras() {
    hidl_vec<PhraseRecognitionExtra> extras(2);
    for (uint32_t i = 0; i < 2; ++i) {
        PhraseRecognitionExtra& extra = extras[i];
        extra.id = 10 + i;
        // Voice trigger is 1 and user identification is 2, so the combined modes arrive as 3.
        extra.recognitionModes = 3;
        extra.confidenceLevel = 60 + i;
        extra.levels.resize(i + 1);
        for (uint32_t j = 0; j <= i; ++j) {
            extra.levels[j].userId = 100 * (i + 1) + j;
            extra.levels[j].levelPercent = 70 + j;
        }
    }
    return extras;
}

}  // namespace testing
}  // namespace earshot
