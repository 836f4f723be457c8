#include "modules/reference/features/Features.h"

#include <fftw3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <limits>
#include <mutex>

#include "modules/reference/audio/SampleRate.h"
#include "modules/reference/features/MelFilters.h"
#include "modules/reference/features/NoiseSuppressor.h"
#include "modules/reference/features/PhoneClassifier.h"

namespace earshot {
namespace reference {

namespace {

constexpr float kPreEmphasis = 0.97f;
constexpr float kEnergyFloor = 1e-10f;
constexpr float kTrimDb = 35.0f;
constexpr double kPi = 3.14159265358979323846;

constexpr size_t kLegacyMelBands = 40;
constexpr float kLegacyMinHz = 20.0f;
constexpr float kLegacyMaxHz = 8000.0f;

// The band of the normalised features, and the highest a warped band may reach.
constexpr float kMinHz = 300.0f;
constexpr float kMaxHz = 3400.0f;
constexpr float kTopHz = 7900.0f;
// The running normalisation's memory, in frames of sound (3 s), and the variance added to each
// so that a value that hardly varies is not blown up.
constexpr size_t kNormalisationFrames = 300;
constexpr double kVarianceFloor = 1.0;
// A frame is sound when it lies within kSoundGateDb of the loudest lately heard; that peak
// fades by kPeakFadeDb a frame (5 dB a second).
constexpr float kSoundGateDb = 30.0f;
constexpr float kPeakFadeDb = 0.05f;

static_assert(kMelBands <= kLegacyMelBands, "cepstra() keeps at most kLegacyMelBands bands");

// logEnergy is a natural logarithm of power: 10 dB is ln(10).
float dbToLog(float db) { return db / 10.0f * std::log(10.0f); }

// FFTW's planner is not thread-safe; executing a finished plan is.
std::mutex& planMutex() {
    static std::mutex mutex;
    return mutex;
}

// DCT-II rows 1..dims of bands log energies (row 0, the level, is left out).
std::vector<float> makeDct(size_t dims, size_t bands) {
    std::vector<float> dct(dims * bands);
    const double n = static_cast<double>(bands);
    for (size_t k = 0; k < dims; ++k) {
        for (size_t b = 0; b < bands; ++b) {
            dct[k * bands + b] = static_cast<float>(
                std::sqrt(2.0 / n) *
                std::cos(kPi * static_cast<double>(k + 1) * (static_cast<double>(b) + 0.5) / n));
        }
    }
    return dct;
}

// Log mel energies of a power spectrum, then their cosine transform into out.
void cepstra(const float* power, const MelFilters& filters, const std::vector<float>& dct,
             size_t dims, float* out) {
    const size_t bands = filters.bands();
    float logMel[kLegacyMelBands];
    filters.energies(power, logMel);
    for (size_t band = 0; band < bands; ++band) {
        logMel[band] = std::log(std::max(logMel[band], kEnergyFloor));
    }
    for (size_t k = 0; k < dims; ++k) {
        const float* row = &dct[k * bands];
        float c = 0.0f;
        for (size_t b = 0; b < bands; ++b) c += row[b] * logMel[b];
        out[k] = c;
    }
}

// A 512-point real FFT's power spectrum of one window.
class Spectrum {
  public:
    Spectrum() {
        std::lock_guard<std::mutex> lock(planMutex());
        mIn = fftwf_alloc_real(kFftSize);
        mOut = fftwf_alloc_complex(kSpectrumBins);
        mPlan = fftwf_plan_dft_r2c_1d(static_cast<int>(kFftSize), mIn, mOut, FFTW_ESTIMATE);
    }
    ~Spectrum() {
        std::lock_guard<std::mutex> lock(planMutex());
        fftwf_destroy_plan(mPlan);
        fftwf_free(mOut);
        fftwf_free(mIn);
    }
    Spectrum(const Spectrum&) = delete;
    Spectrum& operator=(const Spectrum&) = delete;

    // power receives kSpectrumBins values; returns their sum.
    float power(const float* samples, const float* window, float* power) {
        for (size_t i = 0; i < kWindowSamples; ++i) mIn[i] = samples[i] * window[i];
        std::fill(mIn + kWindowSamples, mIn + kFftSize, 0.0f);
        fftwf_execute(mPlan);
        float total = 0.0f;
        for (size_t bin = 0; bin < kSpectrumBins; ++bin) {
            power[bin] = mOut[bin][0] * mOut[bin][0] + mOut[bin][1] * mOut[bin][1];
            total += power[bin];
        }
        return total;
    }

