#include "modules/reference/speech/SpeechConfidence.h"

#include <algorithm>
#include <cmath>

#include "modules/reference/format/ModelFormat.h"

namespace earshot {
namespace reference {

namespace {

// Scores a phone: at kFloor and below confidence 0, at kDefault the default level, at kTop and
// above 100; linear between. On the tuning voices (bench/detection/run --tune, through the noise
// suppressor: 11.9 phrase-hours of their ordinary speech, four phrases) every phrase gave at most
// 0.34 false accepts an hour at -65, and 0.08 an hour together; the phrase clean scored -65 or
// more in 72% of utterances.
constexpr float kFloor = -300.0f;
constexpr float kDefault = -65.0f;
constexpr float kTop = 60.0f;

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
