#include "modules/reference/speech/PhraseSpotter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "modules/reference/audio/AudioFile.h"
#include "modules/reference/features/Features.h"
#include "modules/reference/format/Environment.h"

namespace earshot {
namespace reference {
namespace {

std::vector<float> readSpeech(const std::string& name) {
    std::vector<float> samples;
    std::string error;
    EXPECT_TRUE(readAudioFile(std::string(EARSHOT_REFERENCE_DATA_DIR) + "/speech/" + name, &samples,
                              &error))
        << error;
    return samples;
}

const SpokenPhrase kHelloComputer{7, {{"hello", "HH AH L OW"}, {"computer", "K AH M P Y UW T ER"}}};
// A level the noisy recording's phrase clears through the device's front end (at 47).
constexpr uint32_t kNoisyPhraseLevel = 40;

const SpokenPhrase kSlowToday{3, {{"slow", "S L OW"}, {"today", "T AH D EY"}}};

const SpokenPhrase kHeyEarshot{5, {{"hey", "HH EY"}, {"earshot", "IH R SH AA T"}}};

// Pushes samples in the device's blocks of 20 ms, then flushes.
std::vector<SpeechHit> listen(PhraseSpotter* spotter, const std::vector<float>& samples) {
    std::vector<SpeechHit> hits;
    constexpr size_t kBlock = 320;
    for (size_t i = 0; i < samples.size(); i += kBlock) {
        spotter->push(&samples[i], std::min(kBlock, samples.size() - i), i, &hits);
    }
    spotter->flush(&hits);
    return hits;
}

// The highest confidence the phrase was heard at in samples, through front.
uint32_t bestConfidence(const SpokenPhrase& phrase, const std::vector<float>& samples,
                        const SpeechFrontEndSettings& front) {
    std::string error;
    auto spotter = PhraseSpotter::create(speechModelPaths(), {phrase}, &error, front);
    EXPECT_NE(spotter, nullptr) << error;
    uint32_t best = 0;
    if (spotter == nullptr) return best;
    for (const SpeechHit& hit : listen(spotter.get(), samples)) {
        best = std::max(best, hit.confidence);
    }
    return best;
}

std::unique_ptr<PhraseSpotter> makeSpotter(const std::vector<SpokenPhrase>& phrases) {
    std::string error;
    auto spotter = PhraseSpotter::create(speechModelPaths(), phrases, &error);
    EXPECT_NE(spotter, nullptr) << error;
    return spotter;
}

// The phrase is the recording's second sentence, from about 1.6 s to its end at 3.1 s.
TEST(PhraseSpotterTest, HearsThePhraseWhereItWasSaid) {
    auto spotter = makeSpotter({kHelloComputer});
    ASSERT_NE(spotter, nullptr);
    std::vector<SpeechHit> hits = listen(spotter.get(), readSpeech("hello-computer.wav"));
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].index, 7u);
    EXPECT_GE(hits[0].confidence, kDefaultConfidence);
    EXPECT_GE(hits[0].startFrame, 150u);
    EXPECT_LE(hits[0].endFrame, 315u);
    EXPECT_GT(hits[0].endFrame, hits[0].startFrame + 50);
}

// "my computer is very slow today" holds the phrase's last word, not the whole phrase; the
// other phrase of the same spotter is in it.
TEST(PhraseSpotterTest, NeedsTheWholePhraseAndTellsPhrasesApart) {
    auto spotter = makeSpotter({kHelloComputer, kSlowToday});
    ASSERT_NE(spotter, nullptr);
    std::vector<SpeechHit> hits = listen(spotter.get(), readSpeech("computer-alone.wav"));
    bool heardSlowToday = false;
    for (const SpeechHit& hit : hits) {
        if (hit.index == kHelloComputer.index) {
            EXPECT_LT(hit.confidence, kDefaultConfidence) << "at frame " << hit.endFrame;
        }
        if (hit.index == kSlowToday.index && hit.confidence >= kDefaultConfidence) {
            heardSlowToday = true;
        }
    }
    EXPECT_TRUE(heardSlowToday);
}

// "hello competitor" sounds enough like the phrase for the search alone to take it. Weighed again
// by the verifier over the frames its words take, against phones as speech strings them, it falls
// below the default; the two together lie between. The phrase itself is taken every way.
TEST(PhraseSpotterTest, TheVerifierWeighsANearMissTheSearchTakesDown) {
    const std::vector<float> nearMiss = readSpeech("hello-competitor.wav");
    const std::vector<float> phrase = readSpeech("hello-computer.wav");
    auto best = [](const std::vector<float>& samples, SpeechVerification verification) {
        SpeechFrontEndSettings front;
        front.verification = verification;
        return bestConfidence(kHelloComputer, samples, front);
    };
    const uint32_t search = best(nearMiss, SpeechVerification::kOff);
    const uint32_t alone = best(nearMiss, SpeechVerification::kAlone);
    const uint32_t both = best(nearMiss, SpeechVerification::kWithSearch);
    EXPECT_GE(search, kDefaultConfidence);
    EXPECT_LT(alone, kDefaultConfidence);
    EXPECT_LT(both, search);
    EXPECT_GT(both, alone);
    for (SpeechVerification verification :
         {SpeechVerification::kOff, SpeechVerification::kWithSearch, SpeechVerification::kAlone}) {
        EXPECT_GE(best(phrase, verification), kDefaultConfidence);
    }
}

// The search first gives a poor detection of this "hey earshot" (after another voice's
// sentence), then hides it again to extend it into a far better one, which is what is heard.
TEST(PhraseSpotterTest, HearsTheDetectionTheSearchExtends) {
    auto spotter = makeSpotter({kHeyEarshot});
    ASSERT_NE(spotter, nullptr);
    std::vector<SpeechHit> hits = listen(spotter.get(), readSpeech("hey-earshot-extended.wav"));
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].index, kHeyEarshot.index);
    EXPECT_GE(hits[0].confidence, kDefaultConfidence);
    EXPECT_GE(hits[0].startFrame, 340u);  // The phrase is said from about 3.6 s to 4.5 s.
    EXPECT_LE(hits[0].endFrame, 470u);
}

