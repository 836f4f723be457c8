#include "modules/reference/speech/SpeechFrontEnd.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace earshot {
namespace reference {
namespace {

using Options = std::vector<std::pair<std::string, std::string>>;

struct Case {
    std::string text;
    bool speex;
    int attenuation;
    bool speexGain;
    bool dereverb;
    int webrtcLevel;
    bool highPass;
    bool gain;
    Options options;
};

TEST(SpeechFrontEndTest, ReadsEachSettingOverTheDevicesOwn) {
    const SpeechFrontEndSettings device;
    const int a = device.speexSettings.maxAttenuationDb;
    const Case cases[] = {
        {"", device.speex, a, false, false, device.webrtc.noiseLevel, false, false, {}},
        {"none", false, a, false, false, -1, false, false, {}},
        {"nospeex,webrtc=3", false, a, false, false, 3, false, false, {}},
        {"speex=-12,speex-agc,speex-dereverb",
         true,
         -12,
         true,
         true,
         device.webrtc.noiseLevel,
         false,
         false,
         {}},
        {"none,hpf,agc", false, a, false, false, -1, true, true, {}},
        {"-remove_silence=no,-cmn=live",
         device.speex,
         a,
         false,
         false,
         device.webrtc.noiseLevel,
         false,
         false,
         {{"-remove_silence", "no"}, {"-cmn", "live"}}},
    };
    for (const Case& c : cases) {
        SpeechFrontEndSettings s;
        std::string error;
        ASSERT_TRUE(parseSpeechFrontEnd(c.text, &s, &error)) << c.text << ": " << error;
        EXPECT_EQ(s.speex, c.speex) << c.text;
        EXPECT_EQ(s.speexSettings.maxAttenuationDb, c.attenuation) << c.text;
        EXPECT_EQ(s.speexSettings.gainControl, c.speexGain) << c.text;
        EXPECT_EQ(s.speexSettings.dereverb, c.dereverb) << c.text;
        EXPECT_EQ(s.webrtc.noiseLevel, c.webrtcLevel) << c.text;
        EXPECT_EQ(s.webrtc.highPass, c.highPass) << c.text;
        EXPECT_EQ(s.webrtc.gainControl, c.gain) << c.text;
        EXPECT_EQ(s.recogniserOptions, c.options) << c.text;
    }
}

TEST(SpeechFrontEndTest, NamesTheSettingItDoesNotUnderstand) {
    const std::pair<const char*, const char*> cases[] = {
        {"webrtc=4", "webrtc=4"}, {"speex=loud", "speex=loud"}, {"hpf,echo", "echo"},
        {"-cmn", "-cmn"},         {"webrtc=", "webrtc="},       {"speex=-3x", "speex=-3x"},
    };
    for (const auto& [text, item] : cases) {
        SpeechFrontEndSettings s;
        std::string error;
        EXPECT_FALSE(parseSpeechFrontEnd(text, &s, &error)) << text;
        EXPECT_EQ(error, std::string("front-end setting \"") + item + "\" is not understood");
    }
}

// Every stage keeps a block's length and its samples in range, and silence stays quiet.
TEST(SpeechFrontEndTest, EveryStageKeepsSilenceQuiet) {
    for (const char* text : {"", "none,webrtc=2", "webrtc=3,hpf,agc", "speex-agc,speex-dereverb"}) {
        SpeechFrontEndSettings s;
        std::string error;
        ASSERT_TRUE(parseSpeechFrontEnd(text, &s, &error)) << error;
        SpeechFrontEnd front(s);
        std::vector<float> block(kSuppressorBlock, 0.0f);
        for (int i = 0; i < 100; ++i) front.process(block.data());
        for (float v : block) EXPECT_LE(std::abs(v), 1e-3f) << text;
    }
}

}  // namespace
}  // namespace reference
}  // namespace earshot
