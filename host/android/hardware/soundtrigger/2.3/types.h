// Types of the interface package android.hardware.soundtrigger@2.3. Every record is
// value-initialisable and comparable.
#ifndef EARSHOT_HOST_ANDROID_HARDWARE_SOUNDTRIGGER_V2_3_TYPES_H
#define EARSHOT_HOST_ANDROID_HARDWARE_SOUNDTRIGGER_V2_3_TYPES_H

#include <cstdint>
#include <type_traits>

#include <android/hardware/soundtrigger/2.0/ISoundTriggerHw.h>
#include <android/hardware/soundtrigger/2.1/ISoundTriggerHw.h>
#include <hidl/HidlSupport.h>

namespace android {
namespace hardware {

// A set of bits of the enum T, held as T's underlying type.
template <typename T>
using hidl_bitfield = typename std::underlying_type<T>::type;

namespace soundtrigger {
namespace V2_3 {

// Audio processing a device applies to the audio it recognises in. Bits of a hidl_bitfield.
enum class AudioCapabilities : uint32_t {
    ECHO_CANCELLATION = 1u << 0,
    NOISE_SUPPRESSION = 1u << 1,
};

struct Properties {
    V2_0::ISoundTriggerHw::Properties base;
    // The architecture of the models the device takes; the device's own naming.
    hidl_string supportedModelArch;
    hidl_bitfield<AudioCapabilities> audioCapabilities;
};

struct RecognitionConfig {
    V2_1::ISoundTriggerHw::RecognitionConfig base;
    // The capabilities to turn on for this recognition.
    hidl_bitfield<AudioCapabilities> audioCapabilities;
};

enum class ModelParameter : int32_t {
    INVALID = -1,
    // Moves every phrase's detection level: positive lowers it, negative raises it.
    THRESHOLD_FACTOR = 0,
};

// The values a parameter takes, start to end inclusive.
struct ModelParameterRange {
    int32_t start;
    int32_t end;
};

// Either nothing (the parameter is not supported) or a range. Starts as nothing.
class OptionalModelParameterRange {
  public:
    enum class hidl_discriminator : uint8_t {
        noinit = 0,
        range = 1,
    };

    OptionalModelParameterRange() = default;

    void noinit() { mDiscriminator = hidl_discriminator::noinit; }
    void range(const ModelParameterRange& range) {
        mRange = range;
        mDiscriminator = hidl_discriminator::range;
    }
    // Only when getDiscriminator() is range; otherwise a zero range.
    const ModelParameterRange& range() const { return mRange; }
    hidl_discriminator getDiscriminator() const { return mDiscriminator; }

  private:
    hidl_discriminator mDiscriminator = hidl_discriminator::noinit;
    ModelParameterRange mRange{};
};

inline bool operator==(const Properties& a, const Properties& b) {
    return a.base == b.base && a.supportedModelArch == b.supportedModelArch &&
           a.audioCapabilities == b.audioCapabilities;
}
inline bool operator!=(const Properties& a, const Properties& b) { return !(a == b); }

inline bool operator==(const RecognitionConfig& a, const RecognitionConfig& b) {
    return a.base == b.base && a.audioCapabilities == b.audioCapabilities;
}
inline bool operator!=(const RecognitionConfig& a, const RecognitionConfig& b) { return !(a == b); }

inline bool operator==(const ModelParameterRange& a, const ModelParameterRange& b) {
    return a.start == b.start && a.end == b.end;
}
inline bool operator!=(const ModelParameterRange& a, const ModelParameterRange& b) {
    return !(a == b);
}

inline bool operator==(const OptionalModelParameterRange& a, const OptionalModelParameterRange& b) {
    if (a.getDiscriminator() != b.getDiscriminator()) return false;
    return a.getDiscriminator() == OptionalModelParameterRange::hidl_discriminator::noinit ||
           a.range() == b.range();
}
inline bool operator!=(const OptionalModelParameterRange& a, const OptionalModelParameterRange& b) {
    return !(a == b);
}

}  // namespace V2_3
}  // namespace soundtrigger
}  // namespace hardware
}  // namespace android

#endif  // EARSHOT_HOST_ANDROID_HARDWARE_SOUNDTRIGGER_V2_3_TYPES_H