// With variants the search also follows the dictionary's other pronunciations of the words: the
// recording's "hello" is nearer hello(2) (HH EH L OW) than the first. A pronunciation the
// dictionary does not give (as one learned from recordings) is followed alone.
TEST(PhraseSpotterTest, FollowsTheDictionarysOtherPronunciations) {
    const std::vector<float> samples = readSpeech("hello-computer.wav");
    const SpokenPhrase second{7, {{"hello", "HH EH L OW"}, {"computer", "K AH M P Y UW T ER"}}};
    const SpokenPhrase learned{7, {{"hello", "HH AH L OW W"}, {"computer", "K AH M P Y UW T ER"}}};
    auto heard = [&samples](const SpokenPhrase& phrase, bool variants) {
        SpeechFrontEndSettings front;
        front.pronunciationVariants = variants;
        return bestConfidence(phrase, samples, front);
    };
    const uint32_t first = heard(kHelloComputer, false);
    const uint32_t better = heard(second, false);
    EXPECT_GT(better, first);
    EXPECT_EQ(heard(kHelloComputer, true), better);
    EXPECT_EQ(heard(second, true), better);
    EXPECT_EQ(heard(learned, true), heard(learned, false));
}

// Frames count from the stream's start, across a gap of dropped audio too.
TEST(PhraseSpotterTest, CountsFramesInStreamTimeAcrossAGap) {
    auto spotter = makeSpotter({kHelloComputer});
    ASSERT_NE(spotter, nullptr);
    std::vector<float> samples = readSpeech("hello-computer.wav");
    std::vector<SpeechHit> hits;
    const uint64_t offset = 100 * kHopSamples;  // A gap of a second before the recording.
    spotter->push(samples.data(), 320, 0, &hits);
    for (size_t i = 320; i < samples.size(); i += 320) {
        spotter->push(&samples[i], std::min<size_t>(320, samples.size() - i), offset + i, &hits);
    }
    spotter->flush(&hits);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_GE(hits[0].startFrame, 250u);
    EXPECT_LE(hits[0].endFrame, 415u);
}

