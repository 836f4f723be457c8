#include "modules/reference/detect/Dtw.h"

#include <algorithm>
#include <cmath>

namespace earshot {
namespace reference {

namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();
// Below this squared length a frame has no direction to compare.
constexpr float kTinyNorm = 1e-12f;
// Template frames whose dot products with a live frame are taken together.
constexpr size_t kLanes = 8;

struct Step {
    float sum;
    uint32_t length;
};

float mean(float sum, uint32_t length) { return sum / static_cast<float>(length); }

// One over the length of a frame of dims floats; 0 when it is too short to have a direction.
float unitScale(const float* frame, size_t dims) {
    float norm = 0.0f;
    for (size_t k = 0; k < dims; ++k) norm += frame[k] * frame[k];
    return norm < kTinyNorm ? 0.0f : 1.0f / std::sqrt(norm);
}

// The cosine distance of two frames of dims floats whose unitScales multiply to scale: one dot
// product. SubsequenceDtw keeps its template frames of unit length, so for each live frame
// scale is that frame's own; cosineDistance is this with both frames' scales.
float scaledCosineDistance(const float* a, const float* b, float scale, size_t dims) {
    float dot = 0.0f;
    for (size_t k = 0; k < dims; ++k) dot += a[k] * b[k];
    return 1.0f - dot * scale;
}

}  // namespace

float frameDistance(const float* a, const float* b, size_t dims) {
    float sum = 0.0f;
    for (size_t k = 0; k < dims; ++k) {
        float d = a[k] - b[k];
        sum += d * d;
    }
    return std::sqrt(sum);
}

float cosineDistance(const float* a, const float* b, size_t dims) {
    return scaledCosineDistance(a, b, unitScale(a, dims) * unitScale(b, dims), dims);
}

SubsequenceDtw::SubsequenceDtw(const float* templ, size_t frames, size_t dims, size_t liveOffset,
                               FrameCost cost)
    : mTemplate(templ, templ + frames * dims),
      mFrames(frames),
      mDims(dims),
      mLiveOffset(liveOffset),
      mCost(cost),
      mBeforePrevious(frames),
      mPrevious(frames),
      mCurrent(frames),
      mDistances(frames) {
    if (mCost == FrameCost::kRelativeCosine) {
        for (size_t i = 0; i < mFrames; ++i) {
            float* t = &mTemplate[i * mDims];
            const float scale = unitScale(t, mDims);
            for (size_t k = 0; k < mDims; ++k) t[k] *= scale;
        }
        interleave();
    }
    reset();
}

void SubsequenceDtw::interleave() {
    const size_t blocks = (mFrames + kLanes - 1) / kLanes;
    mLanes.assign(blocks * mDims * kLanes, 0.0f);
    for (size_t i = 0; i < mFrames; ++i) {
        for (size_t k = 0; k < mDims; ++k) {
            mLanes[(i / kLanes) * mDims * kLanes + k * kLanes + i % kLanes] =
                mTemplate[i * mDims + k];
        }
    }
    mTemplate.clear();
    mTemplate.shrink_to_fit();
}

void SubsequenceDtw::reset() {
    for (auto* column : {&mBeforePrevious, &mPrevious, &mCurrent}) {
        for (Cell& cell : *column) cell = Cell{kInfinity, 0};
    }
}

void SubsequenceDtw::frameCosts(const float* live) {
    if (mCost == FrameCost::kEuclidean) {
        for (size_t i = 0; i < mFrames; ++i) {
            mDistances[i] = frameDistance(&mTemplate[i * mDims], live, mDims);
        }
        return;
    }
    // The template's frames are of unit length (or zero): the live frame's own scale is all
    // the cosine needs.
    const float scale = unitScale(live, mDims);
    float best = std::numeric_limits<float>::infinity();
    for (size_t first = 0; first < mFrames; first += kLanes) {
        // kLanes dot products at once, each summed in the order scaledCosineDistance sums one.
        const float* block = &mLanes[first * mDims];
        float dot[kLanes] = {};
        for (size_t k = 0; k < mDims; ++k) {
            for (size_t lane = 0; lane < kLanes; ++lane) {
                dot[lane] += block[k * kLanes + lane] * live[k];
            }
        }
        const size_t count = std::min(kLanes, mFrames - first);
        for (size_t lane = 0; lane < count; ++lane) {
            mDistances[first + lane] = 1.0f - dot[lane] * scale;
            best = std::min(best, mDistances[first + lane]);
        }
    }
    for (float& d : mDistances) d -= kRelativeShare * best;
}

DtwMatch SubsequenceDtw::push(const float* frame, uint64_t frameIndex) {
    frameCosts(frame + mLiveOffset);
    mCurrent[0] = Cell{mDistances[0], frameIndex};
    for (size_t i = 1; i < mFrames; ++i) {
        Cell best = mPrevious[i - 1];
        if (mBeforePrevious[i - 1].sum < best.sum) best = mBeforePrevious[i - 1];
        float d = mDistances[i];
        if (i >= 2) {
            float faster = mPrevious[i - 2].sum + mDistances[i - 1];
            if (faster < best.sum) best = Cell{faster, mPrevious[i - 2].start};
        }
        mCurrent[i] = Cell{best.sum + d, best.start};
    }
    mBeforePrevious.swap(mPrevious);
    mPrevious.swap(mCurrent);

    DtwMatch match;
    const Cell& end = mPrevious[mFrames - 1];
    if (std::isinf(end.sum)) return match;
    match.distance = end.sum / static_cast<float>(mFrames);
    match.startFrame = end.start;
    match.endFrame = frameIndex;
    return match;
}

float dtwDistance(const FeatureMatrix& a, const FeatureMatrix& b) {
    size_t n = a.frames(), m = b.frames();
    std::vector<Step> previous(m), current(m);
    for (size_t i = 0; i < n; ++i) {
        for (size_t j = 0; j < m; ++j) {
            float d = frameDistance(a.frame(i), b.frame(j), a.dims);
            if (i == 0 && j == 0) {
                current[j] = Step{d, 1};
                continue;
            }
            Step best{kInfinity, 1};
            auto consider = [&](const Step& s) {
                if (mean(s.sum + d, s.length + 1) < mean(best.sum + d, best.length + 1)) best = s;
            };
            if (j > 0) consider(current[j - 1]);
            if (i > 0) consider(previous[j]);
            if (i > 0 && j > 0) consider(previous[j - 1]);
            current[j] = Step{best.sum + d, best.length + 1};
        }
        previous.swap(current);
    }
    return mean(previous[m - 1].sum, previous[m - 1].length);
}

}  // namespace reference
}  // namespace earshot
