// The device hearing phrases by their words through the speech model, and falling back to their
// recordings without it.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "PipeWriter.h"
#include "ReferenceFixture.h"
#include "modules/reference/audio/SampleRate.h"
#include "modules/reference/format/Environment.h"
#include "modules/reference/format/ModelFormat.h"

namespace earshot {
namespace reference {
namespace {

constexpr uint32_t kSpokenId = 12;

std::vector<uint8_t> textModelBytes() { return helloComputerModelBytes(kSpokenId); }

// The bundled phrase's recordings with its words too.
std::vector<uint8_t> phraseWithWordsBytes() {
    ReferenceModel model;
    std::string error;
    EXPECT_TRUE(decodeModel(phraseModelBytes().data(), phraseModelBytes().size(), &model, &error))
        << error;
    model.templates[0].words = {{"hey", "HH EY"}, {"earshot", "IH R SH AA T"}};
    return encodeModel(model);
}

class SpeechRouteTest : public ReferenceDeviceTest {
  protected:
    void listenTo(const std::string& recording) {
        setenv(kInputVariable, dataPath(recording).c_str(), 1);
    }
};

// "hello computer" in pink noise 10 dB below it: heard through the noise suppressor by a plain
// start (at 47, so at a level below the default), and missed by a recognition asking for no
// suppression, which the words are heard without too.
TEST_F(SpeechRouteTest, TheWordsAreHeardThroughTheSuppressorOnlyWhenItIsAskedFor) {
    constexpr uint32_t kLevel = 40;
    listenTo("speech/hello-computer-pink-10db.wav");
    sound_model_handle_t handle = 0;
    ASSERT_EQ(load(ModelBlock::phrase(textModelBytes(), {kSpokenId}), &handle), 0);
    std::vector<SeenEvent> events = listenToEnd(handle, configFor(kSpokenId, kLevel));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].status, RECOGNITION_STATUS_SUCCESS);

    sound_trigger_recognition_config_extended_1_3 without =
        extendedConfig(configFor(kSpokenId, kLevel), 0);
    ASSERT_EQ(mDevice->start_recognition_extended(mDevice, handle, &without.header,
                                                  EventRecorder::onRecognition, &mRecorder),
              0);
    SeenEvent event;
    ASSERT_TRUE(mRecorder.next(&event));
    EXPECT_NE(event.status, RECOGNITION_STATUS_SUCCESS);
}

// "hello computer" is the second sentence of the recording: from about 1.6 s to 3.1 s.
TEST_F(SpeechRouteTest, AModelOfWordsAloneHearsThePhrase) {
    listenTo("speech/hello-computer.wav");
    sound_model_handle_t handle = 0;
    ASSERT_EQ(load(ModelBlock::phrase(textModelBytes(), {kSpokenId}), &handle), 0);
    std::vector<SeenEvent> events = listenToEnd(handle, sound_trigger_recognition_config{});
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].status, RECOGNITION_STATUS_SUCCESS);
    ASSERT_EQ(events[0].extras.size(), 1u);
    EXPECT_EQ(events[0].extras[0].id, kSpokenId);
    EXPECT_GE(events[0].data.confidence, kDefaultConfidence);
    EXPECT_GE(events[0].data.startMs, 1500u);
    EXPECT_LE(events[0].data.endMs, 3200u);
    EXPECT_EQ(events[1].status, RECOGNITION_STATUS_ABORT);
}

// "my computer is very slow today": the phrase's last word alone wakes nothing.
TEST_F(SpeechRouteTest, PartOfThePhraseWakesNothing) {
    listenTo("speech/computer-alone.wav");
    sound_model_handle_t handle = 0;
    ASSERT_EQ(load(ModelBlock::phrase(textModelBytes(), {kSpokenId}), &handle), 0);
    std::vector<SeenEvent> events = listenToEnd(handle, sound_trigger_recognition_config{});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].status, RECOGNITION_STATUS_ABORT);
}

// The bundled espeak-ng stream: its voice is heard by the recordings when the speech model
// misses it, so a phrase with both is heard as before.
TEST_F(SpeechRouteTest, APhraseWithRecordingsAndWordsIsHeardByEither) {
    sound_model_handle_t handle = 0;
    ASSERT_EQ(load(ModelBlock::phrase(phraseWithWordsBytes(), {kPhraseId}), &handle), 0);
    std::vector<SeenEvent> events = listenToEnd(handle, sound_trigger_recognition_config{});
    std::vector<Occurrence> truth = streamOccurrences();
    ASSERT_EQ(events.size(), 3u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(events[i].status, RECOGNITION_STATUS_SUCCESS);
        EXPECT_NEAR(events[i].data.endMs, truth[i].endMs, 300.0);
    }
    EXPECT_EQ(events[2].status, RECOGNITION_STATUS_ABORT);
}

