/*
 * Checks how a comma-separated front-end setting becomes SpeechFrontEndSettings, and that a
 * SpeechFrontEnd built from such settings adds no sound of its own. parseSpeechFrontEnd starts
 * from the defaults and applies the items of the text, or fails with an error that quotes the item
 * it could not read.
 */
#include "modules/reference/speech/SpeechFrontEnd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace earshot {
namespace reference {
namespace {

using Options = std::vector<std::pair<std::string, std::string>>;

// One setting text and the whole outcome expected of it. The last two members have defaults, so
// that a case states them only where they matter.
struct Case {
    std::string text;
    bool speex;
    int attenuation;
    bool gainControl;
    bool dereverb;
    Options options;
    bool variants = false;
    SpeechVerification verification = SpeechVerification::kOff;
};

TEST(SpeechFrontEndTest, ReadsEachSettingOverTheDevicesOwn) {
    const SpeechFrontEndSettings device;
    // The default attenuation is expected wherever a case gives no speex=N of its own.
    const int a = device.speexSettings.maxAttenuationDb;
    EXPECT_EQ(a, kSpeechMaxAttenuationDb);
    EXPECT_TRUE(device.speex);
    // Items apply from left to right and the later one wins: "none,speex=-30" turns the suppressor
    // off, then on again at -30. "none" also clears a verification chosen before it, as
    // "verify-alone,none" shows. Items that begin with a hyphen are kept as name and value pairs
    // for the recogniser, in the order given.
    const Case cases[] = {
        {"", true, a, false, false, {}},
        {"none", false, a, false, false, {}},
        {"nospeex", false, a, false, false, {}},
        {"speex=-12,speex-agc,speex-dereverb", true, -12, true, true, {}},
        {"none,speex=-30", true, -30, false, false, {}},
        {"variants", true, a, false, false, {}, true},
        {"variants,novariants", true, a, false, false, {}, false},
        {"verify", true, a, false, false, {}, false, SpeechVerification::kWithSearch},
        {"verify,noverify", true, a, false, false, {}, false, SpeechVerification::kOff},
        {"verify-alone", true, a, false, false, {}, false, SpeechVerification::kAlone},
        {"verify-alone,none", false, a, false, false, {}, false, SpeechVerification::kOff},
        {"-remove_silence=no,-cmn=live",
         true,
         a,
         false,
         false,
         {{"-remove_silence", "no"}, {"-cmn", "live"}}},
    };
    for (const Case& c : cases) {
        SpeechFrontEndSettings s;
        std::string error;
        ASSERT_TRUE(parseSpeechFrontEnd(c.text, &s, &error)) << c.text << ": " << error;
        EXPECT_EQ(s.speex, c.speex) << c.text;
        // Only the suppressor counts as processing here: recogniser options, variants and
        // verification leave processes() unchanged.
        EXPECT_EQ(s.processes(), c.speex) << c.text;
        EXPECT_EQ(s.speexSettings.maxAttenuationDb, c.attenuation) << c.text;
        EXPECT_EQ(s.speexSettings.gainControl, c.gainControl) << c.text;
        EXPECT_EQ(s.speexSettings.dereverb, c.dereverb) << c.text;
        EXPECT_EQ(s.recogniserOptions, c.options) << c.text;
        EXPECT_EQ(s.pronunciationVariants, c.variants) << c.text;
        EXPECT_EQ(s.verification, c.verification) << c.text;
    }
}

// The error quotes only the item at fault, so "nospeex,echo" names echo. A number must fill the
// whole value: "speex=-3x" is refused for its last letter, and a recogniser option without
// "=value" is refused too.
TEST(SpeechFrontEndTest, NamesTheSettingItDoesNotUnderstand) {
    const std::pair<const char*, const char*> cases[] = {
        {"webrtc=2", "webrtc=2"}, {"speex=loud", "speex=loud"}, {"nospeex,echo", "echo"},
        {"-cmn", "-cmn"},         {"speex=", "speex="},         {"speex=-3x", "speex=-3x"},
    };
    for (const auto& [text, item] : cases) {
        SpeechFrontEndSettings s;
        std::string error;
        EXPECT_FALSE(parseSpeechFrontEnd(text, &s, &error)) << text;
        EXPECT_EQ(error, std::string("front-end setting \"") + item + "\" is not understood");
    }
}

// Silence stays quiet through every setting of the suppressor.
TEST(SpeechFrontEndTest, EverySettingKeepsSilenceQuiet) {
    for (const char* text : {"", "speex=-45", "speex-agc,speex-dereverb"}) {
        SpeechFrontEndSettings s;
        std::string error;
        ASSERT_TRUE(parseSpeechFrontEnd(text, &s, &error)) << error;
        SpeechFrontEnd front(s);
        std::vector<float> block(kSuppressorBlock, 0.0f);
        // The block is processed in place, so each pass takes the output of the one before.
        // Anything a setting added would be fed back 100 times before the check.
        for (int i = 0; i < 100; ++i) front.process(block.data());
        for (float v : block) EXPECT_LE(std::abs(v), 1e-3f) << text;
    }
}

}  // namespace
}  // namespace reference
}  // namespace earshot
