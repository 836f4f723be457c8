// EventQueue: the tool's service client callback. It copies every event the service delivers
// (on the device's threads) into a ReceivedEvent and queues it for the tool's main thread, which
// prints it and decides what to do next; nothing is printed or requested from a device thread.
#ifndef EARSHOT_TOOLS_SUPPORT_EVENT_QUEUE_H
#define EARSHOT_TOOLS_SUPPORT_EVENT_QUEUE_H

#include <android/hardware/soundtrigger/2.0/ISoundTriggerHwCallback.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace earshot {
namespace tool {

using ::android::hardware::Return;
using ::android::hardware::soundtrigger::V2_0::ISoundTriggerHwCallback;

// The status of the event that answers a model state query (a status of the later revisions,
// which the 2.0 enumeration does not name).
constexpr uint32_t kStateResponseStatus = 3;

struct ReceivedEvent {
    struct Level {
        uint32_t userId;
        uint32_t percent;
    };
    struct Phrase {
        uint32_t id;
        uint32_t recognitionModes;
        uint32_t confidence;
        std::vector<Level> levels;
    };

    enum class Kind { kRecognition, kPhraseRecognition, kModel };

    // Whether this is a recognition event with that status (a model event never is).
    bool hasStatus(ISoundTriggerHwCallback::RecognitionStatus recognitionStatus) const {
        return kind != Kind::kModel && status == static_cast<uint32_t>(recognitionStatus);
    }

    Kind kind = Kind::kRecognition;
    double seconds = 0.0;  // Since the queue was made.
    int32_t model = 0;
    uint32_t status = 0;
    int32_t type = 0;
    std::vector<Phrase> phrases;
    std::vector<uint8_t> data;
    int32_t cookie = 0;
};

class EventQueue : public ISoundTriggerHwCallback {
  public:
    EventQueue();

    Return<void> recognitionCallback(const RecognitionEvent& event, CallbackCookie cookie) override;
    Return<void> phraseRecognitionCallback(const PhraseRecognitionEvent& event,
                                           CallbackCookie cookie) override;
    Return<void> soundModelCallback(const ModelEvent& event, CallbackCookie cookie) override;

    // Waits up to timeout for an event; true with *event when one came.
    bool pop(std::chrono::milliseconds timeout, ReceivedEvent* event);

  private:
    void push(ReceivedEvent event);

    const std::chrono::steady_clock::time_point mOrigin;
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::deque<ReceivedEvent> mEvents;
};

// Names for the numbers in an event.
std::string statusName(uint32_t status);
std::string typeName(int32_t type);

}  // namespace tool
}  // namespace earshot

#endif  // EARSHOT_TOOLS_SUPPORT_EVENT_QUEUE_H
