// Access to the model type fields of the legacy records. The legacy type is a C enum whose
// enumerators span -1 to 1, yet any 32-bit number passes through the conversions unchanged;
// numbers outside the enumerators are not values of the C++ enum type, so the field is moved
// as the 32-bit integer it holds rather than loaded or stored as the enum.
#ifndef EARSHOT_CONVERT_LEGACY_MODEL_TYPE_H
#define EARSHOT_CONVERT_LEGACY_MODEL_TYPE_H

#include <cstdint>
#include <cstring>

#include <system/sound_trigger.h>

namespace android {
namespace hardware {
namespace soundtrigger {
namespace V2_0 {
namespace implementation {

static_assert(sizeof(sound_trigger_sound_model_type_t) == sizeof(int32_t),
              "the legacy model type is a 32-bit field");

inline int32_t readLegacyModelType(const sound_trigger_sound_model_type_t* field) {
    int32_t value;
    memcpy(&value, field, sizeof(value));
    return value;
}

inline void writeLegacyModelType(sound_trigger_sound_model_type_t* field, int32_t value) {
    memcpy(field, &value, sizeof(value));
}

}  // namespace implementation
}  // namespace V2_0
}  // namespace soundtrigger
}  // namespace hardware
}  // namespace android

#endif  // EARSHOT_CONVERT_LEGACY_MODEL_TYPE_H
