// A legacy recognition event with every field set, and what the service client must receive of
// it, for the tests of event delivery.
#ifndef EARSHOT_TESTS_CORE_RECOGNITION_EVENTS_H
#define EARSHOT_TESTS_CORE_RECOGNITION_EVENTS_H

#include <cstdint>
#include <vector>

#include <SoundTriggerHalImpl.h>

namespace earshot {
namespace testing {

// The data bytes that go with legacyRecognition.
extern const std::vector<uint8_t> kRecognitionData;

// A key-phrase shaped event of the given type (its common part serves as a plain recognition
// event) whose model is not any device's handle, with two phrase extras of one and two levels,
// and the offload part of its audio configuration set: none of that has a versioned target.
sound_trigger_phrase_recognition_event legacyRecognition(int32_t type);

// What the service client must see of legacyRecognition's common part, with kRecognitionData,
// delivered for the model id given: every field without a legacy source is zero.
::android::hardware::soundtrigger::V2_0::ISoundTriggerHwCallback::RecognitionEvent
expectedRecognition(int32_t type, ::android::hardware::soundtrigger::V2_0::SoundModelHandle id);

// What the service client must see of legacyRecognition's phrase extras.
::android::hardware::hidl_vec<::android::hardware::soundtrigger::V2_0::PhraseRecognitionExtra>
expectedPhraseExtras();

}  // namespace testing
}  // namespace earshot

#endif  // EARSHOT_TESTS_CORE_RECOGNITION_EVENTS_H
