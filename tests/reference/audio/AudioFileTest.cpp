/*
 * Round-trips a generated tone through a real WAV file. Each parameterized case writes half a
 * second with libsndfile, reads it back through readAudioFile, and hands the samples to
 * expectHalfSecondTone, which checks length, peak and frequency. A separate test covers the
 * failure path, where the error text matters as much as the result.
 */
#include "modules/reference/audio/AudioFile.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <string>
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
    // The process id, rate and channel count keep parallel runs and cases from overwriting each
    // other's file.
    std::string path = "/tmp/earshot-audio-test-" + std::to_string(getpid()) + "-" +
                       std::to_string(format.rate) + "-" + std::to_string(format.channels) + ".wav";
    SF_INFO info{};
    info.samplerate = format.rate;
    info.channels = format.channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    // No handle exists after a failed open, so the null argument asks libsndfile for its last
    // global error.
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    const int frames = format.rate / 2;
    std::vector<float> interleaved;
    for (int i = 0; i < frames; ++i) {
        float v = static_cast<float>(0.5 * std::sin(2 * kPi * 1000.0 * i / format.rate));
        for (int c = 0; c < format.channels; ++c) interleaved.push_back(v);
    }
    // The count is in frames, not floats: the 48000 Hz, 6-channel case passes 24000 for 144000
    // values.
    ASSERT_EQ(sf_writef_float(file, interleaved.data(), frames), frames);
    // Closing completes the file, so it has to come before the read.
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

}  // namespace
}  // namespace reference
}  // namespace earshot
