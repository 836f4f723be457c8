// A service client's view of the reference device: through the library, a recognition whose
// capture handle is a pipe the client fills from a recording as fast as the pipe takes it hears
// every phrase in it, and nothing is dropped.

#include <SoundTriggerHalImpl.h>

#include <HangGuard.h>
#include <LogCapture.h>
#include "modules/reference/audio/SampleRate.h"
#include "modules/reference/format/DropReport.h"
#include "modules/reference/format/EventData.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <vector>

#include "PipeWriter.h"
#include "ReferenceFixture.h"

namespace earshot {
namespace reference {
namespace {

using ::android::sp;
using ::android::hardware::Return;
using ::android::hardware::Void;
using ::android::hardware::soundtrigger::V2_0::ISoundTriggerHw;
using ::android::hardware::soundtrigger::V2_0::ISoundTriggerHwCallback;
using ::android::hardware::soundtrigger::V2_0::RecognitionMode;
using ::android::hardware::soundtrigger::V2_0::SoundModelHandle;
using ::android::hardware::soundtrigger::V2_0::SoundModelType;
using ::android::hardware::soundtrigger::V2_0::implementation::SoundTriggerHalImpl;

constexpr uint32_t kPositionToleranceMs = 150;
constexpr ISoundTriggerHwCallback::CallbackCookie kCookie = 7;

// Keeps each recognition event's status and match; any thread.
class MatchCallback : public ISoundTriggerHwCallback {
  public:
    struct Seen {
        RecognitionStatus status;
        EventData match;
    };

    Return<void> recognitionCallback(const RecognitionEvent& event, CallbackCookie) override {
        keep(event);
        return Void();
    }
    Return<void> phraseRecognitionCallback(const PhraseRecognitionEvent& event,
                                           CallbackCookie) override {
        keep(event.common);
        return Void();
    }
    Return<void> soundModelCallback(const ModelEvent&, CallbackCookie) override { return Void(); }

    // The next event; false when none came before the hang guard.
    bool next(Seen* seen) {
        std::unique_lock<std::mutex> lock(mMutex);
        if (!mChanged.wait_for(lock, testing::hangGuard(std::chrono::seconds(60)),
                               [this] { return !mSeen.empty(); })) {
            return false;
        }
        *seen = mSeen.front();
        mSeen.pop_front();
        return true;
    }

  private:
    void keep(const RecognitionEvent& event) {
        Seen seen{event.status, {}};
        decodeEventData(event.data.data(), event.data.size(), &seen.match);
        std::lock_guard<std::mutex> lock(mMutex);
        mSeen.push_back(seen);
        mChanged.notify_all();
    }

    std::mutex mMutex;
    std::condition_variable mChanged;
    std::deque<Seen> mSeen;
};

ISoundTriggerHw::PhraseSoundModel phraseModel() {
    ISoundTriggerHw::PhraseSoundModel model{};
    model.common.type = SoundModelType::KEYPHRASE;
    model.common.data = phraseModelBytes();
    ISoundTriggerHw::Phrase phrase{};
    phrase.id = kPhraseId;
    phrase.recognitionModes = static_cast<uint32_t>(RecognitionMode::VOICE_TRIGGER);
    phrase.users = phraseUsers();
    phrase.locale = "en";
    phrase.text = "hey earshot";
    model.phrases = {phrase};
    return model;
}

TEST(ServiceStreamTest, ACaptureHandleFedFasterThanRealTimeLosesNothing) {
    setenv("EARSHOT_MODULE_PATH", EARSHOT_REFERENCE_MODULE_DIR, 1);
    // The default pace: it does not slow or drop a stream either way.
    unsetenv("EARSHOT_REFERENCE_PACE");
    testing::LogCapture log;
    sp<SoundTriggerHalImpl> service = new SoundTriggerHalImpl();
    sp<MatchCallback> callback = new MatchCallback();
    const sp<ISoundTriggerHwCallback> client = callback;
    int32_t status = -1;
    SoundModelHandle model = 0;
    service->loadPhraseSoundModel(phraseModel(), client, kCookie,
                                  [&](int32_t s, SoundModelHandle h) {
                                      status = s;
                                      model = h;
                                  });
    ASSERT_EQ(status, 0);

    // Ten minutes (69 copies of the bundled stream); fewer in a sanitized build, which is
    // several times slower.
    const std::vector<float> once = recordingSamples(dataPath("stream.wav"));
    const size_t copies = testing::kSanitizedBuild ? 6 : 69;
    std::vector<float> samples;
    for (size_t i = 0; i < copies; ++i) samples.insert(samples.end(), once.begin(), once.end());
    PipeWriter writer;
    writer.start(pcm16(samples));

    ISoundTriggerHw::RecognitionConfig config{};
    config.captureHandle = writer.readFd();
    std::vector<EventData> found;
    MatchCallback::Seen seen{};
    // Each detection ends the recognition; the client starts it again, until the stream ends.
    while (true) {
        ASSERT_EQ(static_cast<int32_t>(service->startRecognition(model, config)), 0);
        ASSERT_TRUE(callback->next(&seen)) << "no event after " << found.size() << " detections";
        if (seen.status != MatchCallback::RecognitionStatus::SUCCESS) break;
        found.push_back(seen.match);
        ASSERT_LE(found.size(), 2 * copies);
    }
    EXPECT_EQ(seen.status, MatchCallback::RecognitionStatus::ABORT);
    writer.join();
    EXPECT_EQ(static_cast<int32_t>(service->unloadSoundModel(model)), 0);
    service.clear();

    const std::vector<Occurrence> truth = streamOccurrences();
    ASSERT_EQ(found.size(), copies * truth.size());
    const double copyMs = static_cast<double>(once.size()) * 1000.0 / kSampleRate;
    for (size_t i = 0; i < found.size(); ++i) {
        EXPECT_NEAR(
            found[i].startMs,
            static_cast<double>(i / truth.size()) * copyMs + truth[i % truth.size()].startMs,
            kPositionToleranceMs)
            << i;
    }
    for (const testing::LogLine& line : log.linesWithTag(kReferenceLogTag)) {
        uint64_t frames = 0;
        EXPECT_FALSE(parseDropReport(line.message, &frames)) << line.message;
    }
}

}  // namespace
}  // namespace reference
}  // namespace earshot
