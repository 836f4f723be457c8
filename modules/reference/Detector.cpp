#include "Detector.h"

#include <cmath>

namespace earshot {
namespace reference {

namespace {

struct Scale {
    float close;      // At or below: confidence 100.
    float unrelated;  // At or above: confidence 0.
};

// Mean frame costs measured on synthesised speech (bench/detection). Legacy features, by
// Euclidean distance: the same phrase by other voices lies around 7 to 9, unrelated speech at 12
// and above. Normalised features, by relative cosine cost: 0 is an exact repetition; the phrase
// by other voices of the enrolled synthesiser lies around 0.05 to 0.16, by other synthesisers
// around 0.2 to 0.4; the best match in an hour of ordinary speech lies around 0.27, most
// ordinary speech at 0.35 to 0.5.
constexpr Scale kLegacyScale{6.0f, 16.0f};
constexpr Scale kNormalisedScale{0.0f, 0.60f};

Scale scaleFor(FeatureKind kind) {
    return kind == FeatureKind::kLegacy ? kLegacyScale : kNormalisedScale;
}

}  // namespace

uint32_t confidenceFromDistance(float distance, FeatureKind kind) {
    const Scale scale = scaleFor(kind);
    if (!(distance < scale.unrelated)) return 0;  // Also infinity and NaN.
    if (distance <= scale.close) return 100;
    float scaled = 100.0f * (scale.unrelated - distance) / (scale.unrelated - scale.close);
    return static_cast<uint32_t>(std::lround(scaled));
}

Detector::Detector(const PhraseTemplate& phrase, uint32_t threshold)
    : mKind(phrase.featureKind), mThreshold(threshold) {
    const size_t dims = featureDims(mKind), offset = featureOffset(mKind);
    for (const FeatureMatrix& example : phrase.examples) {
        mExamples.emplace_back(
            example.values.data(), example.frames(), dims, offset,
            mKind == FeatureKind::kLegacy ? FrameCost::kEuclidean : FrameCost::kRelativeCosine);
    }
}

bool Detector::push(const float* frame, uint64_t frameIndex, Detection* hit) {
    DtwMatch match;
    for (SubsequenceDtw& example : mExamples) {
        DtwMatch m = example.push(frame, frameIndex);
        if (m.distance < match.distance) match = m;
    }
    uint32_t confidence = confidenceFromDistance(match.distance, mKind);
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
