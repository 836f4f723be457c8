#include "modules/reference/speech/SpeechConfidence.h"

#include <algorithm>
#include <cmath>

#include "modules/reference/format/ModelFormat.h"

namespace earshot {
namespace reference {

namespace {

// Scores a phone: at kFloor and below confidence 0, at kDefault the default level, at kTop and
// above 100; linear between.
constexpr float kFloor = -120.0f;
constexpr float kDefault = -70.0f;
constexpr float kTop = -10.0f;

}  // namespace

uint32_t speechConfidence(int32_t score, size_t phones) {
    const float perPhone =
        static_cast<float>(score) / static_cast<float>(std::max<size_t>(phones, 1));
    const float atDefault = static_cast<float>(kDefaultConfidence);
    const float top = static_cast<float>(kMaxConfidence);
    float scaled;
    if (perPhone <= kFloor) {
        scaled = 0.0f;
    } else if (perPhone < kDefault) {
        scaled = atDefault * (perPhone - kFloor) / (kDefault - kFloor);
    } else {
        scaled = atDefault + (top - atDefault) * (perPhone - kDefault) / (kTop - kDefault);
    }
    return static_cast<uint32_t>(std::lround(std::clamp(scaled, 0.0f, top)));
}

int32_t lowestSpeechScore(size_t phones) {
    return static_cast<int32_t>(kFloor * static_cast<float>(std::max<size_t>(phones, 1)));
}

}  // namespace reference
}  // namespace earshot
