#include "tools/serve/AudioFormat.h"

namespace earshot {
namespace serve {

namespace {

constexpr uint32_t kDeviceRate = 16000;
constexpr uint32_t kDeviceWidth = 2;
constexpr uint32_t kMaxRate = 384000;
constexpr uint32_t kMaxChannels = 32;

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

}  // namespace

bool parseAudioFormat(const nlohmann::json& data, AudioFormat* format, std::string* error) {
    return readField(data, "rate", 1, kMaxRate, &format->rate, error) &&
           readField(data, "width", 1, 4, &format->width, error) &&
           readField(data, "channels", 1, kMaxChannels, &format->channels, error);
}

struct DeviceAudioConverter::State {
    AudioFormat format;
};

std::unique_ptr<DeviceAudioConverter> DeviceAudioConverter::make(const AudioFormat& format,
                                                                 std::string* error) {
    if (format.rate != kDeviceRate || format.width != kDeviceWidth || format.channels != 1) {
        *error = "only 16000 Hz 16-bit mono audio is served";
        return nullptr;
    }
    auto state = std::make_unique<State>();
    state->format = format;
    return std::unique_ptr<DeviceAudioConverter>(new DeviceAudioConverter(std::move(state)));
}

DeviceAudioConverter::DeviceAudioConverter(std::unique_ptr<State> state)
    : mState(std::move(state)) {}

DeviceAudioConverter::~DeviceAudioConverter() = default;

void DeviceAudioConverter::convert(const uint8_t* bytes, size_t size, std::vector<uint8_t>* out) {
    out->insert(out->end(), bytes, bytes + size);
}

void DeviceAudioConverter::finish(std::vector<uint8_t>*) {}

}  // namespace serve
}  // namespace earshot
