/*
 * Computes cepstral features from a stream of samples and cuts quiet ends off the result. push()
 * filters each sample into a buffer, and State::frame() turns every full window there into one row
 * of values and one logEnergy entry, so the two vectors grow in step. The filter and cosine tables
 * and the FFT plan are built once per extractor and reused for each frame. The last input sample
 * and the unconsumed tail carry over between pushes, so block boundaries do not affect the frames.
 */
#include "Features.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "AudioFile.h"

namespace earshot {
namespace reference {

namespace {

constexpr size_t kFftSize = 512;
// A real input of 512 points has 257 distinct spectrum bins, 0 to 256; the rest mirror them.
constexpr size_t kBins = kFftSize / 2 + 1;
constexpr float kPreEmphasis = 0.97f;
constexpr float kMinMelHz = 20.0f;
constexpr float kMaxMelHz = 8000.0f;
constexpr float kEnergyFloor = 1e-10f;
constexpr float kTrimDb = 35.0f;
constexpr double kPi = 3.14159265358979323846;

// FFTW's planner is not thread-safe; executing a finished plan is.
std::mutex& planMutex() {
    static std::mutex mutex;
    return mutex;
}

float hzToMel(float hz) { return 2595.0f * std::log10(1.0f + hz / 700.0f); }
float melToHz(float mel) { return 700.0f * (std::pow(10.0f, mel / 2595.0f) - 1.0f); }

// Triangular filters, kMelBands rows of kBins weights.
std::vector<float> makeMelFilters() {
    std::vector<float> filters(kMelBands * kBins, 0.0f);
    float lo = hzToMel(kMinMelHz);
    float hi = hzToMel(kMaxMelHz);
    // Band b uses edges b, b + 1 and b + 2, so each triangle starts at the centre of the one
    // before it, and 40 bands need 42 edges.
    std::vector<float> edges(kMelBands + 2);
    for (size_t i = 0; i < edges.size(); ++i) {
        float mel = lo + (hi - lo) * static_cast<float>(i) / static_cast<float>(kMelBands + 1);
        // Edges are kept as fractional bin positions, not rounded. At 16 kHz one Hz is 0.032 bins,
        // so 8000 Hz lands on bin 256, the last one.
        edges[i] = melToHz(mel) * static_cast<float>(kFftSize) / static_cast<float>(kSampleRate);
    }
    for (size_t band = 0; band < kMelBands; ++band) {
        float left = edges[band], centre = edges[band + 1], right = edges[band + 2];
        for (size_t bin = 0; bin < kBins; ++bin) {
            float f = static_cast<float>(bin);
            float w = 0.0f;
            // The weight rises to 1 at the centre and falls to 0 at the right edge. Band 0 runs
            // from about bin 0.64 over 2.08 to 3.62, so only bins 1, 2 and 3 count in it.
            if (f > left && f <= centre) w = (f - left) / (centre - left);
            if (f > centre && f < right) w = (right - f) / (right - centre);
            filters[band * kBins + bin] = w;
        }
    }
    return filters;
}

// DCT-II rows 1..kFeatureDims (row 0, the level, is left out).
std::vector<float> makeDct() {
    std::vector<float> dct(kFeatureDims * kMelBands);
    for (size_t k = 0; k < kFeatureDims; ++k) {
        for (size_t n = 0; n < kMelBands; ++n) {
            // Each of these rows sums to zero, so a gain, which adds the same amount to every
            // log-mel value, cancels out.
            dct[k * kMelBands + n] = static_cast<float>(
                std::sqrt(2.0 / kMelBands) * std::cos(kPi * static_cast<double>(k + 1) *
                                                      (static_cast<double>(n) + 0.5) / kMelBands));
        }
    }
    return dct;
}

}  // namespace

struct FeatureExtractor::State {
    std::vector<float> window = std::vector<float>(kWindowSamples);
    std::vector<float> melFilters = makeMelFilters();
    std::vector<float> dct = makeDct();
    std::vector<float> buffered;  // Pre-emphasised samples not yet consumed by a hop.
    float lastSample = 0.0f;
    float* fftIn = nullptr;
    fftwf_complex* fftOut = nullptr;
    fftwf_plan plan = nullptr;

    State() {
        for (size_t i = 0; i < kWindowSamples; ++i) {
            window[i] = static_cast<float>(
                0.54 - 0.46 * std::cos(2.0 * kPi * static_cast<double>(i) / (kWindowSamples - 1)));
        }
        std::lock_guard<std::mutex> lock(planMutex());
        fftIn = fftwf_alloc_real(kFftSize);
        fftOut = fftwf_alloc_complex(kBins);
        // The plan is bound to these two buffers, so frame() has to copy its samples into fftIn,
        // and both must live as long as the plan.
        plan = fftwf_plan_dft_r2c_1d(static_cast<int>(kFftSize), fftIn, fftOut, FFTW_ESTIMATE);
    }

