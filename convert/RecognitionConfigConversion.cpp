// Recognition configurations into legacy record blocks.
#define LOG_TAG "SoundTriggerHalImpl"

#include <SoundTriggerHalImpl.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include <log/log.h>

#include "LegacyBlock.h"

namespace android {
namespace hardware {
namespace soundtrigger {
namespace V2_0 {
namespace implementation {

// Turns a recognition request into one heap block the device can read: the fixed-size record
// first, then the opaque data, found through data_offset. The phrase extras, and the user levels
// inside each, go into fixed arrays, so both lists are cut to what the arrays hold.
// startRecognition receives the block, owns it and releases it with free.
struct sound_trigger_recognition_config* SoundTriggerHalImpl::convertRecognitionConfigToHal(
    const ISoundTriggerHw::RecognitionConfig* config) {
    constexpr size_t kRecordSize = sizeof(struct sound_trigger_recognition_config);
    size_t size = 0;
    // The whole record, all extra slots counted, precedes the data whatever the extra count.
    auto* halConfig = static_cast<struct sound_trigger_recognition_config*>(
        allocateLegacyBlock(kRecordSize, config->data.size(), &size));
    // A null block stops the process here, so the lines below can write without checks.
    LOG_ALWAYS_FATAL_IF(halConfig == NULL,
                        "malloc failed for size %zu in convertRecognitionConfigToHal", size);

    halConfig->capture_handle = config->captureHandle;
    halConfig->capture_device = static_cast<audio_devices_t>(config->captureDevice);
    halConfig->capture_requested = config->captureRequested;

    // Phrases beyond the capacity are dropped without an error: with two more than
    // SOUND_TRIGGER_MAX_PHRASES, the last two never reach the device.
    const size_t numPhrases = std::min<size_t>(config->phrases.size(), SOUND_TRIGGER_MAX_PHRASES);
    for (size_t i = 0; i < numPhrases; ++i) {
        convertPhraseRecognitionExtraToHal(&halConfig->phrases[i], &config->phrases[i]);
    }
    // Stores the bounded count, not the request's, so a reader that trusts it stays inside the
    // array.
    halConfig->num_phrases = static_cast<uint32_t>(numPhrases);

    halConfig->data_size = static_cast<uint32_t>(config->data.size());
    halConfig->data_offset = static_cast<uint32_t>(kRecordSize);
    copyLegacyBlockData(halConfig, kRecordSize, config->data);
    return halConfig;
}

void SoundTriggerHalImpl::convertPhraseRecognitionExtraToHal(
    struct sound_trigger_phrase_recognition_extra* halExtra, const PhraseRecognitionExtra* extra) {
    halExtra->id = extra->id;
    halExtra->recognition_modes = extra->recognitionModes;
    halExtra->confidence_level = extra->confidenceLevel;

    // The same bound as for phrases, applied to each phrase's user levels.
    const size_t numLevels = std::min<size_t>(extra->levels.size(), SOUND_TRIGGER_MAX_USERS);
    for (size_t i = 0; i < numLevels; ++i) {
        halExtra->levels[i].user_id = extra->levels[i].userId;
        halExtra->levels[i].level = extra->levels[i].levelPercent;
    }
    halExtra->num_levels = static_cast<uint32_t>(numLevels);
}

}  // namespace implementation
}  // namespace V2_0
}  // namespace soundtrigger
}  // namespace hardware
}  // namespace android
