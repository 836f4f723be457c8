// When detection falls behind a live stream, the device drops whole frames and counts them:
// the writer is never held up and the audio held for detection stays bounded.

#include <hardware/sound_trigger.h>

#include <log/log.h>

#include <LogCapture.h>
#include "modules/reference/audio/SampleRate.h"
#include "modules/reference/features/Features.h"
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
    // True once a callback is being held; waits a generous while for it.
    bool waitHeld() {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(30), [this] { return calls > 0; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        changed.notify_all();
    }
};

using SlowConsumerTest = ReferenceDeviceTest;

TEST_F(SlowConsumerTest, FramesAreDroppedAndCountedInsteadOfBlockingTheWriter) {
    setenv("EARSHOT_REFERENCE_PACE", "realtime", 1);
    testing::LogCapture log;
    sound_model_handle_t handle = 0;
    ASSERT_EQ(load(ModelBlock::phrase(twoPhraseModelBytes(), {kPhraseId, kToneId}), &handle), 0);
    PipeWriter writer;
    Gate gate;
    sound_trigger_recognition_config config{};
    config.capture_handle = writer.readFd();
    ASSERT_EQ(mDevice->start_recognition(mDevice, handle, &config, Gate::onRecognition, &gate), 0);

    // The tone recording (1.6 s, which the pipe holds whole) is detected, and its callback holds
    // detection up from then on.
    const std::string tone = writeToneRecording();
    const std::vector<float> toneAudio = recordingSamples(tone);
    unlink(tone.c_str());
    writer.writeNow(pcm16(toneAudio));
    ASSERT_TRUE(gate.waitHeld());

    // Then 60 s of audio, 6000 frames of 10 ms, as fast as the pipe takes it.
    std::vector<float> samples = recordingSamples(dataPath("stream.wav"));
    std::vector<float> flood;
    while (flood.size() < 60 * static_cast<size_t>(kSampleRate)) {
        flood.insert(flood.end(), samples.begin(), samples.end());
    }
    flood.resize(60 * kSampleRate);
    constexpr uint64_t kFloodFrames = 6000;
    writer.start(pcm16(flood));
    // Outcome, not time: all of it goes into the pipe while nothing is detected.
    for (int i = 0; i < 3000 && !writer.done(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(writer.done()) << "the writer was blocked by detection";
    gate.release();
    // Closing joins every thread; each reports what it dropped before it ends.
    mDevice->common.close(&mDevice->common);
    mDevice = nullptr;
    writer.join();

    uint64_t dropped = 0;
    size_t reports = 0;
    for (const testing::LogLine& line : log.linesWithTag(kReferenceLogTag)) {
        uint64_t frames = 0;
        if (!parseDropReport(line.message, &frames)) continue;
        EXPECT_EQ(line.priority, ANDROID_LOG_WARN);
        dropped += frames;
        ++reports;
    }
    EXPECT_EQ(gate.calls, 1);
    EXPECT_GE(reports, 1u);
    const uint64_t toneFrames = toneAudio.size() / kHopSamples;
    EXPECT_LE(dropped, kFloodFrames + toneFrames);
    // Of the flood, only what the device's buffer holds (2 s, 200 frames) and the pipe's
    // (64 KiB, 205 frames) may have been kept, with what was left of the tone: everything else
    // was dropped, not held.
    EXPECT_GE(dropped + toneFrames + 200 + 205 + 5, kFloodFrames) << "audio was held, not dropped";
}

}  // namespace
}  // namespace reference
}  // namespace earshot
