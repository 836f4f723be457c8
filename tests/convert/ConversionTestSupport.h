// Shared helpers of the conversion tests: a service object to call the member conversions on,
// legacy blocks freed automatically, UUIDs with a distinct value in every field, and access to
// the legacy model type fields as the integers they hold.
#ifndef EARSHOT_TESTS_CONVERT_CONVERSION_TEST_SUPPORT_H
#define EARSHOT_TESTS_CONVERT_CONVERSION_TEST_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <SoundTriggerHalImpl.h>
#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#define EARSHOT_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define EARSHOT_TEST_ASAN 1
#endif
#endif

namespace earshot_test {

using ::android::sp;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::audio::common::V2_0::AudioChannelMask;
using ::android::hardware::audio::common::V2_0::AudioFormat;
using ::android::hardware::audio::common::V2_0::Uuid;
using ::android::hardware::soundtrigger::V2_0::ConfidenceLevel;
using ::android::hardware::soundtrigger::V2_0::ISoundTriggerHw;
using ::android::hardware::soundtrigger::V2_0::ISoundTriggerHwCallback;
using ::android::hardware::soundtrigger::V2_0::PhraseRecognitionExtra;
using ::android::hardware::soundtrigger::V2_0::SoundModelType;
using ::android::hardware::soundtrigger::V2_0::implementation::SoundTriggerHalImpl;

// A service object bound to no device; the conversions use none of its state. Its binding
// searches an empty module folder, and the error it logs is kept out of the test output.
sp<SoundTriggerHalImpl> makeUnboundImpl();

struct FreeDeleter {
    void operator()(void* block) const { free(block); }
};
template <typename Record>
using Block = std::unique_ptr<Record, FreeDeleter>;

// A UUID whose fields all differ from each other and from those of another seed (below 16).
Uuid makeUuid(uint32_t seed);
// The legacy UUID that makeUuid(seed) must become, written out by hand.
audio_uuid_t makeHalUuid(uint32_t seed);

// n bytes that differ from their neighbours and from the bytes of another seed.
hidl_vec<uint8_t> makeBytes(size_t n, uint8_t seed);

// A string of n characters that differ from their neighbours, so a shifted cut shows.
std::string makeText(size_t n);

// The legacy model type fields hold any 32-bit number; these move it without loading it as
// the C enum, whose enumerators span only -1 to 1.
int32_t legacyType(const sound_trigger_sound_model_type_t& field);
void setLegacyType(sound_trigger_sound_model_type_t* field, int32_t value);

// Checks that block holds at least recordSize + data.size() bytes (exactly that many under
// AddressSanitizer, whose allocator reports the size asked for) and that the data bytes sit
// right after the record.
void expectBlockData(const void* block, size_t recordSize, const hidl_vec<uint8_t>& data);

// The text in a fixed field, which must hold a terminator.
std::string fieldText(const char* field, size_t fieldSize);

// Names each case of a parameterised test by the case's name member.
struct CaseName {
    template <typename Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& testInfo) const {
        return testInfo.param.name;
    }
};

}  // namespace earshot_test

#endif  // EARSHOT_TESTS_CONVERT_CONVERSION_TEST_SUPPORT_H
