#include "Detector.h"

#include <cmath>

namespace earshot {
namespace reference {

namespace {

// Mean frame distances measured on synthesised speech: the same phrase by other voices lies
// around 7 to 9, unrelated speech at 12 and above.
constexpr float kCloseDistance = 6.0f;
constexpr float kUnrelatedDistance = 16.0f;

}  // namespace

uint32_t confidenceFromDistance(float distance) {
    if (!(distance < kUnrelatedDistance)) return 0;  // Also infinity and NaN.
    if (distance <= kCloseDistance) return 100;
    float scaled = 100.0f * (kUnrelatedDistance - distance) / (kUnrelatedDistance - kCloseDistance);
    return static_cast<uint32_t>(std::lround(scaled));
}

Detector::Detector(const FeatureMatrix& templ, uint32_t threshold)
    : mDtw(templ.values.data(), templ.frames()), mThreshold(threshold) {}

bool Detector::push(const float* frame, uint64_t frameIndex, Detection* hit) {
    DtwMatch match = mDtw.push(frame, frameIndex);
    uint32_t confidence = confidenceFromDistance(match.distance);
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
    mDtw.reset();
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
