/*
 * Checks, with the real speech models and recorded speech, that a word without a pronunciation can
 * be learned from a few recordings of its phrase. The tests go from decoding audio to phones,
 * through learning the missing word, to refusing recordings that do not support one pronunciation.
 * What was learned is judged by use: the updated words go to a phrase spotter, which must hear
 * them in a recording not used for learning.
 */
#include "modules/reference/speech/LearnedPronunciation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "modules/reference/audio/AudioFile.h"
#include "modules/reference/speech/PhoneDecoder.h"
#include "modules/reference/speech/PhraseSpotter.h"

namespace earshot {
namespace reference {
namespace {

std::vector<float> readRecording(const std::string& name) {
    std::vector<float> samples;
    std::string error;
    // EXPECT, because gtest's ASSERT returns without a value and does not compile in a function
    // that returns one.
    EXPECT_TRUE(
        readAudioFile(std::string(EARSHOT_REFERENCE_DATA_DIR) + "/" + name, &samples, &error))
        << error;
    return samples;
}

// "hey zorbit" by a flite voice at three speeds; the dictionary lacks "zorbit".
std::vector<std::vector<float>> zorbitRecordings() {
    return {readRecording("learning/hey-zorbit-awb-0.85.wav"),
            readRecording("learning/hey-zorbit-awb-1.0.wav"),
            readRecording("learning/hey-zorbit-awb-1.2.wav")};
}

// Empty phones mark a word to learn, so index 1 is what the learning has to fill.
std::vector<WordPronunciation> heyZorbit() { return {{"hey", "HH EY"}, {"zorbit", ""}}; }

// Counts the hits at or above the default confidence, so weaker ones do not matter to the callers.
// The flush can still add hits, so the count comes after it.
size_t hitsIn(const std::vector<WordPronunciation>& words, const std::vector<float>& samples) {
    std::string error;
    auto spotter = PhraseSpotter::create(speechModelPaths(), {SpokenPhrase{0, words}}, &error);
    EXPECT_NE(spotter, nullptr) << error;
    if (!spotter) return 0;
    std::vector<SpeechHit> hits;
    spotter->push(samples.data(), samples.size(), 0, &hits);
    spotter->flush(&hits);
    size_t heard = 0;
    for (const SpeechHit& hit : hits) heard += hit.confidence >= kDefaultConfidence ? 1 : 0;
    return heard;
}

TEST(LearnedPronunciationTest, DecodesThePhonesOfARecording) {
    std::string error;
    auto decoder = PhoneDecoder::create(speechModelPaths(), &error);
    ASSERT_NE(decoder, nullptr) << error;
    std::vector<std::string> phones;
    ASSERT_TRUE(decoder->decode(readRecording("learning/hey-zorbit-awb-1.0.wav"), &phones, &error))
        << error;
    // Said by a voice built from a real speaker's recordings, the unknown word comes out close.
    EXPECT_LE(phones.size(), 10u);
    EXPECT_NE(std::find(phones.begin(), phones.end(), "Z"), phones.end());
    EXPECT_NE(std::find(phones.begin(), phones.end(), "R"), phones.end());
    // A second of silence decodes successfully, to no phones. The vector still holds the phones
    // from above, so this also shows that decode replaces its contents.
    ASSERT_TRUE(decoder->decode(std::vector<float>(16000, 0.0f), &phones, &error)) << error;
    EXPECT_TRUE(phones.empty());
    SpeechModelPaths noPhones = speechModelPaths();
    noPhones.phoneModel = "/nonexistent/phones.lm.bin";
    EXPECT_EQ(PhoneDecoder::create(noPhones, &error), nullptr);
    EXPECT_EQ(error, "no phone model /nonexistent/phones.lm.bin");
}

TEST(LearnedPronunciationTest, LearnsAMissingWordHeardInAnotherVoice) {
    std::vector<WordPronunciation> words = heyZorbit();
    PronunciationLearning learning;
    std::string why;
    ASSERT_TRUE(learnPronunciation(speechModelPaths(), zorbitRecordings(), &words, &learning, &why))
        << why;
    EXPECT_EQ(words[0].phones, "HH EY");
    EXPECT_TRUE(validPhones(words[1].phones)) << words[1].phones;
    EXPECT_EQ(learning.recordings, 3u);
    EXPECT_GE(learning.agreeing, 2u);
    EXPECT_EQ(learning.found, 3u);
    // These are indices into words: "zorbit" is listed, and "hey", which had phones, is not.
    EXPECT_EQ(learning.learned, std::vector<size_t>{1});
    EXPECT_EQ(hitsIn(words, readRecording("learning/weather-hey-zorbit-slt.wav")), 1u)
        << words[1].phones;
    // Neither recording says the phrase, so learned phones loose enough to match other speech
    // would fail here.
    EXPECT_EQ(hitsIn(words, readRecording("speech/hello-computer.wav")), 0u);
    EXPECT_EQ(hitsIn(words, readRecording("speech/computer-alone.wav")), 0u);

    // With nothing to learn, the words are left as the dictionary gave them.
    std::vector<WordPronunciation> known = {{"hey", "HH EY"}};
    // No recordings are needed when no word lacks phones. learning still lists index 1 from the
    // call above, so the empty list below shows that the call resets it.
    EXPECT_TRUE(learnPronunciation(speechModelPaths(), {}, &known, &learning, &why)) << why;
    EXPECT_EQ(known[0].phones, "HH EY");
    EXPECT_TRUE(learning.learned.empty());
}

// Noise, recordings of other phrases, or a single recording teach nothing, and say why; the
// words are left as they were.
TEST(LearnedPronunciationTest, RefusesWhatCannotBeTrusted) {
    std::mt19937 random(5);
    std::uniform_real_distribution<float> uniform(-0.3f, 0.3f);
    std::vector<std::vector<float>> noise(3, std::vector<float>(16000));
    for (auto& recording : noise) {
        for (float& s : recording) s = uniform(random);
    }
    // Just the first of these says the phrase, so the decodings have no common word to agree on.
    const std::vector<std::vector<float>> others = {
        readRecording("learning/hey-zorbit-awb-1.0.wav"),
        readRecording("speech/hello-computer.wav"), readRecording("speech/computer-alone.wav")};
    struct Case {
        const char* name;
        std::vector<std::vector<float>> recordings;
        const char* says;
    };
    const Case cases[] = {
        {"noise", noise, "its recordings disagree: "},
        {"other phrases", others, "its recordings disagree: "},
        {"one recording",
         {readRecording("learning/hey-zorbit-awb-1.0.wav")},
         "its pronunciation is learned from 2 recordings or more, and 1 was given"},
    };
    for (const Case& c : cases) {
        std::vector<WordPronunciation> words = heyZorbit();
        PronunciationLearning learning;
        std::string why;
        EXPECT_FALSE(learnPronunciation(speechModelPaths(), c.recordings, &words, &learning, &why))
            << c.name << ": " << words[1].phones;
        // Position 0 means the message begins with the text; what follows it is not compared.
        EXPECT_EQ(why.find(c.says), 0u) << c.name << ": " << why;
        EXPECT_EQ(words[1].phones, "") << c.name;
    }
}

}  // namespace
}  // namespace reference
}  // namespace earshot
