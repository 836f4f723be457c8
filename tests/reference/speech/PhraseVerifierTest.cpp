#include "modules/reference/speech/PhraseVerifier.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modules/reference/audio/AudioFile.h"
#include "modules/reference/features/NoiseSuppressor.h"
#include "modules/reference/format/Environment.h"
#include "modules/reference/speech/Recogniser.h"

namespace earshot {
namespace reference {
namespace {

const std::vector<RecogniserWord> kHelloComputerWords = {{"w0", "hello", "HH AH L OW"},
                                                         {"w1", "computer", "K AH M P Y UW T ER"}};
const std::vector<std::vector<std::string>> kHelloComputerGrammar = {{"w0", "w1"}};

// Seconds [from, to) of a recording in data/speech, as the spotter hears it: through the
// suppressor, as 16-bit PCM.
std::vector<int16_t> heard(const std::string& name, double from, double to) {
    std::vector<float> samples;
    std::string error;
    EXPECT_TRUE(readAudioFile(std::string(EARSHOT_REFERENCE_DATA_DIR) + "/speech/" + name, &samples,
                              &error))
        << error;
    samples.resize(samples.size() / kSuppressorBlock * kSuppressorBlock);
    NoiseSuppressor suppressor;
    for (size_t i = 0; i < samples.size(); i += kSuppressorBlock) suppressor.process(&samples[i]);
    const size_t begin = static_cast<size_t>(from * kSampleRate);
    const size_t end = std::min(samples.size(), static_cast<size_t>(to * kSampleRate));
    std::vector<int16_t> pcm;
    toRecogniserPcm(samples.data() + begin, end - begin, &pcm);
    return pcm;
}

std::unique_ptr<PhraseVerifier> makeVerifier() {
    std::string error;
    auto verifier = PhraseVerifier::create(speechModelPaths(), {}, kHelloComputerWords,
                                           kHelloComputerGrammar, &error);
    EXPECT_NE(verifier, nullptr) << error;
    return verifier;
}

// The phrase scores above the default's -120 a phone, its words placed where they were said (2.1 s
// to 3.0 s into the recording, given from 1.5 s); the near miss "hello competitor", which the
// search alone takes, scores far below; silence cannot hold the words at all.
TEST(PhraseVerifierTest, HoldsThePhraseAboveANearMissAndSilence) {
    auto verifier = makeVerifier();
    ASSERT_NE(verifier, nullptr);
    PhraseCheck phrase, nearMiss, silence;
    std::vector<int16_t> pcm = heard("hello-computer.wav", 1.5, 3.3);
    ASSERT_TRUE(verifier->check(0, pcm.data(), pcm.size(), &phrase));
    EXPECT_GT(phrase.perPhone, -120.0f);
    EXPECT_GE(phrase.startFrame, 40u);
    EXPECT_LE(phrase.endFrame, 160u);
    EXPECT_GT(phrase.endFrame, phrase.startFrame + 50);

    pcm = heard("hello-competitor.wav", 1.5, 3.5);
    ASSERT_TRUE(verifier->check(0, pcm.data(), pcm.size(), &nearMiss));
    EXPECT_LT(nearMiss.perPhone, -120.0f);
    EXPECT_LT(nearMiss.perPhone, phrase.perPhone - 50.0f);

    const std::vector<int16_t> quiet(pcm.size(), 0);
    EXPECT_FALSE(verifier->check(0, quiet.data(), quiet.size(), &silence));
    EXPECT_FALSE(verifier->check(1, pcm.data(), pcm.size(), &silence));  // No such phrase.
}

TEST(PhraseVerifierTest, NamesWhatItCannotBeMadeOf) {
    std::string error;
    const std::vector<RecogniserWord> unknown = {{"w0", "hello", "HH AH L OW QQ"}};
    EXPECT_EQ(PhraseVerifier::create(speechModelPaths(), {}, unknown, {{"w0"}}, &error), nullptr);
    EXPECT_EQ(error, "the acoustic model has no phones \"HH AH L OW QQ\" for \"hello\"");
    SpeechModelPaths paths = speechModelPaths();
    paths.phoneModel = "/nonexistent/phone.lm.bin";
    EXPECT_EQ(PhraseVerifier::create(paths, {}, kHelloComputerWords, kHelloComputerGrammar, &error),
              nullptr);
    EXPECT_EQ(error, "cannot load the phone model /nonexistent/phone.lm.bin");
}

}  // namespace
}  // namespace reference
}  // namespace earshot
