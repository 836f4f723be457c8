#include <AudioFile.h>
#include <Detector.h>
#include <Dtw.h>
#include <Enrollment.h>
#include <Features.h>
#include <NoiseSuppressor.h>
#include <PhoneClassifier.h>

#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "ToneCheck.h"

namespace earshot {
namespace reference {
namespace {

constexpr double kPi = 3.14159265358979323846;

struct Format {
    int rate;
    int channels;
};

class AudioFileFormatTest : public ::testing::TestWithParam<Format> {};

// A 1 kHz tone of 0.5 s on every channel, written at the case's rate and channel count, reads
// back as 0.5 s of 16 kHz mono with the same tone and amplitude.
TEST_P(AudioFileFormatTest, ReadsAnyRateAndChannelCountAs16kHzMono) {
    const Format format = GetParam();
    std::string path = "/tmp/earshot-audio-test-" + std::to_string(getpid()) + "-" +
                       std::to_string(format.rate) + "-" + std::to_string(format.channels) + ".wav";
    SF_INFO info{};
    info.samplerate = format.rate;
    info.channels = format.channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    const int frames = format.rate / 2;
    std::vector<float> interleaved;
    for (int i = 0; i < frames; ++i) {
        float v = static_cast<float>(0.5 * std::sin(2 * kPi * 1000.0 * i / format.rate));
        for (int c = 0; c < format.channels; ++c) interleaved.push_back(v);
    }
    ASSERT_EQ(sf_writef_float(file, interleaved.data(), frames), frames);
    sf_close(file);

    std::vector<float> samples;
    std::string error;
    ASSERT_TRUE(readAudioFile(path, &samples, &error)) << error;
    unlink(path.c_str());
    expectHalfSecondTone(samples);
}

INSTANTIATE_TEST_SUITE_P(Formats, AudioFileFormatTest,
                         ::testing::Values(Format{16000, 1}, Format{8000, 1}, Format{44100, 2},
                                           Format{48000, 6}));

TEST(AudioFileTest, UnreadableFilesAreRefusedWithAReason) {
    std::vector<float> samples;
    std::string error;
    EXPECT_FALSE(readAudioFile("/nonexistent/earshot.wav", &samples, &error));
    EXPECT_NE(error.find("/nonexistent/earshot.wav"), std::string::npos) << error;
}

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

class DtwStretchTest : public ::testing::TestWithParam<std::tuple<double, FrameCost>> {};

// The template, spoken slower or faster (frames repeated or dropped, the first and last kept),
// inside unrelated frames: the best match lies where it was put, with a distance near 0.
TEST_P(DtwStretchTest, FindsTheTemplateWhereverAndHoweverFastItIsSaid) {
    const size_t templateFrames = 40, lead = 57;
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
                                                              FrameCost::kRelativeCosine)));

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
        EXPECT_EQ(confidenceFromDistance(background - kDefaultMargin, phones),
                  kDefaultConfidence);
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