  private:
    float* mIn = nullptr;
    fftwf_complex* mOut = nullptr;
    fftwf_plan mPlan = nullptr;
};

}  // namespace

struct FeatureExtractor::State {
    std::vector<float> window = std::vector<float>(kWindowSamples);
    MelFilters legacyFilters{kLegacyMelBands, kLegacyMinHz, kLegacyMaxHz};
    std::vector<float> legacyDct = makeDct(kLegacyFeatureDims, kLegacyMelBands);
    MelFilters filters;
    std::vector<float> dct = makeDct(kFeatureDims, kMelBands);
    NoiseSuppressor suppressor;
    // Off: the "clean" samples are the samples as heard, still taken a suppressor block at a
    // time so that frames come out when they would with suppression.
    bool suppressNoise;
    // Off: no values are computed, only when each frame comes out.
    bool computes;
    Spectrum spectrum;

    // Pre-emphasised samples not yet consumed by a hop: as heard, and noise-suppressed. Both
    // begin at the same sample; the suppressed ones lag by up to a suppressor block.
    std::vector<float> raw;
    std::vector<float> clean;
    std::vector<float> unsuppressed;  // Samples waiting for a whole suppressor block.
    float lastRaw = 0.0f;
    float lastClean = 0.0f;

    // The running normalisation: mean and variance of each normalised value over the frames of
    // sound heard, weighted to the last kNormalisationFrames of them.
    double mean[kFeatureDims] = {};
    double variance[kFeatureDims] = {};
    size_t soundFrames = 0;
    float peakLogEnergy = -std::numeric_limits<float>::infinity();

    // Frames computed and not yet given out, which wait for the normalised vectors of the
    // kPhoneContext frames after them; and the normalised vectors of the last kPhoneWindow
    // frames computed, the newest last.
    using Frame = std::array<float, kFrameValues>;
    std::deque<std::pair<Frame, float>> held;
    std::deque<std::array<float, kFeatureDims>> recent;
    size_t computed = 0;

    State(float warp, bool suppress, FrameValues values)
        : filters(kMelBands, kMinHz * warp, std::min(kMaxHz * warp, kTopHz)),
          suppressNoise(suppress),
          computes(values == FrameValues::kFeatures) {
        for (size_t i = 0; i < kWindowSamples; ++i) {
            window[i] = static_cast<float>(
                0.54 - 0.46 * std::cos(2.0 * kPi * static_cast<double>(i) / (kWindowSamples - 1)));
        }
    }

    void take(const float* samples, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            raw.push_back(samples[i] - kPreEmphasis * lastRaw);
            lastRaw = samples[i];
            unsuppressed.push_back(samples[i]);
            if (unsuppressed.size() < kSuppressorBlock) continue;
            if (suppressNoise && computes) suppressor.process(unsuppressed.data());
            for (float s : unsuppressed) {
                clean.push_back(s - kPreEmphasis * lastClean);
                lastClean = s;
            }
            unsuppressed.clear();
        }
    }

    // Whether a frame of this energy is sound rather than the pause between words: within
    // kSoundGateDb of the loudest lately heard, which fades by kPeakFadeDb a frame.
    bool isSound(float logEnergy) {
        peakLogEnergy = std::max(logEnergy, peakLogEnergy - dbToLog(kPeakFadeDb));
        return logEnergy > peakLogEnergy - dbToLog(kSoundGateDb);
    }

    void normalise(float* values, float logEnergy) {
        if (isSound(logEnergy)) {
            ++soundFrames;
            // An average of all frames so far until there are enough, then a moving one.
            double weight = 1.0 / static_cast<double>(std::min(soundFrames, kNormalisationFrames));
            for (size_t k = 0; k < kFeatureDims; ++k) {
                double d = values[k] - mean[k];
                mean[k] += weight * d;
                variance[k] += weight * (d * d * (1.0 - weight) - variance[k]);
            }
        }
        if (soundFrames == 0) {
            std::fill(values, values + kFeatureDims, 0.0f);
            return;
        }
        for (size_t k = 0; k < kFeatureDims; ++k) {
            double scale = 1.0 / std::sqrt(variance[k] + kVarianceFloor);
            values[k] = static_cast<float>((values[k] - mean[k]) * scale);
        }
    }

    void frame(const float* rawWindow, const float* cleanWindow, FeatureMatrix* out) {
        Frame whole{};  // The phone values are filled in when the frame is released.
        if (!computes) {
            held.emplace_back(whole, 0.0f);
            ++computed;
            if (computed > kPhoneContext) release(out);
            return;
        }
        float power[kSpectrumBins];
        float total = spectrum.power(rawWindow, window.data(), power);
        cepstra(power, legacyFilters, legacyDct, kLegacyFeatureDims, whole.data() + kFeatureDims);
        float cleanTotal = spectrum.power(cleanWindow, window.data(), power);
        cepstra(power, filters, dct, kFeatureDims, whole.data());
        normalise(whole.data(), std::log(std::max(cleanTotal, kEnergyFloor)));
        std::array<float, kFeatureDims> normalised;
        std::copy(whole.begin(), whole.begin() + kFeatureDims, normalised.begin());
        recent.push_back(normalised);
        if (recent.size() > kPhoneWindow) recent.pop_front();
        held.emplace_back(whole, std::log(std::max(total, kEnergyFloor)));
        ++computed;
        if (computed > kPhoneContext) release(out);
    }

