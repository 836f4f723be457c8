#include "modules/reference/speech/SpeechConfidence.h"

#include <algorithm>
#include <cmath>

#include "modules/reference/format/ModelFormat.h"

namespace earshot {
namespace reference {

namespace {

// A score a phone at floor and below is confidence 0, at atDefault the default level, at top and
// above 100; linear between.
struct Scale {
    float floor;
    float atDefault;
    float top;
};

// The search's score. On the tuning voices (bench/detection/run --tune, through the noise
// suppressor: 11.9 phrase-hours of their ordinary speech, four phrases) every phrase gave at most
// 0.34 false accepts an hour at -65, and 0.08 an hour together; the phrase clean scored -65 or
// more in 72% of utterances.
constexpr Scale kSearchScale{-300.0f, -65.0f, 60.0f};
// The verifier's score. On the same voices and speech nothing reached -120, where 30 of the 32
// clean phrases and 129 of the 288 in every condition scored more (the search at its default: 26
// and 102), and as many near misses as the search let through (bench/DETECTION.md).
constexpr Scale kVerifiedScale{-300.0f, -120.0f, 60.0f};

uint32_t scaled(const Scale& scale, float perPhone) {
    const float atDefault = static_cast<float>(kDefaultConfidence);
    const float top = static_cast<float>(kMaxConfidence);
    float value;
    if (perPhone <= scale.floor) {
        value = 0.0f;
    } else if (perPhone < scale.atDefault) {
        value = atDefault * (perPhone - scale.floor) / (scale.atDefault - scale.floor);
    } else {
        value = atDefault +
                (top - atDefault) * (perPhone - scale.atDefault) / (scale.top - scale.atDefault);
    }
    return static_cast<uint32_t>(std::lround(std::clamp(value, 0.0f, top)));
}

}  // namespace

uint32_t speechConfidence(int32_t score, size_t phones) {
    return scaled(kSearchScale,
                  static_cast<float>(score) / static_cast<float>(std::max<size_t>(phones, 1)));
}

uint32_t verifiedSpeechConfidence(float perPhone) { return scaled(kVerifiedScale, perPhone); }

uint32_t combinedSpeechConfidence(uint32_t search, uint32_t verified) {
    return (search + verified + 1) / 2;
}

int32_t lowestSpeechScore(size_t phones) {
    return static_cast<int32_t>(kSearchScale.floor *
                                static_cast<float>(std::max<size_t>(phones, 1)));
}

}  // namespace reference
}  // namespace earshot
