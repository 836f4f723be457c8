// The capture handle of a recognition names its input: a descriptor of a pipe carrying raw
// 16 kHz mono s16le PCM.

#include <hardware/sound_trigger.h>

#include <HangGuard.h>
#include <LogCapture.h>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "PipeWriter.h"
#include "ReferenceFixture.h"

namespace earshot {
namespace reference {
namespace {

constexpr uint32_t kPositionToleranceMs = 150;

sound_trigger_recognition_config onHandle(int fd) {
    sound_trigger_recognition_config config{};
    config.capture_handle = fd;
    return config;
}

std::vector<SeenEvent> detections(const std::vector<SeenEvent>& events) {
    std::vector<SeenEvent> out;
    for (const SeenEvent& e : events) {
        if (e.status == RECOGNITION_STATUS_SUCCESS) out.push_back(e);
    }
    return out;
}

void expectAtTruth(const std::vector<SeenEvent>& found) {
    std::vector<Occurrence> truth = streamOccurrences();
    ASSERT_EQ(found.size(), truth.size());
    for (size_t i = 0; i < truth.size(); ++i) {
        EXPECT_NEAR(found[i].data.startMs, truth[i].startMs, kPositionToleranceMs) << i;
        EXPECT_NEAR(found[i].data.endMs, truth[i].endMs, kPositionToleranceMs) << i;
    }
}

using CaptureHandleTest = ReferenceDeviceTest;

TEST_F(CaptureHandleTest, AStreamIsHeardWithPositionsFromItsStartAndEndsWithAbort) {
    // The default input is another recording: the stream alone must be what is heard.
    setenv("EARSHOT_REFERENCE_INPUT", dataPath("no-phrase.wav").c_str(), 1);
    sound_model_handle_t handle = 0;
    ASSERT_EQ(load(ModelBlock::phrase(phraseModelBytes(), {kPhraseId}), &handle), 0);
    PipeWriter writer;
    writer.start(pcm16(recordingSamples(dataPath("stream.wav"))));
    std::vector<SeenEvent> events = listenToEnd(handle, onHandle(writer.readFd()));
    expectAtTruth(detections(events));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().status, RECOGNITION_STATUS_ABORT);
    // The descriptor is still the test's, open and unchanged.
    EXPECT_GE(fcntl(writer.readFd(), F_GETFD), 0);
    // A stream that has ended ends again at once.
    events = listenToEnd(handle, onHandle(writer.readFd()));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].status, RECOGNITION_STATUS_ABORT);
}

TEST_F(CaptureHandleTest, EachInputIsHeardOnlyByItsOwnRecognitionsAndAStallDelaysNoOther) {
    sound_model_handle_t first = 0, second = 0, stalled = 0;
    for (sound_model_handle_t* h : {&first, &second, &stalled}) {
        ASSERT_EQ(load(ModelBlock::phrase(phraseModelBytes(), {kPhraseId}), h), 0);
    }
    EventRecorder stalledRecorder;
    PipeWriter stream, other, silent;
    sound_trigger_recognition_config stalledConfig = onHandle(silent.readFd());
    ASSERT_EQ(mDevice->start_recognition(mDevice, stalled, &stalledConfig,
                                         EventRecorder::onRecognition, &stalledRecorder),
              0);
    stream.start(pcm16(recordingSamples(dataPath("stream.wav"))));
    other.start(pcm16(recordingSamples(dataPath("no-phrase.wav"))));
    // Both run at once, each on its own stream, while the third input gives nothing.
    sound_trigger_recognition_config otherConfig = onHandle(other.readFd());
    EventRecorder otherRecorder;
    ASSERT_EQ(mDevice->start_recognition(mDevice, second, &otherConfig,
                                         EventRecorder::onRecognition, &otherRecorder),
              0);
    std::vector<SeenEvent> events = listenToEnd(first, onHandle(stream.readFd()));
    expectAtTruth(detections(events));
    SeenEvent event;
    ASSERT_TRUE(otherRecorder.next(&event));
    EXPECT_EQ(event.status, RECOGNITION_STATUS_ABORT);
    EXPECT_EQ(event.model, second);
    EXPECT_EQ(stalledRecorder.count(), 0u) << "a stalled stream is idle, not ended";
    silent.closeWriteEnd();
    ASSERT_TRUE(stalledRecorder.next(&event));
    EXPECT_EQ(event.status, RECOGNITION_STATUS_ABORT);
    EXPECT_EQ(event.model, stalled);
    // The local recorders go with this scope: wait until no callback is still returning.
    mDevice->stop_all_recognitions(mDevice);
}

