// The events a client fills for its service client: constructed over storage full of garbage,
// as a delivery's uninitialised local is, every field comes out as the conversion gives it or,
// where the legacy event has no source for it, as zero.
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include <gtest/gtest.h>

#include "LegacyEvent.h"
#include "events/DeliveredEvents.h"

namespace earshot {
namespace testing {
namespace {

using ::android::hardware::audio::common::V2_0::AudioChannelMask;
using ::android::hardware::audio::common::V2_0::AudioFormat;
using ::android::hardware::soundtrigger::V2_0::ISoundTriggerHwCallback;
using ::android::hardware::soundtrigger::V2_0::PhraseRecognitionExtra;
using ::android::hardware::soundtrigger::V2_0::SoundModelHandle;
using ::android::hardware::soundtrigger::V2_0::SoundModelType;
using ::android::hardware::soundtrigger::V2_0::implementation::fillModelEvent;
using ::android::hardware::soundtrigger::V2_0::implementation::fillPhraseRecognitionEvent;
using ::android::hardware::soundtrigger::V2_0::implementation::fillRecognitionEvent;
using RecognitionEvent = ISoundTriggerHwCallback::RecognitionEvent;
using PhraseRecognitionEvent = ISoundTriggerHwCallback::PhraseRecognitionEvent;
using ModelEvent = ISoundTriggerHwCallback::ModelEvent;

constexpr SoundModelHandle kModelId = 41;
constexpr uint8_t kGarbage = 0xAA;
const std::vector<uint8_t> kData = {0x11, 0x22, 0x33, 0x44};

// An Event default-initialised over bytes that all hold kGarbage, destroyed with the holder. The
// bytes are written through a volatile pointer so that the compiler cannot drop the writes as
// dead once the event's lifetime begins.
template <typename Event>
class DirtyEvent {
  public:
    DirtyEvent() {
        volatile unsigned char* bytes = mStorage;
        for (size_t i = 0; i < sizeof(mStorage); ++i) bytes[i] = kGarbage;
        mEvent = new (mStorage) Event;
    }
    ~DirtyEvent() { mEvent->~Event(); }
    DirtyEvent(const DirtyEvent&) = delete;
    DirtyEvent& operator=(const DirtyEvent&) = delete;

    Event* get() { return mEvent; }

  private:
    alignas(Event) unsigned char mStorage[sizeof(Event)];
    Event* mEvent;
};

// A legacy recognition event with every field the conversion reads set, and the offload part of
// its audio configuration set too: none of that may reach the versioned event.
sound_trigger_phrase_recognition_event legacyPhraseRecognition(int32_t type) {
    sound_trigger_phrase_recognition_event fields{};
    fields.common.status = 2;
    fake::setRawType(&fields.common, type);
    fields.common.model = 9;
    fields.common.capture_available = true;
    fields.common.capture_session = 5;
    fields.common.capture_delay_ms = 120;
    fields.common.capture_preamble_ms = 300;
    fields.common.trigger_in_data = true;
    fields.common.audio_config.sample_rate = 16000;
    fields.common.audio_config.channel_mask = 0x10;
    fields.common.audio_config.format = 0x1;
    fields.common.audio_config.offload_info.sample_rate = 44100;
    fields.common.audio_config.offload_info.bit_rate = 128000;
    fields.common.audio_config.frame_count = 999;
    fields.num_phrases = 2;
    for (uint32_t i = 0; i < fields.num_phrases; ++i) {
        fields.phrase_extras[i].id = 7 + i;
        fields.phrase_extras[i].recognition_modes = RECOGNITION_MODE_VOICE_TRIGGER;
        fields.phrase_extras[i].confidence_level = 80 + i;
        fields.phrase_extras[i].num_levels = 1;
        fields.phrase_extras[i].levels[0].user_id = 3 + i;
        fields.phrase_extras[i].levels[0].level = 90 - i;
    }
    return fields;
}

// What the service client must receive of legacyPhraseRecognition's common part: every field
// without a legacy source is zero.
RecognitionEvent expectedRecognition(int32_t type) {
    RecognitionEvent event{};
    event.status = static_cast<ISoundTriggerHwCallback::RecognitionStatus>(2);
    event.type = static_cast<SoundModelType>(type);
    event.model = kModelId;
    event.captureAvailable = true;
    event.captureSession = 5;
    event.captureDelayMs = 120;
    event.capturePreambleMs = 300;
    event.triggerInData = true;
    event.audioConfig.sampleRateHz = 16000;
    event.audioConfig.channelMask = static_cast<AudioChannelMask>(0x10);
    event.audioConfig.format = static_cast<AudioFormat>(0x1);
    event.data = kData;
    return event;
}

TEST(DeliveredEventsTest, RecognitionEventOverGarbageHasEveryFieldSet) {
    fake::LegacyEvent<sound_trigger_recognition_event> legacy(
        legacyPhraseRecognition(SOUND_MODEL_TYPE_GENERIC).common, kData);
    DirtyEvent<RecognitionEvent> event;

    fillRecognitionEvent(event.get(), legacy.get(), kModelId);

    EXPECT_EQ(*event.get(), expectedRecognition(SOUND_MODEL_TYPE_GENERIC));
    EXPECT_EQ(event.get()->data.data(), legacy.dataStart());
    EXPECT_FALSE(event.get()->data.ownsBuffer());
}

TEST(DeliveredEventsTest, PhraseRecognitionEventOverGarbageHasEveryFieldSet) {
    fake::LegacyEvent<sound_trigger_phrase_recognition_event> legacy(
        legacyPhraseRecognition(SOUND_MODEL_TYPE_KEYPHRASE), kData);
    DirtyEvent<PhraseRecognitionEvent> event;

    fillPhraseRecognitionEvent(event.get(), legacy.get(), kModelId);

    PhraseRecognitionEvent expected{};
    expected.common = expectedRecognition(SOUND_MODEL_TYPE_KEYPHRASE);
    expected.phraseExtras.resize(2);
    for (uint32_t i = 0; i < 2; ++i) {
        PhraseRecognitionExtra& extra = expected.phraseExtras[i];
        extra.id = 7 + i;
        extra.recognitionModes = RECOGNITION_MODE_VOICE_TRIGGER;
        extra.confidenceLevel = 80 + i;
        extra.levels.resize(1);
        extra.levels[0].userId = 3 + i;
        extra.levels[0].levelPercent = 90 - i;
    }
    EXPECT_EQ(*event.get(), expected);
    EXPECT_EQ(event.get()->common.data.data(), legacy.dataStart());
}

TEST(DeliveredEventsTest, ModelEventOverGarbageHasEveryFieldSet) {
    sound_trigger_model_event fields{};
    fields.status = 3;
    fields.model = 9;
    fake::LegacyEvent<sound_trigger_model_event> legacy(fields, kData);
    DirtyEvent<ModelEvent> event;

    fillModelEvent(event.get(), legacy.get(), kModelId);

    ModelEvent expected{};
    expected.status = static_cast<ISoundTriggerHwCallback::SoundModelStatus>(3);
    expected.model = kModelId;
    expected.data = kData;
    EXPECT_EQ(*event.get(), expected);
    EXPECT_EQ(event.get()->data.data(), legacy.dataStart());
}

}  // namespace
}  // namespace testing
}  // namespace earshot