    ~State() {
        // Destroying a plan also touches the planner's shared state, so it needs the same lock as
        // creating one.
        std::lock_guard<std::mutex> lock(planMutex());
        fftwf_destroy_plan(plan);
        fftwf_free(fftOut);
        fftwf_free(fftIn);
    }

    void frame(const float* samples, FeatureMatrix* out) {
        for (size_t i = 0; i < kWindowSamples; ++i) fftIn[i] = samples[i] * window[i];
        // The window fills 400 of the 512 inputs; the remaining 112 are zero padding.
        std::fill(fftIn + kWindowSamples, fftIn + kFftSize, 0.0f);
        fftwf_execute(plan);
        float power[kBins];
        float total = 0.0f;
        for (size_t bin = 0; bin < kBins; ++bin) {
            power[bin] = fftOut[bin][0] * fftOut[bin][0] + fftOut[bin][1] * fftOut[bin][1];
            total += power[bin];
        }
        float logMel[kMelBands];
        for (size_t band = 0; band < kMelBands; ++band) {
            const float* w = &melFilters[band * kBins];
            float e = 0.0f;
            for (size_t bin = 0; bin < kBins; ++bin) e += w[bin] * power[bin];
            // The floor keeps the logarithm finite: a band with no energy gives ln(1e-10), about
            // -23.
            logMel[band] = std::log(std::max(e, kEnergyFloor));
        }
        for (size_t k = 0; k < kFeatureDims; ++k) {
            const float* row = &dct[k * kMelBands];
            float c = 0.0f;
            for (size_t n = 0; n < kMelBands; ++n) c += row[n] * logMel[n];
            out->values.push_back(c);
        }
        out->logEnergy.push_back(std::log(std::max(total, kEnergyFloor)));
    }
};

FeatureExtractor::FeatureExtractor() : mState(std::make_unique<State>()) {}
FeatureExtractor::~FeatureExtractor() = default;

void FeatureExtractor::push(const float* samples, size_t count, FeatureMatrix* out) {
    State& s = *mState;
    for (size_t i = 0; i < count; ++i) {
        // The first sample of a stream is filtered against 0. Later ones use lastSample, which
        // must hold the raw input, not the filtered value.
        s.buffered.push_back(samples[i] - kPreEmphasis * s.lastSample);
        s.lastSample = samples[i];
    }
    size_t start = 0;
    // With 720 samples buffered, frames start at 0, 160 and 320, and 240 samples stay for the next
    // push. The hop is shorter than the window, so start cannot pass the end and the subtraction
    // cannot wrap.
    while (s.buffered.size() - start >= kWindowSamples) {
        s.frame(s.buffered.data() + start, out);
        start += kHopSamples;
    }
    s.buffered.erase(s.buffered.begin(), s.buffered.begin() + static_cast<long>(start));
}

// Samples after the last full window yield no frame: 16000 samples give 98 frames, and fewer than
// 400 give none.
FeatureMatrix extractFeatures(const std::vector<float>& samples) {
    FeatureExtractor extractor;
    FeatureMatrix out;
    extractor.push(samples.data(), samples.size(), &out);
    return out;
}

FeatureMatrix trimSilence(const FeatureMatrix& features) {
    FeatureMatrix out;
    if (features.frames() == 0) return out;
    float loudest = *std::max_element(features.logEnergy.begin(), features.logEnergy.end());
    // logEnergy is a natural logarithm of power: 10 dB is ln(10).
    float floor = loudest - kTrimDb / 10.0f * std::log(10.0f);
    // The floor lies about 8.06 below the loudest frame, so that frame stops both searches before
    // they leave the vector, and first cannot end up after last.
    size_t first = 0;
    while (features.logEnergy[first] < floor) ++first;
    size_t last = features.frames() - 1;
    while (features.logEnergy[last] < floor) --last;
    out.values.assign(features.values.begin() + static_cast<long>(first * kFeatureDims),
                      features.values.begin() + static_cast<long>((last + 1) * kFeatureDims));
    out.logEnergy.assign(features.logEnergy.begin() + static_cast<long>(first),
                         features.logEnergy.begin() + static_cast<long>(last + 1));
    return out;
}

}  // namespace reference
}  // namespace earshot
