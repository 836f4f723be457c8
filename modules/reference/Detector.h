// Detector: decides, frame by frame, when a phrase has been heard.
//
// It follows the live features with one SubsequenceDtw per example of the phrase and takes,
// after each frame, the best of their matches. The match distance becomes a confidence from 0
// to 100 (confidenceFromDistance). Once the confidence reaches the threshold, the detector keeps
// following for a short while (kPeakHoldFrames) to find the best-matching moment, then reports
// that one; so one utterance gives one detection, with the position of its best alignment.
// After a detection, every alignment starts afresh, so the utterance reported cannot trigger a
// second time.
//
// One detector is used by one thread at a time; it copies what it needs from the template.
#ifndef EARSHOT_MODULES_REFERENCE_DETECTOR_H
#define EARSHOT_MODULES_REFERENCE_DETECTOR_H

#include <cstdint>
#include <vector>

#include "Dtw.h"
#include "Features.h"
#include "ModelFormat.h"

namespace earshot {
namespace reference {

// Frames the detector waits past a candidate for a better one before it reports.
constexpr uint32_t kPeakHoldFrames = 20;

struct Detection {
    uint32_t confidence = 0;
    uint64_t startFrame = 0;
    uint64_t endFrame = 0;
};

// The confidence, 0 to 100, for a mean frame cost of features of the given kind; it falls
// linearly with the cost. For normalised features: 100 is an exact repetition of an example;
// the phrase said again by the enrolled voice or a like one scores 75 to 90; ordinary speech
// that is not the phrase mostly scores 15 to 40, and 55 (the level `earshot enroll` gives a
// model unless told otherwise) is where synthesised ordinary speech by many voices triggered
// about 0.4 times an hour. For legacy features: 100 at or below the distance of a close
// repetition, 0 at or above that of unrelated speech.
uint32_t confidenceFromDistance(float distance, FeatureKind kind = FeatureKind::kNormalised);

class Detector {
  public:
    // phrase holds one example or more, each of at least one frame; threshold is 0 to 100. The
    // live frames pushed are whole feature frames (or, for a template of normalised features,
    // frames of kFeatureDims values).
    Detector(const PhraseTemplate& phrase, uint32_t threshold);

    // Takes the live frame with stream index frameIndex. True, with *hit filled, when a
    // detection is complete.
    bool push(const float* frame, uint64_t frameIndex, Detection* hit);

    // At the end of the input: true, with *hit, when a candidate was still being held.
    bool flush(Detection* hit);

  private:
    std::vector<SubsequenceDtw> mExamples;
    FeatureKind mKind;
    uint32_t mThreshold;
    bool mHaveCandidate = false;
    uint32_t mFramesSinceCandidate = 0;
    Detection mCandidate;
    float mCandidateDistance = 0.0f;
};

}  // namespace reference
}  // namespace earshot

#endif  // EARSHOT_MODULES_REFERENCE_DETECTOR_H
