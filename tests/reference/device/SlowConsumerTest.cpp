// When detection is slower than a stream's writer, the device reads the stream at detection's
// pace: its writer waits in the pipe, nothing is dropped, and the audio held for detection stays
// bounded. Stopping and closing still end a reader that waits for room.

#include <hardware/sound_trigger.h>

#include <log/log.h>

#include <HangGuard.h>
#include <LogCapture.h>
#include "modules/reference/audio/SampleRate.h"
#include "modules/reference/format/DropReport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "PipeWriter.h"
#include "ReferenceFixture.h"

namespace earshot {
namespace reference {
namespace {

constexpr uint32_t kPositionToleranceMs = 150;

// A recognition callback that holds the device's processing thread until released.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    int calls = 0;
    bool open = false;

    static void onRecognition(struct sound_trigger_recognition_event*, void* cookie) {
        auto* self = static_cast<Gate*>(cookie);
        std::unique_lock<std::mutex> lock(self->mutex);
        ++self->calls;
        self->changed.notify_all();
        self->changed.wait(lock, [self] { return self->open; });
    }
    // True once a callback is being held.
    bool waitHeld() {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, testing::hangGuard(std::chrono::seconds(60)),
                                [this] { return calls > 0; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        changed.notify_all();
    }
};

class SlowConsumerTest : public ReferenceDeviceTest {
  protected:
    // Starts the two-phrase model (*handle) on the writer's pipe and writes the tone recording
    // (1.6 s, which the pipe holds whole): it is detected, and the gate's callback holds
    // detection up from then on. *toneAudio is what was written.
    void holdDetection(PipeWriter* writer, Gate* gate, sound_model_handle_t* handle,
                       std::vector<float>* toneAudio) {
        ASSERT_EQ(load(ModelBlock::phrase(twoPhraseModelBytes(), {kPhraseId, kToneId}), handle), 0);
        mConfig.capture_handle = writer->readFd();
        ASSERT_EQ(mDevice->start_recognition(mDevice, *handle, &mConfig, Gate::onRecognition, gate),
                  0);
        const std::string tone = writeToneRecording();
        *toneAudio = recordingSamples(tone);
        unlink(tone.c_str());
        writer->writeNow(pcm16(*toneAudio));
        ASSERT_TRUE(gate->waitHeld());
    }

    sound_trigger_recognition_config mConfig{};
};

TEST_F(SlowConsumerTest, TheWriterWaitsForDetectionAndNothingIsDropped) {
    // Real-time pace takes an ALSA capture as live; a stream still loses nothing.
    setenv("EARSHOT_REFERENCE_PACE", "realtime", 1);
    testing::LogCapture log;
    sound_model_handle_t handle = 0;
    PipeWriter writer;
    Gate gate;
    std::vector<float> toneAudio;
    ASSERT_NO_FATAL_FAILURE(holdDetection(&writer, &gate, &handle, &toneAudio));
    const sound_trigger_recognition_config& config = mConfig;

    // Then eight copies of the bundled stream (69 s; three, 26 s, in a sanitized build), as fast
    // as the pipe takes them: the device holds 2 s and the pipe 64 KiB, so the writer cannot be
    // done while detection is held.
    const std::vector<float> stream = recordingSamples(dataPath("stream.wav"));
    constexpr size_t kCopies = testing::kSanitizedBuild ? 3 : 8;
    std::vector<float> flood;
    for (size_t i = 0; i < kCopies; ++i) flood.insert(flood.end(), stream.begin(), stream.end());
    writer.start(pcm16(flood));
    EXPECT_FALSE(writer.done()) << "the stream was read faster than detection went";

    // A recognition started and stopped meanwhile, with the reader waiting for room and the
    // writer waiting in its pipe, stops at once.
    sound_model_handle_t other = 0;
    ASSERT_EQ(load(ModelBlock::phrase(phraseModelBytes(), {kPhraseId}), &other), 0);
    ASSERT_EQ(start(other, config), 0);
    EXPECT_EQ(mDevice->stop_recognition(mDevice, other), 0);
    EXPECT_EQ(mDevice->unload_sound_model(mDevice, other), 0);
    EXPECT_FALSE(writer.done());

    gate.release();
    // The tone's event ended its recognition; started again, it hears every copy, at its place.
    std::vector<SeenEvent> events = listenToEnd(handle, config);
    writer.join();
    EXPECT_EQ(gate.calls, 1);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().status, RECOGNITION_STATUS_ABORT);
    events.pop_back();
    const std::vector<Occurrence> truth = streamOccurrences();
    ASSERT_EQ(events.size(), kCopies * truth.size());
    for (size_t i = 0; i < events.size(); ++i) {
        const uint64_t copyStart = toneAudio.size() + (i / truth.size()) * stream.size();
        const double offsetMs = static_cast<double>(copyStart) * 1000.0 / kSampleRate;
        ASSERT_EQ(events[i].status, RECOGNITION_STATUS_SUCCESS) << i;
        ASSERT_EQ(events[i].extras.size(), 1u) << i;
        EXPECT_EQ(events[i].extras[0].id, kPhraseId) << i;
        EXPECT_NEAR(events[i].data.startMs, offsetMs + truth[i % truth.size()].startMs,
                    kPositionToleranceMs)
            << i;
    }

    // Closing joins every thread; nothing was reported lost.
    mDevice->common.close(&mDevice->common);
    mDevice = nullptr;
    for (const testing::LogLine& line : log.linesWithTag(kReferenceLogTag)) {
        uint64_t frames = 0;
        EXPECT_FALSE(parseDropReport(line.message, &frames)) << line.message;
    }
}

TEST_F(SlowConsumerTest, ClosingEndsAReaderThatWaitsForRoom) {
    sound_model_handle_t handle = 0;
    PipeWriter writer;
    Gate gate;
    std::vector<float> toneAudio;
    ASSERT_NO_FATAL_FAILURE(holdDetection(&writer, &gate, &handle, &toneAudio));
    // A minute of audio the device is never asked to finish.
    std::vector<float> stream = recordingSamples(dataPath("stream.wav"));
    std::vector<float> flood;
    while (flood.size() < 60 * static_cast<size_t>(kSampleRate)) {
        flood.insert(flood.end(), stream.begin(), stream.end());
    }
    writer.start(pcm16(flood));
    gate.release();
    // The recognition has ended with the tone's event; the reader is left waiting for room (or
    // about to), and its writer in the pipe. Closing ends both waits of the device's own.
    mDevice->common.close(&mDevice->common);
    mDevice = nullptr;
    EXPECT_FALSE(writer.done());
    EXPECT_EQ(gate.calls, 1);
}

}  // namespace
}  // namespace reference
}  // namespace earshot
