// Types of the interface package android.hardware.audio.common@2.0 that the sound trigger
// interface uses. Every record is value-initialisable (all zero) and comparable with ==.
#ifndef EARSHOT_HOST_ANDROID_HARDWARE_AUDIO_COMMON_V2_0_TYPES_H
#define EARSHOT_HOST_ANDROID_HARDWARE_AUDIO_COMMON_V2_0_TYPES_H

#include <cstdint>

#include <hidl/HidlSupport.h>

namespace android {
namespace hardware {
namespace audio {
namespace common {
namespace V2_0 {

// The enums are open: values the interface does not name pass through unchanged.
enum class AudioChannelMask : uint32_t {
    NONE = 0x0,
    OUT_MONO = 0x1,
    OUT_STEREO = 0x3,
    IN_LEFT = 0x4,
    IN_RIGHT = 0x8,
    IN_MONO = 0x10,
    // Union of IN_LEFT and IN_RIGHT: 0x4 | 0x8 = 0xC. IN_MONO has a bit of its own, so a test for
    // IN_LEFT does not match a mono input mask.
    IN_STEREO = 0xC,
};

enum class AudioFormat : uint32_t {
    INVALID = 0xFFFFFFFFu,
    DEFAULT = 0,
    // Same value as DEFAULT, so the two cannot be told apart and cannot both be case labels of one
    // switch.
    PCM = 0x0,
    PCM_SUB_16_BIT = 0x1,
    // Works out to 0x0 | 0x1 = 0x1, the same value as PCM_SUB_16_BIT.
    PCM_16_BIT = PCM | PCM_SUB_16_BIT,
};

enum class AudioDevice : uint32_t {
    NONE = 0x0,
    BIT_IN = 0x80000000u,
    // 0x80000000 | 0x4 = 0x80000004. Inside the braces the names still have type uint32_t, so |
    // works; outside, this scoped enum needs casts.
    IN_BUILTIN_MIC = BIT_IN | 0x4,
    IN_DEFAULT = BIT_IN | 0x40000000u,
};

enum class AudioStreamType : int32_t { DEFAULT = -1, VOICE_CALL = 0, MUSIC = 3 };
enum class AudioUsage : int32_t { UNKNOWN = 0, MEDIA = 1 };

struct Uuid {
    uint32_t timeLow;
    uint16_t timeMid;
    uint16_t versionAndTimeHigh;
    uint16_t variantAndClockSeqHigh;
    hidl_array<uint8_t, 6> node;
};

// A zeroed record has streamType VOICE_CALL (0), not DEFAULT (-1), so a default stream type must
// be set explicitly.
struct AudioOffloadInfo {
    uint32_t sampleRateHz;
    AudioChannelMask channelMask;
    AudioFormat format;
    AudioStreamType streamType;
    uint32_t bitRatePerSecond;
    int64_t durationMicroseconds;
    bool hasVideo;
    bool isStreaming;
    uint32_t bitWidth;
    uint32_t bufferSize;
    AudioUsage usage;
};

// Rate, channel mask and format stand both here and in offloadInfo; nothing in the type keeps the
// pairs equal, and == compares both.
struct AudioConfig {
    uint32_t sampleRateHz;
    AudioChannelMask channelMask;
    AudioFormat format;
    AudioOffloadInfo offloadInfo;
    uint64_t frameCount;
};

inline bool operator==(const Uuid& a, const Uuid& b) {
    return a.timeLow == b.timeLow && a.timeMid == b.timeMid &&
           a.versionAndTimeHigh == b.versionAndTimeHigh &&
           a.variantAndClockSeqHigh == b.variantAndClockSeqHigh && a.node == b.node;
}
inline bool operator!=(const Uuid& a, const Uuid& b) { return !(a == b); }

// Compared member by member, since padding after the bools may hold unspecified bytes that memcmp
// would see. A member added to the record must be added here too, or differences in it go
// unnoticed.
inline bool operator==(const AudioOffloadInfo& a, const AudioOffloadInfo& b) {
    return a.sampleRateHz == b.sampleRateHz && a.channelMask == b.channelMask &&
           a.format == b.format && a.streamType == b.streamType &&
           a.bitRatePerSecond == b.bitRatePerSecond &&
           a.durationMicroseconds == b.durationMicroseconds && a.hasVideo == b.hasVideo &&
           a.isStreaming == b.isStreaming && a.bitWidth == b.bitWidth &&
           a.bufferSize == b.bufferSize && a.usage == b.usage;
}
inline bool operator!=(const AudioOffloadInfo& a, const AudioOffloadInfo& b) { return !(a == b); }

inline bool operator==(const AudioConfig& a, const AudioConfig& b) {
    return a.sampleRateHz == b.sampleRateHz && a.channelMask == b.channelMask &&
           a.format == b.format && a.offloadInfo == b.offloadInfo && a.frameCount == b.frameCount;
}
inline bool operator!=(const AudioConfig& a, const AudioConfig& b) { return !(a == b); }

}  // namespace V2_0
}  // namespace common
}  // namespace audio
}  // namespace hardware
}  // namespace android

#endif  // EARSHOT_HOST_ANDROID_HARDWARE_AUDIO_COMMON_V2_0_TYPES_H