// Started afresh in the phrase's last word, a spotter hears the rest as a new spotter does:
// nothing of the phrase's start carries over. One that goes on hears the whole phrase.
TEST(PhraseSpotterTest, StartedAfreshItHearsAsANewOneDoes) {
    const std::vector<float> samples = readSpeech("hello-computer.wav");
    const size_t halfway = 240 * kHopSamples;  // 2.4 s, in "computer".
    auto rest = [&](PhraseSpotter* spotter) {
        std::vector<SpeechHit> hits;
        for (size_t i = halfway; i < samples.size(); i += 320) {
            spotter->push(&samples[i], std::min<size_t>(320, samples.size() - i), i, &hits);
        }
        spotter->flush(&hits);
        return hits;
    };
    auto fresh = makeSpotter({kHelloComputer});
    auto restarted = makeSpotter({kHelloComputer});
    auto goingOn = makeSpotter({kHelloComputer});
    ASSERT_NE(fresh, nullptr);
    ASSERT_NE(restarted, nullptr);
    ASSERT_NE(goingOn, nullptr);
    std::vector<SpeechHit> before;
    for (PhraseSpotter* spotter : {restarted.get(), goingOn.get()}) {
        spotter->push(samples.data(), halfway, 0, &before);
        EXPECT_EQ(spotter->nextSample(), halfway);
    }
    std::string error;
    ASSERT_TRUE(restarted->restart(&error)) << error;
    EXPECT_EQ(restarted->nextSample(), 0u);

    const std::vector<SpeechHit> whole = rest(goingOn.get());
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_GE(whole[0].confidence, kDefaultConfidence);
    const std::vector<SpeechHit> expected = rest(fresh.get());
    const std::vector<SpeechHit> heard = rest(restarted.get());
    ASSERT_EQ(heard.size(), expected.size());
    for (size_t i = 0; i < heard.size(); ++i) {
        EXPECT_EQ(heard[i].confidence, expected[i].confidence);
        EXPECT_LT(heard[i].confidence, kDefaultConfidence);
    }
}

// What is heard does not depend on how the stream is cut: a device reads whatever its input
// holds, less when it comes slowly, more when it comes fast.
TEST(PhraseSpotterTest, HearsTheSameHowEverTheStreamIsCut) {
    const std::vector<float> once = readSpeech("hello-computer.wav");
    std::vector<float> samples;
    for (int i = 0; i < 3; ++i) samples.insert(samples.end(), once.begin(), once.end());
    auto heardIn = [&samples](size_t block) {
        auto spotter = makeSpotter({kHelloComputer, kSlowToday});
        std::vector<SpeechHit> hits;
        if (spotter == nullptr) return hits;
        for (size_t i = 0; i < samples.size(); i += block) {
            spotter->push(&samples[i], std::min(block, samples.size() - i), i, &hits);
        }
        spotter->flush(&hits);
        return hits;
    };
    const std::vector<SpeechHit> expected = heardIn(kHopSamples);
    EXPECT_EQ(expected.size(), 3u);
    for (size_t block : {size_t{1}, size_t{333}, size_t{4800}, size_t{48000}, samples.size()}) {
        const std::vector<SpeechHit> hits = heardIn(block);
        ASSERT_EQ(hits.size(), expected.size()) << "in blocks of " << block;
        for (size_t i = 0; i < hits.size(); ++i) {
            EXPECT_EQ(hits[i].index, expected[i].index) << "in blocks of " << block;
            EXPECT_EQ(hits[i].confidence, expected[i].confidence) << "in blocks of " << block;
            EXPECT_EQ(hits[i].startFrame, expected[i].startFrame) << "in blocks of " << block;
            EXPECT_EQ(hits[i].endFrame, expected[i].endFrame) << "in blocks of " << block;
        }
    }
}

// Streams each have their own recogniser, made and used on their own threads at once.
TEST(PhraseSpotterTest, SpottersOfTwoStreamsRunAtOnce) {
    const std::vector<float> samples = readSpeech("hello-computer.wav");
    std::vector<SpeechHit> heard[2];
    std::thread streams[2];
    for (int s = 0; s < 2; ++s) {
        streams[s] = std::thread([&, s] {
            auto spotter = makeSpotter({kHelloComputer});
            if (spotter) heard[s] = listen(spotter.get(), samples);
        });
    }
    for (std::thread& t : streams) t.join();
    for (const auto& hits : heard) {
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_EQ(hits[0].index, kHelloComputer.index);
        EXPECT_EQ(hits[0].confidence, heard[0][0].confidence);
    }
}

