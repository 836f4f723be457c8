// The events a client fills for its service client: constructed over storage full of garbage,
// as a delivery's uninitialised local is, every field comes out as the conversion gives it or,
// where the legacy event has no source for it, as zero.
#include <cstddef>
#include <cstdint>
#include <new>

#include <gtest/gtest.h>

#include "LegacyEvent.h"
#include "RecognitionEvents.h"
#include "events/DeliveredEvents.h"

namespace earshot {
namespace testing {
namespace {

using ::android::hardware::soundtrigger::V2_0::ISoundTriggerHwCallback;
using ::android::hardware::soundtrigger::V2_0::SoundModelHandle;
using ::android::hardware::soundtrigger::V2_0::implementation::fillModelEvent;
using ::android::hardware::soundtrigger::V2_0::implementation::fillPhraseRecognitionEvent;
using ::android::hardware::soundtrigger::V2_0::implementation::fillRecognitionEvent;
using RecognitionEvent = ISoundTriggerHwCallback::RecognitionEvent;
using PhraseRecognitionEvent = ISoundTriggerHwCallback::PhraseRecognitionEvent;
using ModelEvent = ISoundTriggerHwCallback::ModelEvent;

constexpr SoundModelHandle kModelId = 41;
constexpr uint8_t kGarbage = 0xAA;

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

TEST(DeliveredEventsTest, RecognitionEventOverGarbageHasEveryFieldSet) {
    fake::LegacyEvent<sound_trigger_recognition_event> legacy(
        legacyRecognition(SOUND_MODEL_TYPE_GENERIC).common, kRecognitionData);
    DirtyEvent<RecognitionEvent> event;

    fillRecognitionEvent(event.get(), legacy.get(), kModelId);

    EXPECT_EQ(*event.get(), expectedRecognition(SOUND_MODEL_TYPE_GENERIC, kModelId));
    EXPECT_EQ(event.get()->data.data(), legacy.dataStart());
    EXPECT_FALSE(event.get()->data.ownsBuffer());
}

TEST(DeliveredEventsTest, PhraseRecognitionEventOverGarbageHasEveryFieldSet) {
    fake::LegacyEvent<sound_trigger_phrase_recognition_event> legacy(
        legacyRecognition(SOUND_MODEL_TYPE_KEYPHRASE), kRecognitionData);
    DirtyEvent<PhraseRecognitionEvent> event;

    fillPhraseRecognitionEvent(event.get(), legacy.get(), kModelId);

    PhraseRecognitionEvent expected{};
    expected.common = expectedRecognition(SOUND_MODEL_TYPE_KEYPHRASE, kModelId);
    expected.phraseExtras = expectedPhraseExtras();
    EXPECT_EQ(*event.get(), expected);
    EXPECT_EQ(event.get()->common.data.data(), legacy.dataStart());
}

TEST(DeliveredEventsTest, ModelEventOverGarbageHasEveryFieldSet) {
    sound_trigger_model_event fields{};
    fields.status = 3;
    fields.model = 9;
    fake::LegacyEvent<sound_trigger_model_event> legacy(fields, kRecognitionData);
    DirtyEvent<ModelEvent> event;

    fillModelEvent(event.get(), legacy.get(), kModelId);

    ModelEvent expected{};
    expected.status = static_cast<ISoundTriggerHwCallback::SoundModelStatus>(3);
    expected.model = kModelId;
    expected.data = kRecognitionData;
    EXPECT_EQ(*event.get(), expected);
    EXPECT_EQ(event.get()->data.data(), legacy.dataStart());
}

}  // namespace
}  // namespace testing
}  // namespace earshot
