/*
 * Measures every recording first and gives up on the whole set at the first one that fails a
 * check, then compares the surviving examples pairwise and moves the winner into *templ. *templ is
 * written only on success, so a failed call leaves it as it was.
 */
#include "Enrollment.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Dtw.h"
#include "ModelFormat.h"

namespace earshot {
namespace reference {

namespace {

// A recording whose loudest sample stays below -60 dB of full scale holds nothing to enroll.
constexpr float kSilentPeak = 0.001f;

}  // namespace

bool enrollTemplate(const std::vector<std::vector<float>>& recordings, FeatureMatrix* templ,
                    std::string* error) {
    if (recordings.empty()) {
        *error = "no recording to enroll";
        return false;
    }
    std::vector<FeatureMatrix> examples;
    for (size_t i = 0; i < recordings.size(); ++i) {
        std::string which = "recording " + std::to_string(i + 1);
        float peak = 0.0f;
        for (float s : recordings[i]) peak = std::max(peak, std::fabs(s));
        if (peak < kSilentPeak) {
            *error = which + " is silent";
            return false;
        }
        // Trimming comes before the two length checks, so the limits apply to the span from the
        // first to the last loud frame, pauses inside it included.
        FeatureMatrix features = trimSilence(extractFeatures(recordings[i]));
        if (features.frames() < kMinTemplateFrames) {
            *error = which + " is silent or shorter than 100 ms";
            return false;
        }
        if (features.frames() > kMaxTemplateFrames) {
            *error = which + " holds more than 5 s of sound";
            return false;
        }
        examples.push_back(std::move(features));
    }
    size_t best = 0;
    float bestSum = std::numeric_limits<float>::infinity();
    for (size_t i = 0; i < examples.size(); ++i) {
        float sum = 0.0f;
        for (size_t j = 0; j < examples.size(); ++j) {
            if (i != j) sum += dtwDistance(examples[i], examples[j]);
        }
        // A single recording has a sum of 0, which is below infinity, so it wins. On equal sums
        // the strict comparison keeps the earlier recording.
        if (sum < bestSum) {
            bestSum = sum;
            best = i;
        }
    }
    *templ = std::move(examples[best]);
    return true;
}

}  // namespace reference
}  // namespace earshot
