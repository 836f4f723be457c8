/*
 * Tests raw PCM from format description to converted audio. Table rows and byte widths exercise
 * the making of a PcmFormat and its refusals, with pcmFormatName turning accepted formats back
 * into text for comparison. The conversion cases then parse a format, synthesize a tone as raw
 * bytes in it, feed those to a PcmConverter in small pieces, and check the collected samples with
 * expectHalfSecondTone.
 */
#include "modules/reference/audio/PcmConverter.h"
#include "modules/reference/audio/PcmFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ToneCheck.h"

namespace earshot {
namespace reference {
namespace {

struct FormatRow {
    const char* text;
    bool ok;
    const char* says;  // The format when ok, else part of the reason.
};

TEST(PcmFormatTest, ParsesWhatItShouldAndNamesWhatIsWrong) {
    const FormatRow rows[] = {
        {"s16le:48000:2", true, "s16le:48000:2"},
        {"f32le:44100:1", true, "f32le:44100:1"},
        {"u8:8000:1", true, "u8:8000:1"},
        {"s24le:96000:6", true, "s24le:96000:6"},
        {"s32le:16000:1", true, "s32le:16000:1"},
        {"s16le:16000", false, "format \"s16le:16000\" is missing its channel count"},
        {"s16le", false, "is missing its rate and channel count"},
        {"", false, "is missing its rate and channel count"},
        {"s16le:16000:1:2", false, "has more than three parts"},
        {"s16be:16000:1", false, "unknown sample encoding \"s16be\""},
        {"s16le:fast:1", false, "rate \"fast\" that is not a whole number"},
        {"s16le:16000:-1", false, "channel count \"-1\" that is not a whole number"},
        {"s16le:16000:0", false, "channel count 0 is not supported"},
        {"s16le:1:1", false, "rate 1 Hz is not supported"},
        {"s16le:9999999:1", false, "rate 9999999 Hz is not supported"},
    };
    // Checks inside the loop are EXPECTs, so one bad row does not hide the rest; the trace names
    // the row that failed.
    for (const FormatRow& row : rows) {
        SCOPED_TRACE(row.text);
        PcmFormat format;
        std::string error;
        EXPECT_EQ(parsePcmFormat(row.text, &format, &error), row.ok) << error;
        if (row.ok) {
            EXPECT_EQ(pcmFormatName(format), row.says);
        } else {
            // A substring is enough, so the rows need only the part of the reason that tells one
            // mistake from another.
            EXPECT_NE(error.find(row.says), std::string::npos) << error;
        }
    }
}

TEST(PcmFormatTest, WidthsMapToIntegerEncodings) {
    PcmFormat format;
    std::string error;
    // The arguments are rate, width in bytes, then channels: 3 bytes and 2 channels become s24le
    // with a trailing 2.
    ASSERT_TRUE(pcmFormatFromWidth(22050, 3, 2, &format, &error)) << error;
    EXPECT_EQ(pcmFormatName(format), "s24le:22050:2");
    EXPECT_FALSE(pcmFormatFromWidth(16000, 5, 1, &format, &error));
    EXPECT_NE(error.find("width 5"), std::string::npos) << error;
    EXPECT_FALSE(pcmFormatFromWidth(16000, 2, 0, &format, &error));
}

// The bytes of a 1 kHz tone of the given amplitude and length in format, the same on every
// channel.
std::vector<uint8_t> toneBytes(const PcmFormat& format, double seconds, double amplitude) {
    std::vector<uint8_t> bytes;
    const int frames = static_cast<int>(seconds * format.rate);
    // Appends the low n bytes of v, least significant first. Negative samples arrive wrapped to 32
    // bits, so cutting them keeps the two's complement form: -2 is 0xFFFFFFFE, and with n = 2
    // gives FE FF.
    auto put = [&bytes](uint32_t v, size_t n) {
        for (size_t i = 0; i < n; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    for (int i = 0; i < frames; ++i) {
        double v = amplitude * std::sin(2 * M_PI * 1000.0 * i / format.rate);
        for (int c = 0; c < format.channels; ++c) {
            switch (format.encoding) {
                case SampleEncoding::kU8:
                    // Unsigned 8-bit audio has its silence at 128, so an amplitude of 0.5 swings
                    // between about 64 and 192.
                    put(static_cast<uint32_t>(std::lrint(128 + v * 127)), 1);
                    break;
                case SampleEncoding::kS16le:
                    put(static_cast<uint32_t>(std::lrint(v * 32767)), 2);
                    break;
                case SampleEncoding::kS24le:
                    put(static_cast<uint32_t>(std::lrint(v * 8388607)), 3);
                    break;
                case SampleEncoding::kS32le:
                    put(static_cast<uint32_t>(std::llrint(v * 2147483647.0)), 4);
                    break;
                case SampleEncoding::kF32le: {
                    float f = static_cast<float>(v);
                    uint32_t bits;
                    // Copying the bytes takes the float's bit pattern unchanged; a cast to
                    // uint32_t would convert the value instead.
                    std::memcpy(&bits, &f, sizeof bits);
                    put(bits, 4);
                    break;
                }
            }
        }
    }
    return bytes;
}

class PcmConverterTest : public ::testing::TestWithParam<const char*> {};

// Pushed in pieces that cut frames apart, half a second of a tone comes out as half a second of
// 16 kHz mono with the same tone and amplitude.
TEST_P(PcmConverterTest, ConvertsToTheDeviceRateInMono) {
    PcmFormat format;
    std::string error;
    ASSERT_TRUE(parsePcmFormat(GetParam(), &format, &error)) << error;
    // Length and amplitude must stay at 0.5 each, since expectHalfSecondTone has both built in.
    std::vector<uint8_t> bytes = toneBytes(format, 0.5, 0.5);
    PcmConverter converter;
    ASSERT_TRUE(converter.open(format, &error)) << error;
    std::vector<float> samples;
    // Seven bytes do not line up with the multi-byte frames. With s16le stereo, 4 bytes a frame,
    // the first piece ends 3 bytes into the second frame; with three-channel s32le, 12 bytes a
    // frame, no piece holds a whole one. The min shortens the last piece: 16000 bytes leave 5.
    for (size_t at = 0; at < bytes.size(); at += 7) {
        converter.pushBytes(bytes.data() + at, std::min<size_t>(7, bytes.size() - at), &samples);
    }
    // Called once after the last piece, with the same vector, so anything it adds counts towards
    // the expected length.
    converter.finish(&samples);
    expectHalfSecondTone(samples);
}

// Together the cases use all five encodings, rates below, at and above 16 kHz, and one to three
// channels.
INSTANTIATE_TEST_SUITE_P(Formats, PcmConverterTest,
                         ::testing::Values("s16le:16000:1", "s16le:48000:2", "f32le:44100:1",
                                           "u8:8000:1", "s24le:22050:2", "s32le:16000:3"));

}  // namespace
}  // namespace reference
}  // namespace earshot
