// A recognition of a phrase heard by its words, started again while the phrase is being spoken:
// the phrase is still heard once, and whole.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "PipeWriter.h"
#include "ReferenceFixture.h"
#include "ScratchFolder.h"
#include "modules/reference/audio/SampleRate.h"
#include "modules/reference/format/Environment.h"
#include "modules/reference/format/EventData.h"
#include "modules/reference/format/ModelFormat.h"

namespace earshot {
namespace reference {
namespace {

// The phrase of speech/hello-computer.wav, said from about 1.6 s to 3.1 s, by its words alone.
constexpr uint32_t kRestartedId = 21;

// Stops and starts the model's recognition again, from inside its own state answer, at the
// first one that says the device has heard atMs of the input; after a detection, starts it
// again too, so it listens to the end. Every other event goes to the recorder.
class Restarter {
  public:
    Restarter(struct sound_trigger_hw_device* device, sound_model_handle_t handle, uint32_t atMs)
        : mDevice(device), mHandle(handle), mAtMs(atMs) {}

    int start() { return mDevice->start_recognition(mDevice, mHandle, &mConfig, onEvent, this); }
    int askState() { return mDevice->get_model_state(mDevice, mHandle); }
    EventRecorder& recorder() { return mRecorder; }
    // Where the restart happened (ms of input heard); 0 until it has.
    uint32_t restartedAtMs() const { return mRestartedAt; }

  private:
    static void onEvent(struct sound_trigger_recognition_event* event, void* cookie) {
        auto* self = static_cast<Restarter*>(cookie);
        if (event->status == RECOGNITION_STATUS_GET_STATE_RESPONSE) {
            self->onState(*event);
            return;
        }
        if (event->status == RECOGNITION_STATUS_SUCCESS) self->start();
        EventRecorder::onRecognition(event, &self->mRecorder);
    }

    // On the processing thread, between blocks: each answer asks again, so one comes after
    // every block until the restart.
    void onState(const struct sound_trigger_recognition_event& event) {
        if (mRestartedAt != 0) return;
        EventData heard;
        const auto* data = reinterpret_cast<const uint8_t*>(&event) + event.data_offset;
        if (decodeEventData(data, event.data_size, &heard) && heard.startMs >= mAtMs) {
            mRestartedAt = heard.startMs;
            mDevice->stop_recognition(mDevice, mHandle);
            start();
            return;
        }
        askState();
    }

    struct sound_trigger_hw_device* const mDevice;
    const sound_model_handle_t mHandle;
    const uint32_t mAtMs;
    const sound_trigger_recognition_config mConfig{};
    std::atomic<uint32_t> mRestartedAt{0};
    EventRecorder mRecorder;
};

class RestartTest : public ReferenceDeviceTest {
  protected:
    void SetUp() override {
        ReferenceDeviceTest::SetUp();
        setenv(kInputVariable, dataPath("speech/hello-computer.wav").c_str(), 1);
    }

