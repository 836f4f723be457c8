// Features: turns 16 kHz mono samples into one feature vector every 10 ms.
//
// Each frame is a 25 ms Hamming window of pre-emphasised samples, its power spectrum (a 512-point
// FFT), 40 mel bands from 20 Hz to 8 kHz and their logarithms; the vector kept is the discrete
// cosine transform of those log-mel energies without its first coefficient (the overall level),
// so that loudness does not change the features. The frame's log energy is kept beside it for
// trimming silence.
//
// A FeatureExtractor is streaming: samples may be pushed in blocks of any size and frames come out
// as soon as their window is complete. One extractor is used by one thread at a time.
#ifndef EARSHOT_MODULES_REFERENCE_FEATURES_H
#define EARSHOT_MODULES_REFERENCE_FEATURES_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace earshot {
namespace reference {

constexpr size_t kWindowSamples = 400;  // 25 ms
constexpr size_t kHopSamples = 160;     // 10 ms
constexpr uint32_t kFrameMs = 10;
constexpr uint32_t kWindowMs = 25;
constexpr size_t kMelBands = 40;
constexpr size_t kFeatureDims = 12;

// Frames of kFeatureDims floats each, stored one after another.
struct FeatureMatrix {
    std::vector<float> values;
    std::vector<float> logEnergy;  // One per frame.

    size_t frames() const { return logEnergy.size(); }
    const float* frame(size_t i) const { return values.data() + i * kFeatureDims; }
};

class FeatureExtractor {
  public:
    FeatureExtractor();
    ~FeatureExtractor();
    FeatureExtractor(const FeatureExtractor&) = delete;
    FeatureExtractor& operator=(const FeatureExtractor&) = delete;

    // Feeds samples; appends every frame they complete to *out.
    void push(const float* samples, size_t count, FeatureMatrix* out);

  private:
    struct State;
    std::unique_ptr<State> mState;
};

// The features of a whole recording.
FeatureMatrix extractFeatures(const std::vector<float>& samples);

// The frames between the first and the last whose energy lies within 35 dB of the loudest, so
// that leading and trailing silence does not become part of a template. Empty input stays empty.
FeatureMatrix trimSilence(const FeatureMatrix& features);

}  // namespace reference
}  // namespace earshot

#endif  // EARSHOT_MODULES_REFERENCE_FEATURES_H
