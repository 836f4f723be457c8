#include "modules/reference/detect/ExampleQuality.h"

#include <algorithm>
#include <cmath>

#include "modules/reference/audio/Level.h"
#include "modules/reference/detect/Detector.h"
#include "modules/reference/features/PhoneClassifier.h"

namespace earshot {
namespace reference {

namespace {

// The shares of a recording's stretches that the noise and sound levels lie above. Speech
// pauses between words and in its stops, so its quietest stretches are the noise under it (the
// quietest fiftieth rather than the very quietest, which a single glitch may be); its loudest
// twentieth is its vowels.
constexpr double kNoiseQuantile = 0.02;
constexpr double kSoundQuantile = 0.95;

float quantile(std::vector<float> values, double q) {
    const size_t at = static_cast<size_t>(q * static_cast<double>(values.size() - 1));
    std::nth_element(values.begin(), values.begin() + static_cast<long>(at), values.end());
    return values[at];
}

}  // namespace

SoundAboveNoise measureSoundAboveNoise(const std::vector<float>& recording) {
    std::vector<float> levels = hopLevels(recording, kHopSamples);
    if (levels.empty()) return {kSilenceDbfs, kSilenceDbfs};
    return {quantile(levels, kNoiseQuantile), quantile(levels, kSoundQuantile)};
}

std::vector<uint32_t> leaveOneOutConfidences(const PhraseTemplate& phrase) {
    std::vector<uint32_t> confidences;
    if (phrase.featureKind != FeatureKind::kNormalised || phrase.examples.size() < 2) {
        return confidences;
    }
    for (size_t i = 0; i < phrase.examples.size(); ++i) {
        PhraseTemplate others;
        others.featureKind = phrase.featureKind;
        for (size_t j = 0; j < phrase.examples.size(); ++j) {
            if (j != i) others.examples.push_back(phrase.examples[j]);
        }
        std::shared_ptr<const PreparedPhrase> prepared = preparePhrase(others);
        // The example is heard as live input would give it: its phone frames.
        std::vector<float> costs = matchCosts(*prepared, phoneFrames(phrase.examples[i]), true);
        float best = *std::min_element(costs.begin(), costs.end());
        confidences.push_back(confidenceFromDistance(best, *prepared));
    }
    return confidences;
}

}  // namespace reference
}  // namespace earshot
