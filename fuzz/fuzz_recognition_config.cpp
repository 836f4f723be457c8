// Turns arbitrary bytes into a recognition configuration with any number of phrase extras and
// confidence levels and any amount of data, converts it into a legacy record block and checks
// the block against the request: its size, the copied fields, the extra and level counts cut
// to the legacy capacities, the data bytes right after the record, and that the single-extra
// conversion gives what the configuration conversion put into each slot. The block is then
// extended into the device API 1.3 record, which must carry the same record as its base, the
// capabilities asked for, and the same data right after the whole record.
#include <SoundTriggerHalImpl.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "FuzzSupport.h"
#include "convert/ExtendedConfig.h"

using ::android::hardware::hidl_vec;
using ::android::hardware::audio::common::V2_0::AudioDevice;
using ::android::hardware::soundtrigger::V2_0::ConfidenceLevel;
using ::android::hardware::soundtrigger::V2_0::ISoundTriggerHw;
using ::android::hardware::soundtrigger::V2_0::PhraseRecognitionExtra;
using ::android::hardware::soundtrigger::V2_0::implementation::extendRecognitionConfig;
using ::android::hardware::soundtrigger::V2_0::implementation::SoundTriggerHalImpl;
using earshot_fuzz::blockSizeFits;

namespace {

// More than the legacy capacity, so that cutting is exercised.
constexpr size_t kMaxExtras = 14;
constexpr size_t kMaxLevels = 14;

// The conversions use none of the service object's state; it is never bound to a device.
SoundTriggerHalImpl* converter() {
    static SoundTriggerHalImpl* const impl = new SoundTriggerHalImpl();
    return impl;
}

PhraseRecognitionExtra consumeExtra(FuzzedDataProvider& in) {
    PhraseRecognitionExtra extra;
    extra.id = in.ConsumeIntegral<uint32_t>();
    extra.recognitionModes = in.ConsumeIntegral<uint32_t>();
    extra.confidenceLevel = in.ConsumeIntegral<uint32_t>();
    extra.levels = hidl_vec<ConfidenceLevel>(in.ConsumeIntegralInRange<size_t>(0, kMaxLevels));
    for (auto& level : extra.levels) {
        level.userId = in.ConsumeIntegral<uint32_t>();
        level.levelPercent = in.ConsumeIntegral<uint32_t>();
    }
    return extra;
}

void checkExtra(const sound_trigger_phrase_recognition_extra& hal,
                const PhraseRecognitionExtra& extra) {
    FUZZ_CHECK(hal.id == extra.id);
    FUZZ_CHECK(hal.recognition_modes == extra.recognitionModes);
    FUZZ_CHECK(hal.confidence_level == extra.confidenceLevel);
    const size_t levels = std::min<size_t>(extra.levels.size(), SOUND_TRIGGER_MAX_USERS);
    FUZZ_CHECK(hal.num_levels == levels);
    for (size_t j = 0; j < levels; ++j) {
        FUZZ_CHECK(hal.levels[j].user_id == extra.levels[j].userId);
        FUZZ_CHECK(hal.levels[j].level == extra.levels[j].levelPercent);
    }
}

// The fields of an extra that the conversion writes: the rest carries no meaning.
bool sameWrittenExtra(const sound_trigger_phrase_recognition_extra& a,
                      const sound_trigger_phrase_recognition_extra& b) {
    if (a.id != b.id || a.recognition_modes != b.recognition_modes ||
        a.confidence_level != b.confidence_level || a.num_levels != b.num_levels) {
        return false;
    }
    return std::memcmp(a.levels, b.levels, a.num_levels * sizeof(a.levels[0])) == 0;
}

void checkExtended(const sound_trigger_recognition_config* block, uint32_t audioCapabilities) {
    using Extended = sound_trigger_recognition_config_extended_1_3;
    Extended* extended = extendRecognitionConfig(block, audioCapabilities);
    FUZZ_CHECK(extended != nullptr);
    FUZZ_CHECK(blockSizeFits(extended, sizeof(Extended) + block->data_size));
    FUZZ_CHECK(extended->header.version == SOUND_TRIGGER_DEVICE_API_VERSION_1_3);
    FUZZ_CHECK(extended->header.size == sizeof(Extended));
    FUZZ_CHECK(extended->audio_capabilities == audioCapabilities);
    sound_trigger_recognition_config base = extended->base;
    FUZZ_CHECK(base.data_offset == sizeof(Extended) - offsetof(Extended, base));
    FUZZ_CHECK(base.data_size == block->data_size);
    base.data_offset = block->data_offset;
    FUZZ_CHECK(std::memcmp(&base, block, sizeof(base)) == 0);
    const auto* data =
        reinterpret_cast<const uint8_t*>(&extended->base) + extended->base.data_offset;
    FUZZ_CHECK(block->data_size == 0 ||
               std::memcmp(data, reinterpret_cast<const uint8_t*>(block) + block->data_offset,
                           block->data_size) == 0);
    std::free(extended);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    __android_log_set_logger(earshot_fuzz::quietLogger);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    ISoundTriggerHw::RecognitionConfig config;
    config.captureHandle = in.ConsumeIntegral<int32_t>();
    config.captureDevice = static_cast<AudioDevice>(in.ConsumeIntegral<uint32_t>());
    config.captureRequested = in.ConsumeBool();
    config.phrases =
        hidl_vec<PhraseRecognitionExtra>(in.ConsumeIntegralInRange<size_t>(0, kMaxExtras));
    for (auto& extra : config.phrases) extra = consumeExtra(in);
    const uint32_t audioCapabilities = in.ConsumeIntegral<uint32_t>();
    config.data = hidl_vec<uint8_t>(in.ConsumeRemainingBytes<uint8_t>());

    sound_trigger_recognition_config* block = converter()->convertRecognitionConfigToHal(&config);
    FUZZ_CHECK(block != nullptr);
    FUZZ_CHECK(blockSizeFits(block, sizeof(*block) + config.data.size()));
    FUZZ_CHECK(block->capture_handle == config.captureHandle);
    FUZZ_CHECK(block->capture_device == static_cast<uint32_t>(config.captureDevice));
    FUZZ_CHECK(block->capture_requested == config.captureRequested);
    const size_t extras = std::min<size_t>(config.phrases.size(), SOUND_TRIGGER_MAX_PHRASES);
    FUZZ_CHECK(block->num_phrases == extras);
    for (size_t i = 0; i < extras; ++i) {
        checkExtra(block->phrases[i], config.phrases[i]);
        sound_trigger_phrase_recognition_extra single;
        std::memset(&single, 0x5a, sizeof(single));
        converter()->convertPhraseRecognitionExtraToHal(&single, &config.phrases[i]);
        FUZZ_CHECK(sameWrittenExtra(single, block->phrases[i]));
    }
    FUZZ_CHECK(block->data_offset == sizeof(*block));
    FUZZ_CHECK(block->data_size == config.data.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(block) + block->data_offset;
    FUZZ_CHECK(config.data.size() == 0 ||
               std::memcmp(bytes, config.data.data(), config.data.size()) == 0);
    checkExtended(block, audioCapabilities);
    std::free(block);
    return 0;
}
