// Detector: decides, frame by frame, when a running template has been heard.
//
// It follows the live features with a SubsequenceDtw and turns the match distance into a
// confidence from 0 to 100. Once the confidence reaches the threshold, it keeps following for a
// short while (kPeakHoldFrames) to find the best-matching moment, then reports that one; so one
// utterance gives one detection, with the position of its best alignment. One detector is used
// by one thread at a time.
#ifndef EARSHOT_MODULES_REFERENCE_DETECTOR_H
#define EARSHOT_MODULES_REFERENCE_DETECTOR_H

#include <cstdint>

#include "Dtw.h"
#include "Features.h"

namespace earshot {
namespace reference {

// Frames the detector waits past a candidate for a better one before it reports.
constexpr uint32_t kPeakHoldFrames = 20;

struct Detection {
    uint32_t confidence = 0;
    uint64_t startFrame = 0;
    uint64_t endFrame = 0;
};

// The confidence, 0 to 100, for a mean frame distance: 100 at or below the distance of a close
// repetition, 0 at or above that of unrelated speech, linear between.
uint32_t confidenceFromDistance(float distance);

class Detector {
  public:
    // templ holds frames * kFeatureDims floats (frames >= 1); threshold is 0 to 100.
    Detector(const FeatureMatrix& templ, uint32_t threshold);

    // Takes the live frame with stream index frameIndex. True, with *hit filled, when a
    // detection is complete.
    bool push(const float* frame, uint64_t frameIndex, Detection* hit);

    // At the end of the input: true, with *hit, when a candidate was still being held.
    bool flush(Detection* hit);

  private:
    SubsequenceDtw mDtw;
    uint32_t mThreshold;
    bool mHaveCandidate = false;
    uint32_t mFramesSinceCandidate = 0;
    Detection mCandidate;
    float mCandidateDistance = 0.0f;
};

}  // namespace reference
}  // namespace earshot

#endif  // EARSHOT_MODULES_REFERENCE_DETECTOR_H
