#include "modules/reference/detect/Detector.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "modules/reference/detect/BackgroundSpeech.h"
#include "modules/reference/features/PhoneClassifier.h"

namespace earshot {
namespace reference {

namespace {

struct Scale {
    float close;      // At or below: confidence 100.
    float unrelated;  // At or above: confidence 0.
};

// Legacy features, by Euclidean distance, measured on synthesised speech (bench/detection):
// the same phrase by other voices lies around 7 to 9, unrelated speech at 12 and above.
constexpr Scale kLegacyScale{6.0f, 16.0f};

// Phone frames are compared by relative cosine cost; the background cost is taken in blocks of
// half a second, as a detection is about that far from the next.
constexpr size_t kBackgroundBlockFrames = 50;

// A matcher of a prepared example against whole frames; phone examples may instead be matched
// against frames of phone values alone (phoneOffset 0).
SubsequenceDtw matcherOf(const FeatureMatrix& example, FeatureKind kind,
                         size_t phoneOffset = kPhoneOffset) {
    if (kind == FeatureKind::kLegacy) {
        return SubsequenceDtw(example.values.data(), example.frames(), kLegacyFeatureDims,
                              featureOffset(kind), FrameCost::kEuclidean);
    }
    return SubsequenceDtw(example.values.data(), example.frames(), kPhoneClasses, phoneOffset,
                          FrameCost::kRelativeCosine);
}

// The mean of the smallest cost in each block of kBackgroundBlockFrames; blocks where no match
// ends (the background is shorter than the example's shortest match) do not count.
float meanBlockMinimum(const std::vector<float>& costs) {
    double sum = 0.0;
    size_t blocks = 0;
    for (size_t b = 0; b < costs.size(); b += kBackgroundBlockFrames) {
        auto end =
            costs.begin() + static_cast<long>(std::min(costs.size(), b + kBackgroundBlockFrames));
        float lowest = *std::min_element(costs.begin() + static_cast<long>(b), end);
        if (std::isinf(lowest)) continue;
        sum += lowest;
        ++blocks;
    }
    return blocks == 0 ? 0.0f : static_cast<float>(sum / static_cast<double>(blocks));
}

}  // namespace

std::shared_ptr<const PreparedPhrase> preparePhrase(const PhraseTemplate& phrase) {
    auto prepared = std::make_shared<PreparedPhrase>();
    prepared->kind = phrase.featureKind;
    if (phrase.featureKind == FeatureKind::kLegacy) {
        prepared->examples = phrase.examples;
        return prepared;
    }
    for (const FeatureMatrix& example : phrase.examples) {
        prepared->examples.push_back(phoneFrames(example));
    }
    prepared->backgroundCost =
        meanBlockMinimum(matchCosts(*prepared, backgroundPhoneFrames(), true));
    return prepared;
}

std::vector<float> matchCosts(const PreparedPhrase& phrase, const FeatureMatrix& frames,
                              bool phonesOnly) {
    std::vector<float> best(frames.frames(), std::numeric_limits<float>::infinity());
    for (const FeatureMatrix& example : phrase.examples) {
        SubsequenceDtw dtw =
            phonesOnly ? matcherOf(example, phrase.kind, 0) : matcherOf(example, phrase.kind);
        for (size_t i = 0; i < frames.frames(); ++i) {
            best[i] = std::min(best[i], dtw.push(frames.frame(i), i).distance);
        }
    }
    return best;
}

uint32_t confidenceFromDistance(float distance, const PreparedPhrase& phrase) {
    const float top = static_cast<float>(kMaxConfidence);
    float scaled;
    if (phrase.kind == FeatureKind::kLegacy) {
        if (!(distance < kLegacyScale.unrelated)) return 0;  // Also infinity and NaN.
        scaled = top * (kLegacyScale.unrelated - distance) /
                 (kLegacyScale.unrelated - kLegacyScale.close);
    } else {
        if (!(distance < phrase.backgroundCost)) return 0;
        const float margin = phrase.backgroundCost - std::max(distance, 0.0f);
        const float atDefault = static_cast<float>(kDefaultConfidence);
        if (margin < kDefaultMargin) {
            scaled = atDefault * margin / kDefaultMargin;
        } else if (phrase.backgroundCost > kDefaultMargin) {
            scaled = atDefault + (top - atDefault) * (margin - kDefaultMargin) /
                                     (phrase.backgroundCost - kDefaultMargin);
        } else {
            scaled = top;
        }
    }
    return static_cast<uint32_t>(std::lround(std::min(scaled, top)));
}

Detector::Detector(std::shared_ptr<const PreparedPhrase> phrase, uint32_t threshold)
    : mPhrase(std::move(phrase)), mThreshold(threshold) {
    for (const FeatureMatrix& example : mPhrase->examples) {
        mExamples.push_back(matcherOf(example, mPhrase->kind));
    }
}

Detector::Detector(const PhraseTemplate& phrase, uint32_t threshold)
    : Detector(preparePhrase(phrase), threshold) {}

bool Detector::push(const float* frame, uint64_t frameIndex, Detection* hit) {
    DtwMatch match;
    for (SubsequenceDtw& example : mExamples) {
        DtwMatch m = example.push(frame, frameIndex);
        if (m.distance < match.distance) match = m;
    }
    uint32_t confidence = confidenceFromDistance(match.distance, *mPhrase);
    mConfidence = confidence;
    bool matched = !std::isinf(match.distance) && confidence >= mThreshold;
    // The best moment is the smallest distance, which still tells apart matches that the
    // confidence, capped at 100, does not.
    if (matched && (!mHaveCandidate || match.distance < mCandidateDistance)) {
        mCandidate = Detection{confidence, match.startFrame, match.endFrame};
        mCandidateDistance = match.distance;
        mHaveCandidate = true;
        mFramesSinceCandidate = 0;
        return false;
    }
    if (!mHaveCandidate) return false;
    if (++mFramesSinceCandidate < kPeakHoldFrames) return false;
    *hit = mCandidate;
    mHaveCandidate = false;
    // Alignments under way belong to the utterance just reported; later ones begin afresh.
    for (SubsequenceDtw& example : mExamples) example.reset();
    return true;
}

bool Detector::flush(Detection* hit) {
    if (!mHaveCandidate) return false;
    *hit = mCandidate;
    mHaveCandidate = false;
    return true;
}

}  // namespace reference
}  // namespace earshot