    // Gives out the oldest held frame.
    void release(FeatureMatrix* out) {
        Frame& frame = held.front().first;
        if (computes) classify(frame.data() + kPhoneOffset);
        out->values.insert(out->values.end(), frame.begin(), frame.end());
        out->logEnergy.push_back(held.front().second);
        held.pop_front();
    }

    // The phone values of the oldest held frame; the newest frame stands in for any later
    // context.
    void classify(float* phones) const {
        const size_t last = computed - 1;
        const size_t t = computed - held.size();
        const size_t oldest = computed - recent.size();  // Frame index of recent.front().
        const float* context[kPhoneWindow];
        for (size_t c = 0; c < kPhoneWindow; ++c) {
            size_t index = t + c < kPhoneContext ? 0 : std::min(t + c - kPhoneContext, last);
            context[c] = recent[index - oldest].data();
        }
        classifyPhones(context, phones);
    }
};

FeatureExtractor::FeatureExtractor(float warp, bool suppressNoise, FrameValues values)
    : mState(std::make_unique<State>(warp, suppressNoise, values)) {}
FeatureExtractor::~FeatureExtractor() = default;

void FeatureExtractor::push(const float* samples, size_t count, FeatureMatrix* out) {
    State& s = *mState;
    out->dims = kFrameValues;
    s.take(samples, count);
    size_t start = 0;
    while (s.clean.size() - start >= kWindowSamples) {
        s.frame(s.raw.data() + start, s.clean.data() + start, out);
        start += kHopSamples;
    }
    s.raw.erase(s.raw.begin(), s.raw.begin() + static_cast<long>(start));
    s.clean.erase(s.clean.begin(), s.clean.begin() + static_cast<long>(start));
}

void FeatureExtractor::flush(FeatureMatrix* out) {
    State& s = *mState;
    out->dims = kFrameValues;
    while (!s.held.empty()) s.release(out);
}

size_t FeatureExtractor::framesComputed() const { return mState->computed; }

FeatureMatrix extractFeatures(const std::vector<float>& samples) {
    FeatureExtractor extractor;
    FeatureMatrix out;
    extractor.push(samples.data(), samples.size(), &out);
    extractor.flush(&out);
    return out;
}

FeatureMatrix extractEnrollmentFeatures(const std::vector<float>& samples, float warp) {
    FeatureExtractor extractor(warp);
    FeatureMatrix both;
    extractor.push(samples.data(), samples.size(), &both);
    const size_t firstHearing = extractor.framesComputed();
    extractor.push(samples.data(), samples.size(), &both);
    extractor.flush(&both);
    FeatureMatrix second;
    second.dims = both.dims;
    second.values.assign(both.values.begin() + static_cast<long>(firstHearing * both.dims),
                         both.values.end());
    second.logEnergy.assign(both.logEnergy.begin() + static_cast<long>(firstHearing),
                            both.logEnergy.end());
    return second;
}

FeatureMatrix trimSilence(const FeatureMatrix& features) {
    FeatureMatrix out;
    out.dims = features.dims;
    if (features.frames() == 0) return out;
    float loudest = *std::max_element(features.logEnergy.begin(), features.logEnergy.end());
    float floor = loudest - dbToLog(kTrimDb);
    size_t first = 0;
    while (features.logEnergy[first] < floor) ++first;
    size_t last = features.frames() - 1;
    while (features.logEnergy[last] < floor) --last;
    out.values.assign(features.values.begin() + static_cast<long>(first * features.dims),
                      features.values.begin() + static_cast<long>((last + 1) * features.dims));
    out.logEnergy.assign(features.logEnergy.begin() + static_cast<long>(first),
                         features.logEnergy.begin() + static_cast<long>(last + 1));
    return out;
}

size_t featureOffset(FeatureKind kind) { return kind == FeatureKind::kLegacy ? kFeatureDims : 0; }

size_t featureDims(FeatureKind kind) {
    return kind == FeatureKind::kLegacy ? kLegacyFeatureDims : kFeatureDims;
}

FeatureMatrix selectFeatures(const FeatureMatrix& frames, FeatureKind kind) {
    FeatureMatrix out;
    out.dims = featureDims(kind);
    out.logEnergy = frames.logEnergy;
    const size_t offset = featureOffset(kind);
    for (size_t i = 0; i < frames.frames(); ++i) {
        const float* f = frames.frame(i) + offset;
        out.values.insert(out.values.end(), f, f + out.dims);
    }
    return out;
}

}  // namespace reference
}  // namespace earshot
