// Features: turns 16 kHz mono samples into one feature frame every 10 ms.
//
// Each frame is a 25 ms Hamming window of pre-emphasised samples and its power spectrum (a
// 512-point FFT), from which two feature vectors are taken:
//
// - The normalised features, which the current models are made of: the input first goes
//   through a noise suppressor; the spectrum is reduced to kMelBands mel bands between 300 and
//   3400 Hz (the band a telephone carries, so that telephone audio and wide-band audio give the
//   same features) and their logarithms; the vector is the discrete cosine transform of those
//   without its first coefficient (the level), less a running mean and divided by a running
//   deviation over the last few seconds of sound, so that the speaker's voice and the channel
//   (a fixed spectral colouring) weigh less than the words.
// - The legacy features that models of format version 1 hold: 40 mel bands from 20 Hz to
//   8 kHz of the unsuppressed input, their logarithms and cosine transform without the level;
//   not normalised.
//
// - The phone vector (PhoneClassifier.h) of the normalised features of the frame and of its
//   neighbours, which current models are matched by.
//
// A frame holds kFeatureDims normalised values, then kLegacyFeatureDims legacy ones, then
// kPhoneClasses phone values; the frame's log energy is kept beside it for trimming silence. A
// FeatureExtractor is streaming: samples may be pushed in blocks of any size, and a frame comes
// out once its window and the windows of the kPhoneContext frames after it are complete (50 ms
// later); flush() gives the last ones at the end of the input. One extractor is used by one
// thread at a time.
#ifndef EARSHOT_MODULES_REFERENCE_FEATURES_FEATURES_H
#define EARSHOT_MODULES_REFERENCE_FEATURES_FEATURES_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "modules/reference/features/PhoneWeights.h"

namespace earshot {
namespace reference {

constexpr size_t kWindowSamples = 400;  // 25 ms
constexpr size_t kHopSamples = 160;     // 10 ms
constexpr uint32_t kFrameMs = 10;
constexpr uint32_t kWindowMs = 25;
constexpr size_t kMelBands = 24;
constexpr size_t kFeatureDims = 12;
constexpr size_t kLegacyFeatureDims = 12;
constexpr size_t kPhoneOffset = kFeatureDims + kLegacyFeatureDims;
constexpr size_t kFrameValues = kPhoneOffset + kPhoneClasses;

// Which of a frame's vectors a template is made of.
enum class FeatureKind : uint32_t {
    kNormalised = 0,  // kFeatureDims values from the start of the frame.
    kLegacy = 1,      // kLegacyFeatureDims values after the normalised ones.
};

// Frames of `dims` floats each, stored one after another: whole frames (kFrameValues) as the
// extractor makes them, or one kind's vectors as a template keeps them.
struct FeatureMatrix {
    size_t dims = kFrameValues;
    std::vector<float> values;
    std::vector<float> logEnergy;  // One per frame.

    size_t frames() const { return logEnergy.size(); }
    const float* frame(size_t i) const { return values.data() + i * dims; }
};

// What the frames an extractor gives out hold.
enum class FrameValues {
    kFeatures,  // Every vector described above.
    kNone,      // Zeros, for a listener that only keeps time by the frames: nothing is computed.
};

class FeatureExtractor {
  public:
    // warp scales the normalised features' band edges (above 1: the band moves up), as a
    // shorter vocal tract would move a voice's resonances; 1 for live input. Without
    // suppressNoise the normalised features are taken from the input as heard. The frames come
    // out at the same moments whatever suppressNoise and values are.
    explicit FeatureExtractor(float warp = 1.0f, bool suppressNoise = true,
                              FrameValues values = FrameValues::kFeatures);
    ~FeatureExtractor();
    FeatureExtractor(const FeatureExtractor&) = delete;
    FeatureExtractor& operator=(const FeatureExtractor&) = delete;

    // Feeds samples; appends every frame they complete to *out (whole frames).
    void push(const float* samples, size_t count, FeatureMatrix* out);

    // At the end of the input: appends the frames still waiting for the frames after them,
    // the last frame standing in for those.
    void flush(FeatureMatrix* out);

    // Frames whose window is complete, those not yet given out included.
    size_t framesComputed() const;

  private:
    struct State;
    std::unique_ptr<State> mState;
};

// The features of a whole recording (whole frames), flushed.
FeatureMatrix extractFeatures(const std::vector<float>& samples);

// The features of a recording to enrol: the recording is heard twice and the second hearing's
// frames are kept, so that the running normalisation has settled on the voice as it has in a
// live stream by the time a phrase is said. warp is the extractor's (see FeatureExtractor).
FeatureMatrix extractEnrollmentFeatures(const std::vector<float>& samples, float warp = 1.0f);

// The frames between the first and the last whose energy lies within 35 dB of the loudest, so
// that leading and trailing silence does not become part of a template. Empty input stays empty.
FeatureMatrix trimSilence(const FeatureMatrix& features);

// One kind's vectors of whole frames, as a template of that kind keeps them.
FeatureMatrix selectFeatures(const FeatureMatrix& frames, FeatureKind kind);

// Where a kind's vector begins in a whole frame, and how many values it has.
size_t featureOffset(FeatureKind kind);
size_t featureDims(FeatureKind kind);

}  // namespace reference
}  // namespace earshot

#endif  // EARSHOT_MODULES_REFERENCE_FEATURES_FEATURES_H