// Models enrolled before words were kept load and detect as they did.
TEST_F(SpeechRouteTest, Version2ModelsStillDetect) {
    ReferenceModel model;
    std::string error;
    ASSERT_TRUE(decodeModel(phraseModelBytes().data(), phraseModelBytes().size(), &model, &error));
    sound_model_handle_t handle = 0;
    ASSERT_EQ(load(ModelBlock::phrase(encodeExamplesModel(model), {kPhraseId}), &handle), 0);
    std::vector<SeenEvent> events = listenToEnd(handle, sound_trigger_recognition_config{});
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].status, RECOGNITION_STATUS_SUCCESS);
    EXPECT_EQ(events[1].status, RECOGNITION_STATUS_SUCCESS);
}

// A recognition of words alone keeps time by frames the device does not compute features for;
// one of recordings started on the same stream while it listens hears its phrase all the same.
TEST_F(SpeechRouteTest, RecordingsStartedWhileWordsAloneListenAreHeard) {
    constexpr uint32_t kBeforePhraseMs = 1000;
    // How far the first part is heard before more follows: its last frames wait for the frames
    // after them.
    constexpr uint32_t kHeardMs = kBeforePhraseMs - 100;
    sound_model_handle_t words = 0, recordings = 0;
    ASSERT_EQ(load(ModelBlock::phrase(textModelBytes(), {kSpokenId}), &words), 0);
    ASSERT_EQ(load(ModelBlock::phrase(phraseModelBytes(), {kPhraseId}), &recordings), 0);
    const std::vector<float> stream = recordingSamples(dataPath("stream.wav"));
    const size_t split = kBeforePhraseMs * kSampleRate / 1000;
    ASSERT_LT(kBeforePhraseMs, streamOccurrences()[0].startMs);
    PipeWriter writer;
    ASSERT_GT(fcntl(writer.readFd(), F_SETPIPE_SZ, 1 << 20), 0);
    writer.writeNow(pcm16(std::vector<float>(stream.begin(), stream.begin() + split)));
    sound_trigger_recognition_config config{};
    config.capture_handle = writer.readFd();
    ASSERT_EQ(start(words, config), 0);
    std::vector<SeenEvent> answers = queryUntilHeard(mDevice, &mRecorder, words, kHeardMs);
    ASSERT_FALSE(answers.empty());
    ASSERT_EQ(answers.back().status, RECOGNITION_STATUS_GET_STATE_RESPONSE);
    EXPECT_GE(answers.back().data.endMs, kHeardMs) << "the words' recognition keeps time";

    ASSERT_EQ(start(recordings, config), 0);
    writer.start(pcm16(std::vector<float>(stream.begin() + split, stream.end())));
    SeenEvent event;
    ASSERT_TRUE(mRecorder.next(&event));
    EXPECT_EQ(event.model, recordings);
    EXPECT_EQ(event.status, RECOGNITION_STATUS_SUCCESS);
    EXPECT_NEAR(event.data.endMs, streamOccurrences()[0].endMs, 300.0);
    ASSERT_TRUE(mRecorder.next(&event));
    EXPECT_EQ(event.model, words);
    EXPECT_EQ(event.status, RECOGNITION_STATUS_ABORT) << "the stream holds no \"hello computer\"";
}

// Without the speech model the device hears phrases by their recordings; a phrase that has
// none cannot be heard, so its model is refused.
class NoSpeechModelTest : public SpeechRouteTest {
  protected:
    void SetUp() override {
        setenv(kSpeechModelVariable, "/nonexistent/speech-model", 1);
        SpeechRouteTest::SetUp();
    }
    void TearDown() override {
        SpeechRouteTest::TearDown();
        unsetenv(kSpeechModelVariable);
    }
};

TEST_F(NoSpeechModelTest, WordsAloneAreRefusedRecordingsStillHeard) {
    sound_model_handle_t handle = 0;
    EXPECT_EQ(load(ModelBlock::phrase(textModelBytes(), {kSpokenId}), &handle), -EINVAL);
    ASSERT_EQ(load(ModelBlock::phrase(phraseWithWordsBytes(), {kPhraseId}), &handle), 0);
    std::vector<SeenEvent> events = listenToEnd(handle, sound_trigger_recognition_config{});
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].status, RECOGNITION_STATUS_SUCCESS);
    EXPECT_EQ(events[1].status, RECOGNITION_STATUS_SUCCESS);
    EXPECT_EQ(events[2].status, RECOGNITION_STATUS_ABORT);
}

}  // namespace
}  // namespace reference
}  // namespace earshot
