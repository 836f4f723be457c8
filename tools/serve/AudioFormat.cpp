/*
 * Checks the audio format a client announces and turns its PCM into the device's stream form.
 * parseAudioFormat bounds the fields, make opens a converter for them, and each chunk then goes
 * through convert in stream order, with finish called once at the end. Audio already in the
 * device's form skips the float samples and is copied.
 */
#include "tools/serve/AudioFormat.h"

#include "modules/reference/audio/PcmConverter.h"
#include "modules/reference/audio/PcmFormat.h"

#include <algorithm>
#include <cmath>

namespace earshot {
namespace serve {

namespace {

constexpr uint32_t kMaxWidth = 4;

// Accepts only JSON's unsigned integers, so -1, 2.0 and "2" are refused like a missing key. The
// range is checked on 64 bits, before narrowing: 4294967297 is refused rather than wrapped to 1.
// *value changes only on success.
bool readField(const nlohmann::json& data, const char* key, uint32_t low, uint32_t high,
               uint32_t* value, std::string* error) {
    auto it = data.find(key);
    if (it == data.end() || !it->is_number_unsigned() || it->get<uint64_t>() < low ||
        it->get<uint64_t>() > high) {
        *error = std::string(key) + " must be a whole number from " + std::to_string(low) + " to " +
                 std::to_string(high);
        return false;
    }
    *value = static_cast<uint32_t>(it->get<uint64_t>());
    return true;
}

// The device's stream form: 16-bit little-endian.
void appendS16le(const std::vector<float>& samples, std::vector<uint8_t>* out) {
    out->reserve(out->size() + samples.size() * 2);
    for (float sample : samples) {
        // Clamping keeps the product within 16 bits, since converting a larger float to int16_t is
        // undefined. 1.0 becomes 32767, -1.0 becomes -32767, and 0.5 gives 16383.5, rounded to
        // 16384 and stored as the bytes 00 40.
        float scaled = std::round(std::clamp(sample, -1.0f, 1.0f) * 32767.0f);
        auto value = static_cast<uint16_t>(static_cast<int16_t>(scaled));
        out->push_back(static_cast<uint8_t>(value & 0xff));
        out->push_back(static_cast<uint8_t>(value >> 8));
    }
}

}  // namespace

// Stops at the first bad field, which *error names; fields read before it are already stored in
// *format.
bool parseAudioFormat(const nlohmann::json& data, AudioFormat* format, std::string* error) {
    return readField(data, "rate", reference::kMinPcmRate, reference::kMaxPcmRate, &format->rate,
                     error) &&
           readField(data, "width", 1, kMaxWidth, &format->width, error) &&
           readField(data, "channels", 1, reference::kMaxPcmChannels, &format->channels, error);
}

struct DeviceAudioConverter::State {
    bool native = false;  // Already the device's form: passed on as it is.
    reference::PcmConverter converter;
    std::vector<float> samples;
};

std::unique_ptr<DeviceAudioConverter> DeviceAudioConverter::make(const AudioFormat& format,
                                                                 std::string* error) {
    reference::PcmFormat pcm;
    auto state = std::make_unique<State>();
    if (!reference::pcmFormatFromWidth(static_cast<int>(format.rate),
                                       static_cast<int>(format.width),
                                       static_cast<int>(format.channels), &pcm, error) ||
        !state->converter.open(pcm, error)) {
        return nullptr;
    }
    state->native = pcm == reference::kNativePcmFormat;
    // The constructor is private, out of make_unique's reach.
    return std::unique_ptr<DeviceAudioConverter>(new DeviceAudioConverter(std::move(state)));
}

DeviceAudioConverter::DeviceAudioConverter(std::unique_ptr<State> state)
    : mState(std::move(state)) {}

// Defined here because State is complete only in this file, and unique_ptr needs the whole type to
// delete it.
DeviceAudioConverter::~DeviceAudioConverter() = default;

bool DeviceAudioConverter::native() const { return mState->native; }

void DeviceAudioConverter::convert(const uint8_t* bytes, size_t size, std::vector<uint8_t>* out) {
    if (mState->native) {
        out->insert(out->end(), bytes, bytes + size);
        return;
    }
    // The buffer is kept between calls to reuse its memory, and emptied so that no earlier chunk's
    // samples are written again.
    mState->samples.clear();
    mState->converter.pushBytes(bytes, size, &mState->samples);
    appendS16le(mState->samples, out);
}

void DeviceAudioConverter::finish(std::vector<uint8_t>* out) {
    // Native audio was copied whole in convert, so nothing is held back.
    if (mState->native) return;
    mState->samples.clear();
    mState->converter.finish(&mState->samples);
    appendS16le(mState->samples, out);
}

}  // namespace serve
}  // namespace earshot
