// Repacks a plain recognition record and its data into one new, larger block and leaves the plain
// one untouched. The record is zeroed first, then filled, and the data goes in last.
#define LOG_TAG "SoundTriggerHalImpl"

#include "ExtendedConfig.h"

#include <hardware/sound_trigger.h>
#include <log/log.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "LegacyBlock.h"

namespace android {
namespace hardware {
namespace soundtrigger {
namespace V2_0 {
namespace implementation {

struct sound_trigger_recognition_config_extended_1_3* extendRecognitionConfig(
    const struct sound_trigger_recognition_config* plain, uint32_t audioCapabilities) {
    using Extended = struct sound_trigger_recognition_config_extended_1_3;
    constexpr size_t kRecordSize = sizeof(Extended);
    size_t size = 0;
    auto* extended =
        static_cast<Extended*>(allocateLegacyBlock(kRecordSize, plain->data_size, &size));
    LOG_ALWAYS_FATAL_IF(extended == NULL, "malloc failed for size %zu in extendRecognitionConfig",
                        size);
    // Padding included, so the device reads no uninitialised byte anywhere in the record.
    memset(extended, 0, kRecordSize);
    extended->header.version = SOUND_TRIGGER_DEVICE_API_VERSION_1_3;
    extended->header.size = static_cast<uint32_t>(kRecordSize);
    extended->base = *plain;
    // Has to follow the copy of base, which brought plain's own offset with it. If base stood 8
    // bytes into a 100-byte record, the offset would be 92, and 8 + 92 is where the data starts.
    extended->base.data_offset = static_cast<uint32_t>(kRecordSize - offsetof(Extended, base));
    extended->audio_capabilities = audioCapabilities;
    if (plain->data_size != 0) {
        // Reads from where plain's own offset points and writes to the byte that the new
        // base.data_offset names.
        memcpy(reinterpret_cast<uint8_t*>(extended) + kRecordSize,
               reinterpret_cast<const uint8_t*>(plain) + plain->data_offset, plain->data_size);
    }
    return extended;
}

}  // namespace implementation
}  // namespace V2_0
}  // namespace soundtrigger
}  // namespace hardware
}  // namespace android
