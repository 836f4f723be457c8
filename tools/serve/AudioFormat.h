// AudioFormat: the PCM a client streams, as audio-start and audio-chunk describe it (rate in Hz,
// width in bytes per sample, channel count), and its conversion to what the reference device
// reads from a stream: 16-bit little-endian, 16 kHz, mono.
#ifndef EARSHOT_TOOLS_SERVE_AUDIO_FORMAT_H
#define EARSHOT_TOOLS_SERVE_AUDIO_FORMAT_H

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace earshot {
namespace serve {

struct AudioFormat {
    uint32_t rate = 0;
    uint32_t width = 0;
    uint32_t channels = 0;

    size_t frameBytes() const { return static_cast<size_t>(width) * channels; }
    bool operator==(const AudioFormat& other) const {
        return rate == other.rate && width == other.width && channels == other.channels;
    }
    bool operator!=(const AudioFormat& other) const { return !(*this == other); }
};

// The device's stream form: 16 kHz, 16-bit, mono.
constexpr uint32_t kDeviceRate = 16000;
constexpr uint32_t kDeviceFrameBytes = 2;

// The bytes that frames of format take once converted to the device's form.
inline uint64_t deviceFormBytes(const AudioFormat& format, uint64_t frames) {
    return frames * kDeviceRate / format.rate * kDeviceFrameBytes;
}
// The frames of the device's form that bytes hold.
inline uint64_t deviceFrames(uint64_t bytes) { return bytes / kDeviceFrameBytes; }

// Reads rate, width and channels from a message's data. False with *error naming the field that
// is missing or out of range.
bool parseAudioFormat(const nlohmann::json& data, AudioFormat* format, std::string* error);

// Converts one stream's chunks, keeping the resampler's state between them. Used by one thread
// at a time.
class DeviceAudioConverter {
  public:
    // Null with *error when format cannot be converted.
    static std::unique_ptr<DeviceAudioConverter> make(const AudioFormat& format,
                                                      std::string* error);
    ~DeviceAudioConverter();

    // Whether the format is the device's already, so that conversion is a copy.
    bool native() const;

    // Appends the device's form of bytes (a whole number of frames) to *out.
    void convert(const uint8_t* bytes, size_t size, std::vector<uint8_t>* out);
    // Appends what the converter still holds at the end of the stream.
    void finish(std::vector<uint8_t>* out);

  private:
    struct State;
    explicit DeviceAudioConverter(std::unique_ptr<State> state);
    std::unique_ptr<State> mState;
};

}  // namespace serve
}  // namespace earshot

#endif  // EARSHOT_TOOLS_SERVE_AUDIO_FORMAT_H
