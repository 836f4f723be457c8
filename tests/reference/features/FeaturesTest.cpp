#include "modules/reference/audio/SampleRate.h"
#include "modules/reference/features/Features.h"
#include "modules/reference/features/NoiseSuppressor.h"
#include "modules/reference/features/PhoneClassifier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace earshot {
namespace reference {
namespace {

constexpr double kPi = 3.14159265358979323846;

TEST(FeaturesTest, StreamingGivesTheSameFramesAsOneBlock) {
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, 0.1f);
    std::vector<float> samples(8000);
    for (float& s : samples) s = noise(random);
    FeatureMatrix whole = extractFeatures(samples);
    FeatureExtractor extractor;
    FeatureMatrix pieces;
    for (size_t at = 0; at < samples.size(); at += 77) {
        size_t n = std::min<size_t>(77, samples.size() - at);
        extractor.push(samples.data() + at, n, &pieces);
    }
    extractor.flush(&pieces);
    EXPECT_EQ(whole.frames(), (samples.size() - kWindowSamples) / kHopSamples + 1);
    ASSERT_EQ(pieces.frames(), whole.frames());
    for (size_t i = 0; i < whole.values.size(); ++i) {
        ASSERT_NEAR(pieces.values[i], whole.values[i], 1e-3) << "value " << i;
    }
    // Each frame's phone values are those of its own normalised features and its neighbours'.
    FeatureMatrix phones = phoneFrames(selectFeatures(whole, FeatureKind::kNormalised));
    for (size_t f = 0; f < whole.frames(); ++f) {
        for (size_t k = 0; k < kPhoneClasses; ++k) {
            ASSERT_NEAR(whole.frame(f)[kPhoneOffset + k], phones.frame(f)[k], 1e-5)
                << "frame " << f;
        }
    }
}

// An extractor that keeps only time gives its frames at the moments the features come, however
// the samples are cut, and holds nothing in them.
TEST(FeaturesTest, FramesOfTimingAloneComeWhenFeaturesWould) {
    std::mt19937 random(3);
    std::normal_distribution<float> noise(0.0f, 0.1f);
    std::vector<float> samples(6000);
    for (float& s : samples) s = noise(random);
    for (size_t block : {1u, 77u, 160u, 400u, 1000u}) {
        FeatureExtractor features;
        FeatureExtractor timing(1.0f, true, FrameValues::kNone);
        FeatureMatrix a, b;
        for (size_t at = 0; at < samples.size(); at += block) {
            const size_t n = std::min(block, samples.size() - at);
            features.push(samples.data() + at, n, &a);
            timing.push(samples.data() + at, n, &b);
            ASSERT_EQ(b.frames(), a.frames()) << "block " << block << ", sample " << at;
        }
        features.flush(&a);
        timing.flush(&b);
        ASSERT_EQ(b.frames(), a.frames()) << "block " << block;
        ASSERT_GT(a.frames(), 0u);
        ASSERT_EQ(b.values.size(), a.values.size());
        EXPECT_TRUE(std::all_of(b.values.begin(), b.values.end(), [](float v) { return v == 0; }));
    }
}

TEST(FeaturesTest, LoudnessDoesNotChangeTheFeatures) {
    std::vector<float> quiet(4000), loud(4000);
    for (size_t i = 0; i < quiet.size(); ++i) {
        quiet[i] = static_cast<float>(0.05 * std::sin(2 * kPi * 440.0 * i / kSampleRate) +
                                      0.02 * std::sin(2 * kPi * 2300.0 * i / kSampleRate));
        loud[i] = 8.0f * quiet[i];
    }
    FeatureMatrix a = extractFeatures(quiet), b = extractFeatures(loud);
    ASSERT_EQ(a.frames(), b.frames());
    for (size_t f = 0; f < a.frames(); ++f) {
        for (size_t k = 0; k < kLegacyFeatureDims; ++k) {
            ASSERT_NEAR(a.frame(f)[kFeatureDims + k], b.frame(f)[kFeatureDims + k], 1e-2);
        }
        // The noise suppressor, which takes a steady tone for noise, lowers it a little
        // differently at different levels; most while it learns the noise in the first frames.
        if (f < 5) continue;
        for (size_t k = 0; k < kFeatureDims; ++k) {
            ASSERT_NEAR(a.frame(f)[k], b.frame(f)[k], 0.1) << "frame " << f;
        }
    }
}

// Steady white noise, then a tone starting in it: once the suppressor has learnt the noise it
// lowers the noise by far more than the tone that follows.
TEST(NoiseSuppressorTest, LowersSteadyNoiseAndKeepsWhatIsNew) {
    std::mt19937 random(5);
    std::normal_distribution<float> noise(0.0f, 0.05f);
    const size_t learnt = 100, noiseEnd = 150, toneEnd = 180;  // Blocks of 10 ms.
    NoiseSuppressor suppressor;
    double noiseIn = 0.0, noiseOut = 0.0, toneIn = 0.0, toneOut = 0.0;
    for (size_t b = 0; b < toneEnd; ++b) {
        float block[kSuppressorBlock];
        for (size_t i = 0; i < kSuppressorBlock; ++i) {
            double t = static_cast<double>(b * kSuppressorBlock + i) / kSampleRate;
            block[i] = noise(random);
            if (b >= noiseEnd) block[i] += static_cast<float>(0.3 * std::sin(2 * kPi * 700 * t));
        }
        double& in = b >= noiseEnd ? toneIn : noiseIn;
        double& out = b >= noiseEnd ? toneOut : noiseOut;
        if (b < learnt) {
            suppressor.process(block);
            continue;
        }
        for (float s : block) in += s * s;
        suppressor.process(block);
        for (float s : block) out += s * s;
    }
    EXPECT_LT(10.0 * std::log10(noiseOut / noiseIn), -10.0);
    EXPECT_GT(10.0 * std::log10(toneOut / toneIn), -3.0);
}

}  // namespace
}  // namespace reference
}  // namespace earshot
