// The extended recognition record of device API 1.3, built from the plain record block that
// convertRecognitionConfigToHal makes: the header (version 1.3, the record's size), the plain
// record as base, the capabilities, and the data after the whole record, base.data_offset
// counting from base. The block is the caller's, freed with free(). Any thread.
#ifndef EARSHOT_CONVERT_EXTENDED_CONFIG_H
#define EARSHOT_CONVERT_EXTENDED_CONFIG_H

#include <cstdint>

#include <system/sound_trigger.h>

namespace android {
namespace hardware {
namespace soundtrigger {
namespace V2_0 {
namespace implementation {

// plain is a block of convertRecognitionConfigToHal: its data follows the record. Stops the
// process when the allocation fails, as the conversions do.
struct sound_trigger_recognition_config_extended_1_3* extendRecognitionConfig(
    const struct sound_trigger_recognition_config* plain, uint32_t audioCapabilities);

}  // namespace implementation
}  // namespace V2_0
}  // namespace soundtrigger
}  // namespace hardware
}  // namespace android

#endif  // EARSHOT_CONVERT_EXTENDED_CONFIG_H