TEST_F(CaptureHandleTest, DescriptorsOfOnePipeShareOneInput) {
    sound_model_handle_t phrase = 0, generic = 0;
    ASSERT_EQ(load(ModelBlock::phrase(phraseModelBytes(), {kPhraseId}), &phrase), 0);
    ASSERT_EQ(load(ModelBlock::generic(genericModelBytes()), &generic), 0);
    PipeWriter writer;
    int copy = dup(writer.readFd());
    ASSERT_GE(copy, 0);
    EventRecorder genericRecorder;
    // Both start before any audio is written, so both hear all of it.
    sound_trigger_recognition_config copyConfig = onHandle(copy);
    ASSERT_EQ(mDevice->start_recognition(mDevice, generic, &copyConfig,
                                         EventRecorder::onRecognition, &genericRecorder),
              0);
    ASSERT_EQ(start(phrase, onHandle(writer.readFd())), 0);
    writer.start(pcm16(recordingSamples(dataPath("stream.wav"))));
    SeenEvent a, b;
    ASSERT_TRUE(mRecorder.next(&a));
    ASSERT_TRUE(genericRecorder.next(&b));
    ASSERT_EQ(a.status, RECOGNITION_STATUS_SUCCESS);
    ASSERT_EQ(b.status, RECOGNITION_STATUS_SUCCESS);
    // One input: the same audio at the same positions, not half of it each.
    EXPECT_EQ(a.data.startMs, b.data.startMs);
    EXPECT_EQ(a.data.endMs, b.data.endMs);
    EXPECT_NEAR(a.data.startMs, streamOccurrences()[0].startMs, kPositionToleranceMs);
    mDevice->stop_all_recognitions(mDevice);
    close(copy);
}

TEST_F(CaptureHandleTest, AStreamIsLetGoOnceItsClientClosesItsDescriptor) {
    sound_model_handle_t handle = 0;
    ASSERT_EQ(load(ModelBlock::phrase(phraseModelBytes(), {kPhraseId}), &handle), 0);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(fcntl(fds[1], F_SETFL, O_NONBLOCK), 0);
    ASSERT_EQ(start(handle, onHandle(fds[0])), 0);
    ASSERT_EQ(mDevice->stop_recognition(mDevice, handle), 0);
    // Audio left unread, the writer still there: only the client's closing tells the device.
    const char bytes[640] = {};
    ASSERT_EQ(write(fds[1], bytes, sizeof bytes), static_cast<ssize_t>(sizeof bytes));
    close(fds[0]);
    // A later start, on any input, lets the stream go once its processing has wound down: no
    // reader is left, so writing fails. The tries only end on a hang.
    PipeWriter other;
    signal(SIGPIPE, SIG_IGN);
    bool released = false;
    const auto limit =
        std::chrono::steady_clock::now() + testing::hangGuard(std::chrono::seconds(60));
    while (!released && std::chrono::steady_clock::now() < limit) {
        ASSERT_EQ(start(handle, onHandle(other.readFd())), 0);
        ASSERT_EQ(mDevice->stop_recognition(mDevice, handle), 0);
        released = write(fds[1], bytes, sizeof bytes) < 0 && errno == EPIPE;
        if (!released) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(released) << "the device still holds the pipe";
    close(fds[1]);
}

TEST_F(CaptureHandleTest, AHandleThatIsNoReadableDescriptorIsRefusedAndSaysWhy) {
    sound_model_handle_t handle = 0;
    ASSERT_EQ(load(ModelBlock::phrase(phraseModelBytes(), {kPhraseId}), &handle), 0);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    int closed = dup(fds[0]);
    close(closed);
    struct Case {
        const char* name;
        int32_t handle;
        int status;
        std::string says;
    };
    const Case cases[] = {
        {"not open", closed, -EBADF,
         "capture handle " + std::to_string(closed) + ": descriptor " + std::to_string(closed) +
             " is not open"},
        {"write end", fds[1], -EBADF,
         "capture handle " + std::to_string(fds[1]) + ": descriptor " + std::to_string(fds[1]) +
             " is not open for reading"},
        {"negative", -3, -EINVAL, "capture handle -3 is not a descriptor"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::LogCapture log;
        EXPECT_EQ(start(handle, onHandle(c.handle)), c.status);
        std::vector<testing::LogLine> lines = log.linesWithTag("earshot-reference");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].message, "start_recognition: " + c.says);
    }
    // Nothing was started: a good start still works.
    EXPECT_EQ(start(handle, onHandle(fds[0])), 0);
    EXPECT_EQ(mDevice->stop_recognition(mDevice, handle), 0);
    close(fds[0]);
    close(fds[1]);
}

}  // namespace
}  // namespace reference
}  // namespace earshot
