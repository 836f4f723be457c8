// Dtw: dynamic time warping of feature frames against a template.
//
// SubsequenceDtw follows a live stream frame by frame and tells, after each frame, how well the
// best alignment of the whole template ending at that frame matches: the mean cost of template
// frames against the live frames aligned with them, and the frame where that alignment began.
// The alignment may start at any live frame. Every step advances the template by one frame and
// the live stream by one frame, by two (the live stream is slower: a live frame is skipped), or
// by one while the template takes two (the live stream is faster: two template frames meet one
// live frame). So every template frame counts exactly once, a path's cost is comparable whatever
// its start, and the live part of a match is half to twice the template's length.
//
// What a template frame costs against a live frame is the FrameCost:
// - kEuclidean: their Euclidean distance.
// - kRelativeCosine: their cosine distance (one less the cosine of the angle between them) less
//   kRelativeShare of the smallest cosine distance between that live frame and any template
//   frame. A live frame that resembles every template frame alike (as the voice or a noise
//   would make it) gains nothing from which one it is aligned with; what counts is whether it
//   resembles the frame it is aligned with more than the others.
//
// A template holds frames of `dims` values; each live frame it is given holds at least
// liveOffset + dims values, of which it compares those from liveOffset on (so one whole
// feature frame serves templates of either kind). One detector is used by one thread at a
// time; it copies the template it is given.
#ifndef EARSHOT_MODULES_REFERENCE_DETECT_DTW_H
#define EARSHOT_MODULES_REFERENCE_DETECT_DTW_H

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "modules/reference/features/Features.h"

namespace earshot {
namespace reference {

enum class FrameCost {
    kEuclidean,
    kRelativeCosine,
};

// The share of a live frame's best cosine distance to the template that kRelativeCosine takes
// off each of its costs.
constexpr float kRelativeShare = 0.6f;

struct DtwMatch {
    // Mean frame cost of the best alignment ending at the current frame; infinity when none of
    // an allowed length ends there.
    float distance = std::numeric_limits<float>::infinity();
    uint64_t startFrame = 0;  // Live frame index where it began.
    uint64_t endFrame = 0;    // Live frame index where it ends (the current frame).
};

class SubsequenceDtw {
  public:
    // templ holds frames * dims floats; frames must be at least 1.
    SubsequenceDtw(const float* templ, size_t frames, size_t dims = kFeatureDims,
                   size_t liveOffset = 0, FrameCost cost = FrameCost::kEuclidean);

    // Takes the live frame with stream index frameIndex.
    DtwMatch push(const float* frame, uint64_t frameIndex);

    // Forgets every alignment in progress.
    void reset();

    size_t templateFrames() const { return mFrames; }

  private:
    struct Cell {
        float sum;  // Infinity when no alignment reaches the cell.
        uint64_t start;
    };

    void frameCosts(const float* live);
    // Moves the template into mLanes.
    void interleave();

    std::vector<float> mTemplate;  // Frame after frame; empty once interleaved.
    // For kRelativeCosine, the unit-length template in blocks of kLanes frames (the last
    // filled out with zeros): each block's first values, then its second values, and so on.
    std::vector<float> mLanes;
    size_t mFrames;
    size_t mDims;
    size_t mLiveOffset;
    FrameCost mCost;
    // Accumulated costs at the last two live frames and the current one, template frame by
    // template frame.
    std::vector<Cell> mBeforePrevious;
    std::vector<Cell> mPrevious;
    std::vector<Cell> mCurrent;
    std::vector<float> mDistances;
};

// Euclidean distance between two frames of dims floats.
float frameDistance(const float* a, const float* b, size_t dims = kFeatureDims);

// One less the cosine of the angle between two frames of dims floats: 0 alike, 1 unrelated,
// 2 opposite. Two frames of zeros count as unrelated.
float cosineDistance(const float* a, const float* b, size_t dims);

// Mean frame distance of the best full alignment of a with b (both non-empty, of the same
// dims).
float dtwDistance(const FeatureMatrix& a, const FeatureMatrix& b);

}  // namespace reference
}  // namespace earshot

#endif  // EARSHOT_MODULES_REFERENCE_DETECT_DTW_H
