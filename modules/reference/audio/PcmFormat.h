// PcmFormat: the layout of raw PCM audio (sample encoding, rate, channel count), as a program
// piping audio into earshot describes it: "ENCODING:RATE:CHANNELS", e.g. "s16le:48000:2".
//
// The reference device's native form is s16le:16000:1 (kNativePcmFormat); raw streams that
// name no format are read as that.
#ifndef EARSHOT_MODULES_REFERENCE_AUDIO_PCM_FORMAT_H
#define EARSHOT_MODULES_REFERENCE_AUDIO_PCM_FORMAT_H

#include <cstddef>
#include <string>

namespace earshot {
namespace reference {

enum class SampleEncoding {
    kU8,     // unsigned 8-bit
    kS16le,  // signed 16-bit little-endian
    kS24le,  // signed 24-bit little-endian, packed in 3 bytes
    kS32le,  // signed 32-bit little-endian
    kF32le,  // 32-bit IEEE float little-endian, full scale [-1, 1]
};

struct PcmFormat {
    SampleEncoding encoding = SampleEncoding::kS16le;
    int rate = 16000;
    int channels = 1;

    size_t bytesPerSample() const;
    size_t bytesPerFrame() const { return bytesPerSample() * static_cast<size_t>(channels); }
    bool operator==(const PcmFormat& other) const;
};

constexpr int kMinPcmRate = 1000;
constexpr int kMaxPcmRate = 384000;
constexpr int kMaxPcmChannels = 32;

extern const PcmFormat kNativePcmFormat;

// Parses "ENCODING:RATE:CHANNELS" (encodings u8, s16le, s24le, s32le, f32le). False with a
// reason naming the part that is wrong in *error.
bool parsePcmFormat(const std::string& text, PcmFormat* format, std::string* error);

// The integer encoding of width bytes a sample (1 to 4), as audio protocols that give a width
// mean it: u8, s16le, s24le, s32le. False with *error for any other width, rate or channel
// count out of range.
bool pcmFormatFromWidth(int rate, int width, int channels, PcmFormat* format, std::string* error);

// "s16le:16000:1".
std::string pcmFormatName(const PcmFormat& format);

}  // namespace reference
}  // namespace earshot

#endif  // EARSHOT_MODULES_REFERENCE_AUDIO_PCM_FORMAT_H