TEST(PhraseSpotterTest, SaysWhatIsMissing) {
    std::string error;
    SpeechModelPaths paths{"/nonexistent/en-us", "/nonexistent/dict", "/nonexistent/phones"};
    EXPECT_EQ(PhraseSpotter::create(paths, {kHelloComputer}, &error), nullptr);
    EXPECT_EQ(error, "no acoustic model file /nonexistent/en-us/mdef");
    EXPECT_EQ(PhraseSpotter::create(speechModelPaths(), {}, &error), nullptr);
    EXPECT_EQ(error, "no phrase to listen for");
    SpokenPhrase unknownPhone{0, {{"hello", "HH QQ L OW"}}};
    EXPECT_EQ(PhraseSpotter::create(speechModelPaths(), {unknownPhone}, &error), nullptr);
    EXPECT_NE(error.find("no phones \"HH QQ L OW\" for \"hello\""), std::string::npos) << error;
}

// "hello computer" by another voice in pink noise 10 dB below it, after a second of the noise:
// heard through the device's front end, if below the default level, and not at all by the bare
// recogniser.
TEST(PhraseSpotterTest, HearsThePhraseInNoiseThroughTheFrontEnd) {
    const std::vector<float> samples = readSpeech("hello-computer-pink-10db.wav");
    auto spotter = makeSpotter({kHelloComputer});
    ASSERT_NE(spotter, nullptr);
    std::vector<SpeechHit> hits = listen(spotter.get(), samples);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_GE(hits[0].confidence, kNoisyPhraseLevel);
    EXPECT_GE(hits[0].startFrame, 240u);  // The phrase begins about 2.7 s in.

    SpeechFrontEndSettings bare;
    bare.speex = false;
    std::string error;
    spotter = PhraseSpotter::create(speechModelPaths(), {kHelloComputer}, &error, bare);
    ASSERT_NE(spotter, nullptr) << error;
    for (const SpeechHit& hit : listen(spotter.get(), samples)) {
        EXPECT_LT(hit.confidence, kNoisyPhraseLevel);
    }
}

// The recogniser's options reach it, those the acoustic model sets too: with its filters moved
// above the speech's band it no longer hears the phrase.
TEST(PhraseSpotterTest, HandsTheRecogniserItsOptions) {
    const std::vector<float> samples = readSpeech("hello-computer.wav");
    SpeechFrontEndSettings front;
    front.recogniserOptions = {{"-remove_silence", "no"}};
    std::string error;
    auto spotter = PhraseSpotter::create(speechModelPaths(), {kHelloComputer}, &error, front);
    ASSERT_NE(spotter, nullptr) << error;
    ASSERT_EQ(listen(spotter.get(), samples).size(), 1u);

    front.recogniserOptions = {{"-lowerf", "6000"}, {"-upperf", "7900"}};
    spotter = PhraseSpotter::create(speechModelPaths(), {kHelloComputer}, &error, front);
    ASSERT_NE(spotter, nullptr) << error;
    for (const SpeechHit& hit : listen(spotter.get(), samples)) {
        EXPECT_LT(hit.confidence, kNoisyPhraseLevel);
    }

    front.recogniserOptions = {{"-loudness", "11"}};
    EXPECT_EQ(PhraseSpotter::create(speechModelPaths(), {kHelloComputer}, &error, front), nullptr);
    EXPECT_EQ(error, "the recogniser does not take the options -loudness 11");
}

TEST(SpeechModelTest, TheEnvironmentNamesTheModelFolder) {
    const char* saved = std::getenv(kSpeechModelVariable);
    std::string before = saved != nullptr ? saved : "";
    setenv(kSpeechModelVariable, "/opt/speech", 1);
    SpeechModelPaths paths = speechModelPaths();
    EXPECT_EQ(paths.acousticModel, "/opt/speech/en-us");
    EXPECT_EQ(paths.dictionary, "/opt/speech/cmudict-en-us.dict");
    unsetenv(kSpeechModelVariable);
    EXPECT_EQ(speechModelPaths().acousticModel, std::string(kDefaultSpeechModel) + "/en-us");
    if (saved != nullptr) setenv(kSpeechModelVariable, before.c_str(), 1);
}

}  // namespace
}  // namespace reference
}  // namespace earshot