    // The events of one pass over the recording, restarted once at atMs.
    std::vector<SeenEvent> listenRestartingAt(sound_model_handle_t handle, uint32_t atMs,
                                              uint32_t* restartedAt) {
        Restarter restarter(mDevice, handle, atMs);
        std::vector<SeenEvent> events;
        EXPECT_EQ(restarter.start(), 0);
        EXPECT_EQ(restarter.askState(), 0);
        SeenEvent event;
        while (restarter.recorder().next(&event)) {
            events.push_back(event);
            if (event.status != RECOGNITION_STATUS_SUCCESS || events.size() > kMaxEvents) break;
        }
        // The last callback has returned once stop does.
        mDevice->stop_recognition(mDevice, handle);
        *restartedAt = restarter.restartedAtMs();
        return events;
    }
};

// The restart points lie from just before the phrase to its last word; after each, the phrase is
// reported once, exactly as a recognition that ran throughout reports it. (A recogniser made
// afresh at the restart would hear only the phrase's rest, or miss it.)
TEST_F(RestartTest, APhraseSpokenAcrossARestartIsHeardOnceAndWhole) {
    sound_model_handle_t handle = 0;
    ASSERT_EQ(load(ModelBlock::phrase(helloComputerModelBytes(kRestartedId), {kRestartedId}), &handle),
              0);
    // The recording replays from its beginning after each pass's ABORT.
    std::vector<SeenEvent> whole = listenToEnd(handle, sound_trigger_recognition_config{});
    ASSERT_EQ(whole.size(), 2u);
    ASSERT_EQ(whole[0].status, RECOGNITION_STATUS_SUCCESS);
    ASSERT_EQ(whole[1].status, RECOGNITION_STATUS_ABORT);

    for (uint32_t atMs : {1500u, 1640u, 1700u, 1760u, 1800u, 2000u, 2300u, 2600u, 2900u}) {
        uint32_t restartedAt = 0;
        std::vector<SeenEvent> events = listenRestartingAt(handle, atMs, &restartedAt);
        SCOPED_TRACE("restarted at " + std::to_string(restartedAt) + " ms, asked " +
                     std::to_string(atMs));
        EXPECT_NE(restartedAt, 0u);
        ASSERT_EQ(events.size(), 2u);
        ASSERT_EQ(events[0].status, RECOGNITION_STATUS_SUCCESS);
        EXPECT_EQ(events[0].data.confidence, whole[0].data.confidence);
        EXPECT_EQ(events[0].data.startMs, whole[0].data.startMs);
        EXPECT_EQ(events[0].data.endMs, whole[0].data.endMs);
        EXPECT_EQ(events[1].status, RECOGNITION_STATUS_ABORT);
    }
}

// The bundled phrase with its words, and recordings of its first part only ("hey ear"), which
// match, and trigger, before the phrase ends.
std::vector<uint8_t> earlyTriggeringPhraseBytes() {
    constexpr double kKeptShare = 0.55;
    ReferenceModel model;
    std::string error;
    EXPECT_TRUE(decodeModel(phraseModelBytes().data(), phraseModelBytes().size(), &model, &error))
        << error;
    PhraseTemplate& phrase = model.templates[0];
    for (FeatureMatrix& example : phrase.examples) {
        const size_t frames = static_cast<size_t>(std::lround(example.frames() * kKeptShare));
        example.values.resize(frames * example.dims);
        example.logEnergy.resize(frames);
    }
    phrase.words = {{"hey", "HH EY"}, {"earshot", "IH R SH AA T"}};
    return encodeModel(model);
}

// Writes the bundled stream copies times over as one recording; returns its path.
std::string writeRepeatedStream(const earshot::testing::ScratchFolder& folder, size_t copies) {
    const std::vector<float> once = recordingSamples(dataPath("stream.wav"));
    std::vector<float> samples;
    for (size_t i = 0; i < copies; ++i) samples.insert(samples.end(), once.begin(), once.end());
    const std::string path = folder.file("stream-repeated.wav");
    SF_INFO info{};
    info.samplerate = kSampleRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
    if (file == nullptr) return path;
    sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(file);
    return path;
}

// Each phrase's recordings trigger while it is still being spoken, and the recognition starts
// again in the middle of it; the recogniser that goes on hearing its words hears the rest of the
// same utterance, which is not reported again. The stream is long enough for the words to be
// heard too (the recogniser takes some seconds to settle on this voice).
TEST_F(RestartTest, AnUtteranceDetectedBeforeItEndsIsReportedOnce) {
    constexpr size_t kCopies = 4;
    earshot::testing::ScratchFolder folder;
    ASSERT_FALSE(folder.path().empty());
    setenv(kInputVariable, writeRepeatedStream(folder, kCopies).c_str(), 1);
    sound_model_handle_t handle = 0;
    ASSERT_EQ(load(ModelBlock::phrase(earlyTriggeringPhraseBytes(), {kPhraseId}), &handle), 0);
    std::vector<SeenEvent> events = listenToEnd(handle, sound_trigger_recognition_config{});
    const std::vector<Occurrence> truth = streamOccurrences();
    const double copyMs =
        1000.0 * static_cast<double>(recordingSamples(dataPath("stream.wav")).size()) / kSampleRate;
    ASSERT_EQ(events.size(), kCopies * truth.size() + 1);
    for (size_t i = 0; i + 1 < events.size(); ++i) {
        ASSERT_EQ(events[i].status, RECOGNITION_STATUS_SUCCESS) << i;
        const double startMs =
            copyMs * static_cast<double>(i / truth.size()) + truth[i % truth.size()].startMs;
        EXPECT_NEAR(events[i].data.startMs, startMs, 150.0) << i;
    }
    EXPECT_EQ(events.back().status, RECOGNITION_STATUS_ABORT);
}

}  // namespace
}  // namespace reference
}  // namespace earshot
