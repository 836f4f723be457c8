// Detector: decides, frame by frame, when a phrase has been heard.
//
// It follows the live features with one SubsequenceDtw per example of the phrase and takes,
// after each frame, the best of their matches. Examples of normalised features are matched by
// their phone vectors (PhoneClassifier.h); those of version 1 models by their legacy features.
// The match distance becomes a confidence from 0 to 100 (confidenceFromDistance). Once the
// confidence reaches the threshold, the detector keeps following for a short while
// (kPeakHoldFrames) to find the best-matching moment, then reports that one; so one utterance
// gives one detection, with the position of its best alignment.
// After a detection, every alignment starts afresh, so the utterance reported cannot trigger a
// second time.
//
// One detector is used by one thread at a time. What it matches against is prepared once a
// model is loaded (preparePhrase), since that takes a while, and shared by every detector of the
// phrase.
#ifndef EARSHOT_MODULES_REFERENCE_DETECT_DETECTOR_H
#define EARSHOT_MODULES_REFERENCE_DETECT_DETECTOR_H

#include <cstdint>
#include <memory>
#include <vector>

#include "modules/reference/detect/Dtw.h"
#include "modules/reference/features/Features.h"
#include "modules/reference/format/ModelFormat.h"

namespace earshot {
namespace reference {

// Frames the detector waits past a candidate for a better one before it reports.
constexpr uint32_t kPeakHoldFrames = 20;

struct Detection {
    uint32_t confidence = 0;
    uint64_t startFrame = 0;
    uint64_t endFrame = 0;
};

// A phrase as its detectors match it; it does not change once made.
struct PreparedPhrase {
    FeatureKind kind = FeatureKind::kNormalised;
    // The examples' phone frames (normalised features), or the examples as they are (legacy).
    std::vector<FeatureMatrix> examples;
    // Normalised features: the mean, over each half second of BackgroundSpeech, of the
    // smallest match cost any example reaches there; how closely the phrase comes to matching
    // speech that is not the phrase.
    float backgroundCost = 0.0f;
};

// Prepares a phrase of one example or more, each of at least one frame. Any thread.
std::shared_ptr<const PreparedPhrase> preparePhrase(const PhraseTemplate& phrase);

// The smallest match cost any of the phrase's examples reaches at each of frames (infinity where
// no match of an allowed length ends there). frames are whole frames or, with phonesOnly and a
// phone-matched phrase, frames of phone values alone.
std::vector<float> matchCosts(const PreparedPhrase& phrase, const FeatureMatrix& frames,
                              bool phonesOnly = false);

// The confidence, 0 to 100, for a mean frame cost; it falls as the cost rises, piece by piece
// linearly.
//
// Normalised features: the margin is how far the cost lies below the phrase's background cost
// (how well ordinary speech matches it). No margin is 0; kDefaultMargin is kDefaultConfidence, the
// level `earshot enroll` gives a model unless told otherwise, where synthesised ordinary speech by
// many voices triggered less than once in an hour (at level 50, 2.6 times); from there the
// confidence rises evenly to 100 at an exact repetition (cost 0). The phrase said again by the
// enrolled voice or a like one scores about 70 to 90; by voices unlike it, mostly 30 to 65;
// ordinary speech mostly below 30.
//
// Legacy features: 100 at or below the distance of a close repetition, 0 at or above that of
// unrelated speech.
constexpr float kDefaultMargin = 0.16f;
uint32_t confidenceFromDistance(float distance, const PreparedPhrase& phrase);

class Detector {
  public:
    // phrase is not null; threshold is 0 to 100. The live frames pushed are whole frames.
    Detector(std::shared_ptr<const PreparedPhrase> phrase, uint32_t threshold);
    // Prepares the phrase itself.
    Detector(const PhraseTemplate& phrase, uint32_t threshold);

    // Takes the live frame with stream index frameIndex. True, with *hit filled, when a
    // detection is complete.
    bool push(const float* frame, uint64_t frameIndex, Detection* hit);

    // At the end of the input: true, with *hit, when a candidate was still being held.
    bool flush(Detection* hit);

    // The confidence of the best match ending at the last frame pushed: what the phrase scores
    // now (0 before the first frame and while no match of an allowed length ends there).
    uint32_t confidence() const { return mConfidence; }

    // The best match since the confidence last reached the threshold, held to see whether a
    // better one follows; null while there is none. Valid until the next push or flush.
    const Detection* candidate() const { return mHaveCandidate ? &mCandidate : nullptr; }

    // The level the confidence must reach from the next frame on; 0 to 100.
    void setThreshold(uint32_t threshold) { mThreshold = threshold; }
    uint32_t threshold() const { return mThreshold; }

  private:
    std::shared_ptr<const PreparedPhrase> mPhrase;
    std::vector<SubsequenceDtw> mExamples;
    uint32_t mThreshold;
    uint32_t mConfidence = 0;
    bool mHaveCandidate = false;
    uint32_t mFramesSinceCandidate = 0;
    Detection mCandidate;
    float mCandidateDistance = 0.0f;
};

}  // namespace reference
}  // namespace earshot

#endif  // EARSHOT_MODULES_REFERENCE_DETECT_DETECTOR_H
