#include "modules/reference/detect/Enrollment.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "modules/reference/detect/Dtw.h"

namespace earshot {
namespace reference {

namespace {

// A recording whose loudest sample stays below -60 dB of full scale holds nothing to enroll.
constexpr float kSilentPeak = 0.001f;
// Samples at or above this magnitude sit on the rail of the recorder.
constexpr float kClippedLevel = 0.999f;
// A recording clipped throughout has at least this share of its sounding samples on the rail;
// an occasional clipped peak is far below it.
constexpr double kClippedShare = 0.05;

// Why the recording cannot be enrolled, or empty when it can.
std::string checkRecording(const std::vector<float>& recording) {
    float peak = 0.0f;
    size_t sounding = 0, clipped = 0;
    for (float s : recording) {
        float magnitude = std::fabs(s);
        peak = std::max(peak, magnitude);
        if (magnitude >= kSilentPeak) ++sounding;
        if (magnitude >= kClippedLevel) ++clipped;
    }
    if (peak < kSilentPeak) return "is silent";
    if (static_cast<double>(clipped) >= kClippedShare * static_cast<double>(sounding)) {
        return "is clipped throughout";
    }
    return "";
}

// The trimmed features of the given kind of every recording; false with *error for the first that
// cannot be used.
bool examplesOf(const std::vector<std::vector<float>>& recordings, FeatureKind kind,
                std::vector<FeatureMatrix>* examples, std::string* error) {
    if (recordings.empty()) {
        *error = "no recording to enroll";
        return false;
    }
    if (recordings.size() > kMaxExamples) {
        *error = "more than " + std::to_string(kMaxExamples) + " recordings of one phrase";
        return false;
    }
    for (size_t i = 0; i < recordings.size(); ++i) {
        std::string which = "recording " + std::to_string(i + 1);
        std::string why = checkRecording(recordings[i]);
        if (!why.empty()) {
            *error = which + " " + why;
            return false;
        }
        // Legacy features are not normalised, and were taken from a single hearing.
        FeatureMatrix features =
            trimSilence(kind == FeatureKind::kLegacy ? extractFeatures(recordings[i])
                                                     : extractEnrollmentFeatures(recordings[i]));
        if (features.frames() < kMinTemplateFrames) {
            *error = which + " is silent or shorter than 100 ms";
            return false;
        }
        if (features.frames() > kMaxTemplateFrames) {
            *error = which + " holds more than 5 s of sound";
            return false;
        }
        examples->push_back(selectFeatures(features, kind));
    }
    return true;
}

}  // namespace

bool enrollTemplate(const std::vector<std::vector<float>>& recordings, PhraseTemplate* templ,
                    std::string* error) {
    std::vector<FeatureMatrix> examples;
    if (!examplesOf(recordings, FeatureKind::kNormalised, &examples, error)) return false;
    templ->featureKind = FeatureKind::kNormalised;
    templ->examples = std::move(examples);
    return true;
}

bool enrollLegacyTemplate(const std::vector<std::vector<float>>& recordings, PhraseTemplate* templ,
                          std::string* error) {
    std::vector<FeatureMatrix> examples;
    if (!examplesOf(recordings, FeatureKind::kLegacy, &examples, error)) return false;
    size_t best = 0;
    float bestSum = std::numeric_limits<float>::infinity();
    for (size_t i = 0; i < examples.size(); ++i) {
        float sum = 0.0f;
        for (size_t j = 0; j < examples.size(); ++j) {
            if (i != j) sum += dtwDistance(examples[i], examples[j]);
        }
        if (sum < bestSum) {
            bestSum = sum;
            best = i;
        }
    }
    templ->featureKind = FeatureKind::kLegacy;
    templ->examples = {std::move(examples[best])};
    return true;
}

}  // namespace reference
}  // namespace earshot
