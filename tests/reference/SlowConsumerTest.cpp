// When detection falls behind a live stream, the device drops whole frames and counts them:
// the writer is never held up and the audio held for detection stays bounded.

#include <hardware/sound_trigger.h>

#include <log/log.h>

#include <AudioFile.h>
#include <LogCapture.h>
#include <input/DropReport.h>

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
    bool open = false;

    static void onRecognition(struct sound_trigger_recognition_event*, void* cookie) {
        auto* self = static_cast<Gate*>(cookie);
        std::unique_lock<std::mutex> lock(self->mutex);
        self->changed.wait(lock, [self] { return self->open; });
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
    ASSERT_EQ(load(ModelBlock::phrase(phraseModelBytes(), {kPhraseId}), &handle), 0);
    // 20 s of audio, 2000 frames of 10 ms, written as fast as the pipe takes it.
    std::vector<float> samples = recordingSamples(dataPath("stream.wav"));
    std::vector<float> audio;
    while (audio.size() < 20 * static_cast<size_t>(kSampleRate)) {
        audio.insert(audio.end(), samples.begin(), samples.end());
    }
    audio.resize(20 * kSampleRate);
    constexpr uint64_t kFrames = 2000;

    PipeWriter writer;
    Gate gate;
    sound_trigger_recognition_config config = configFor(kPhraseId, 0);  // Triggers at once.
    config.capture_handle = writer.readFd();
    ASSERT_EQ(mDevice->start_recognition(mDevice, handle, &config, Gate::onRecognition, &gate), 0);
    // Detection is held up in the callback from the first frames on.
    writer.start(pcm16(audio));
    // Outcome, not time: the whole recording goes into the pipe while nothing is detected.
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
    EXPECT_GE(reports, 1u);
    EXPECT_LE(dropped, kFrames);
    // At most the device's buffer (2 s), the pipe's (64 KiB, about 2 s) and what was detected
    // before the callback (under 1 s) were kept: the rest was dropped, not held.
    EXPECT_GE(dropped, kFrames - 500) << "audio was held instead of dropped";
}

}  // namespace
}  // namespace reference
}  // namespace earshot
