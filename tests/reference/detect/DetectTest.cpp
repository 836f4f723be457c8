#include "modules/reference/audio/SampleRate.h"
#include "modules/reference/detect/Detector.h"
#include "modules/reference/detect/Dtw.h"
#include "modules/reference/detect/Enrollment.h"
#include "modules/reference/features/Features.h"
#include "modules/reference/features/PhoneClassifier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace earshot {
namespace reference {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Random frames, so that only the right alignment matches closely.
std::vector<float> randomFrames(size_t frames, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<float> value(0.0f, 5.0f);
    std::vector<float> out(frames * kFeatureDims);
    for (float& v : out) v = value(random);
    return out;
}

// Frames that change a little from one to the next, as speech features do, so that leaving one
// out costs little.
std::vector<float> smoothFrames(size_t frames, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<float> start(0.0f, 5.0f), step(0.0f, 0.5f);
    std::vector<float> out(frames * kFeatureDims);
    for (size_t k = 0; k < kFeatureDims; ++k) out[k] = start(random);
    for (size_t i = kFeatureDims; i < out.size(); ++i)
        out[i] = out[i - kFeatureDims] + step(random);
    return out;
}

class DtwStretchTest : public ::testing::TestWithParam<std::tuple<double, FrameCost, size_t>> {};

// The template, spoken slower or faster (frames repeated or dropped, the first and last kept),
// inside unrelated frames: the best match lies where it was put, with a distance near 0. Its
// length is a multiple of the frames whose costs are taken together, or not.
TEST_P(DtwStretchTest, FindsTheTemplateWhereverAndHoweverFastItIsSaid) {
    const size_t templateFrames = std::get<2>(GetParam()), lead = 57;
    std::vector<float> templ = smoothFrames(templateFrames, 1);
    std::vector<float> live = randomFrames(lead, 2);
    const double speed = std::get<0>(GetParam());
    const FrameCost cost = std::get<1>(GetParam());
    size_t stretched = static_cast<size_t>(std::lround(templateFrames * speed));
    std::vector<size_t> sources;
    for (size_t i = 0; i < stretched; ++i) {
        sources.push_back(static_cast<size_t>(
            std::lround(static_cast<double>(i * (templateFrames - 1)) / (stretched - 1))));
        live.insert(live.end(), templ.begin() + static_cast<long>(sources[i] * kFeatureDims),
                    templ.begin() + static_cast<long>((sources[i] + 1) * kFeatureDims));
    }
    std::vector<float> tail = randomFrames(30, 3);
    live.insert(live.end(), tail.begin(), tail.end());

    SubsequenceDtw dtw(templ.data(), templateFrames, kFeatureDims, 0, cost);
    DtwMatch best;
    for (size_t t = 0; t < live.size() / kFeatureDims; ++t) {
        DtwMatch m = dtw.push(&live[t * kFeatureDims], t);
        if (m.distance < best.distance) best = m;
    }
    EXPECT_LT(best.distance, cost == FrameCost::kEuclidean ? 1.0f : 0.05f);
    // Where the first or last template frame is repeated, the match may begin or end on any of
    // the copies.
    size_t firstCopies = static_cast<size_t>(std::count(sources.begin(), sources.end(), 0));
    size_t lastCopies =
        static_cast<size_t>(std::count(sources.begin(), sources.end(), templateFrames - 1));
    EXPECT_GE(best.startFrame, lead);
    EXPECT_LT(best.startFrame, lead + firstCopies);
    EXPECT_GE(best.endFrame, lead + stretched - lastCopies);
    EXPECT_LE(best.endFrame, lead + stretched - 1);
}

INSTANTIATE_TEST_SUITE_P(Speeds, DtwStretchTest,
                         ::testing::Combine(::testing::Values(0.6, 1.0, 1.5, 1.9),
                                            ::testing::Values(FrameCost::kEuclidean,
                                                              FrameCost::kRelativeCosine),
                                            ::testing::Values(size_t{40}, size_t{37})));

TEST(DtwTest, RelativeCostFavoursTheFrameALiveFrameResemblesMost) {
    // Two template frames; a live frame nearer the first costs less against the first than
    // against the second, and a frame of zeros (no direction) costs the same against both.
    std::vector<float> templ(2 * kFeatureDims, 0.0f);
    templ[0] = 1.0f;
    templ[kFeatureDims + 1] = 1.0f;
    EXPECT_FLOAT_EQ(cosineDistance(&templ[0], &templ[0], kFeatureDims), 0.0f);
    EXPECT_FLOAT_EQ(cosineDistance(&templ[0], &templ[kFeatureDims], kFeatureDims), 1.0f);
    std::vector<float> zeros(kFeatureDims, 0.0f);
    EXPECT_FLOAT_EQ(cosineDistance(zeros.data(), &templ[0], kFeatureDims), 1.0f);
    // The best cosine distance of live to the template, 1 - 0.8, is partly taken off.
    std::vector<float> live(kFeatureDims, 0.0f);
    live[0] = 0.8f;
    live[1] = 0.6f;
    SubsequenceDtw dtw(&templ[0], 1, kFeatureDims, 0, FrameCost::kRelativeCosine);
    EXPECT_NEAR(dtw.push(live.data(), 0).distance, 0.2f * (1.0f - kRelativeShare), 1e-5);
}

TEST(DtwTest, NothingMatchesBeforeTheTemplateCouldHaveBeenSaid) {
    std::vector<float> templ = randomFrames(20, 1);
    SubsequenceDtw dtw(templ.data(), 20);
    // Each live frame advances the template by two frames at most: the 20 frames take 11.
    for (uint64_t t = 0; t < 10; ++t) {
        EXPECT_TRUE(std::isinf(dtw.push(&templ[0], t).distance)) << "frame " << t;
    }
    EXPECT_FALSE(std::isinf(dtw.push(&templ[0], 10).distance));
}

TEST(EnrollmentTest, RefusesRecordingsWithNothingToEnroll) {
    std::vector<float> tone(kSampleRate / 2);
    for (size_t i = 0; i < tone.size(); ++i) {
        tone[i] = static_cast<float>(0.3 * std::sin(2 * kPi * 600.0 * i / kSampleRate));
    }
    std::vector<float> click(kSampleRate / 2, 0.0f);
    for (size_t i = 4000; i < 4400; ++i) click[i] = tone[i];  // 25 ms of sound.
    std::vector<float> clipped(tone.size()), clippedPeak = tone;
    for (size_t i = 0; i < tone.size(); ++i) clipped[i] = std::clamp(10.0f * tone[i], -1.0f, 1.0f);
    clippedPeak[1000] = 1.0f;
    struct Case {
        const char* name;
        std::vector<std::vector<float>> recordings;
        const char* error;  // Empty when the enrollment succeeds.
    };
    const Case cases[] = {
        {"a tone", {tone}, ""},
        {"none", {}, "no recording"},
        {"silence", {std::vector<float>(kSampleRate / 2, 0.0f)}, "recording 1 is silent"},
        {"too short", {tone, click}, "recording 2 is silent or shorter than 100 ms"},
        {"too long", {std::vector<float>(6 * kSampleRate, 0.1f)}, "more than 5 s"},
        {"clipped throughout", {tone, tone, clipped}, "recording 3 is clipped throughout"},
        {"one clipped peak", {clippedPeak}, ""},
        {"too many", std::vector<std::vector<float>>(kMaxExamples + 1, tone), "more than 16"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhraseTemplate templ;
        std::string error;
        bool ok = enrollTemplate(c.recordings, &templ, &error);
        EXPECT_EQ(ok, std::string(c.error).empty()) << error;
        if (ok) {
            EXPECT_EQ(templ.featureKind, FeatureKind::kNormalised);
            EXPECT_EQ(templ.examples.size(), c.recordings.size());
            for (const FeatureMatrix& example : templ.examples) {
                EXPECT_EQ(example.dims, kFeatureDims);
                EXPECT_GE(example.frames(), kMinTemplateFrames);
            }
        } else {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        }
    }
}

TEST(DetectorTest, ConfidenceFollowsTheDistance) {
    PreparedPhrase phones, legacy;
    phones.backgroundCost = 0.4f;
    legacy.kind = FeatureKind::kLegacy;
    for (const PreparedPhrase* phrase : {&phones, &legacy}) {
        EXPECT_EQ(confidenceFromDistance(0.0f, *phrase), 100u);
        EXPECT_EQ(confidenceFromDistance(1e9f, *phrase), 0u);
        EXPECT_EQ(confidenceFromDistance(std::numeric_limits<float>::infinity(), *phrase), 0u);
        EXPECT_EQ(confidenceFromDistance(std::nanf(""), *phrase), 0u);
        uint32_t previous = 100;
        for (float d = 0.0f; d < 20.0f; d += 0.01f) {
            uint32_t c = confidenceFromDistance(d, *phrase);
            EXPECT_LE(c, previous) << "distance " << d;
            previous = c;
        }
    }
    // A phone match counts by how far it lies below the phrase's background cost.
    for (float background : {0.4f, 0.5f}) {
        phones.backgroundCost = background;
        EXPECT_EQ(confidenceFromDistance(background, phones), 0u);
        EXPECT_EQ(confidenceFromDistance(background - kDefaultMargin, phones), kDefaultConfidence);
        EXPECT_LT(confidenceFromDistance(0.01f, phones), 100u);
    }
}

TEST(DetectorTest, OneUtteranceGivesOneDetectionAtItsBestMoment) {
    std::vector<float> templ = randomFrames(30, 1);
    PhraseTemplate phrase;
    phrase.examples.resize(1);
    phrase.examples[0].dims = kFeatureDims;
    phrase.examples[0].values = templ;
    phrase.examples[0].logEnergy.assign(30, 0.0f);
    Detector detector(phrase, 50);
    FeatureMatrix normalised;
    normalised.dims = kFeatureDims;
    normalised.values = randomFrames(40, 2);
    normalised.values.insert(normalised.values.end(), templ.begin(), templ.end());
    std::vector<float> tail = randomFrames(60, 3);
    normalised.values.insert(normalised.values.end(), tail.begin(), tail.end());
    normalised.logEnergy.assign(normalised.values.size() / kFeatureDims, 0.0f);
    // Whole frames, as the extractor gives them.
    const FeatureMatrix phones = phoneFrames(normalised);
    std::vector<float> live(normalised.frames() * kFrameValues, 0.0f);
    for (size_t t = 0; t < normalised.frames(); ++t) {
        std::copy(normalised.frame(t), normalised.frame(t) + kFeatureDims, &live[t * kFrameValues]);
        std::copy(phones.frame(t), phones.frame(t) + kPhoneClasses,
                  &live[t * kFrameValues + kPhoneOffset]);
    }
    std::vector<Detection> hits;
    for (size_t t = 0; t < normalised.frames(); ++t) {
        Detection hit;
        if (detector.push(&live[t * kFrameValues], t, &hit)) hits.push_back(hit);
    }
    Detection held;
    EXPECT_FALSE(detector.flush(&held));
    ASSERT_EQ(hits.size(), 1u);
    // The template's edges lack the context the live frames have, so the match is close to,
    // not exactly, a repetition.
    EXPECT_GE(hits[0].confidence, 70u);
    EXPECT_NEAR(static_cast<double>(hits[0].startFrame), 40, 1);
    EXPECT_NEAR(static_cast<double>(hits[0].endFrame), 69, 1);
}

}  // namespace
}  // namespace reference
}  // namespace earshot
