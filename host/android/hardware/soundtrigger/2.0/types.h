// Types of the interface package android.hardware.soundtrigger@2.0 shared by the service
// interface and its callback interface. Every record is value-initialisable and comparable.
#ifndef EARSHOT_HOST_ANDROID_HARDWARE_SOUNDTRIGGER_V2_0_TYPES_H
#define EARSHOT_HOST_ANDROID_HARDWARE_SOUNDTRIGGER_V2_0_TYPES_H

#include <cstdint>

#include <hidl/HidlSupport.h>

namespace android {
namespace hardware {
namespace soundtrigger {
namespace V2_0 {

using SoundModelHandle = int32_t;

// KEYPHRASE is 0, so a zeroed model is a key-phrase model, not UNKNOWN; set the type before the
// record is converted.
enum class SoundModelType : int32_t {
    UNKNOWN = -1,
    KEYPHRASE = 0,
    GENERIC = 1,
};

// One bit per mode, so they combine in the uint32_t recognitionModes fields: VOICE_TRIGGER |
// USER_AUTHENTICATION = 1 | 4 = 5, after casts.
enum class RecognitionMode : uint32_t {
    VOICE_TRIGGER = 1u << 0,
    USER_IDENTIFICATION = 1u << 1,
    USER_AUTHENTICATION = 1u << 2,
    GENERIC_TRIGGER = 1u << 3,
};

struct ConfidenceLevel {
    uint32_t userId;
    uint32_t levelPercent;
};

// The list of levels is unbounded here; the legacy record keeps the first SOUND_TRIGGER_MAX_USERS.
struct PhraseRecognitionExtra {
    uint32_t id;
    uint32_t recognitionModes;
    uint32_t confidenceLevel;
    hidl_vec<ConfidenceLevel> levels;
};

inline bool operator==(const ConfidenceLevel& a, const ConfidenceLevel& b) {
    return a.userId == b.userId && a.levelPercent == b.levelPercent;
}
inline bool operator!=(const ConfidenceLevel& a, const ConfidenceLevel& b) { return !(a == b); }

// Levels are compared in order and in full, including those the legacy record would drop.
inline bool operator==(const PhraseRecognitionExtra& a, const PhraseRecognitionExtra& b) {
    return a.id == b.id && a.recognitionModes == b.recognitionModes &&
           a.confidenceLevel == b.confidenceLevel && a.levels == b.levels;
}
inline bool operator!=(const PhraseRecognitionExtra& a, const PhraseRecognitionExtra& b) {
    return !(a == b);
}

}  // namespace V2_0
}  // namespace soundtrigger
}  // namespace hardware
}  // namespace android

#endif  // EARSHOT_HOST_ANDROID_HARDWARE_SOUNDTRIGGER_V2_0_TYPES_H
