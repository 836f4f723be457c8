/*
 * Turns each kind of service callback into a self-contained ReceivedEvent and passes it through a
 * mutex-guarded deque to the caller of pop. The callbacks copy their argument, set the kind and
 * cookie, and go through push, which stamps the time and wakes the waiters; pop takes events out
 * in the order they were queued. The two name functions turn status and type numbers into text and
 * fall back to the digits.
 */
#include "tools/support/EventQueue.h"

#include <utility>

namespace earshot {
namespace tool {

using ::android::hardware::Void;
using ::android::hardware::soundtrigger::V2_0::SoundModelType;
using RecognitionStatus = ISoundTriggerHwCallback::RecognitionStatus;

namespace {

// The data bytes go into the event's own vector, so nothing here refers to the callback's argument
// after it returns. Kind, cookie and phrases are left to the caller, and seconds to push.
ReceivedEvent copyCommon(const ISoundTriggerHwCallback::RecognitionEvent& event) {
    ReceivedEvent copy;
    copy.model = event.model;
    copy.status = static_cast<uint32_t>(event.status);
    copy.type = static_cast<int32_t>(event.type);
    copy.data.assign(event.data.begin(), event.data.end());
    return copy;
}

}  // namespace

EventQueue::EventQueue() : mOrigin(std::chrono::steady_clock::now()) {}

Return<void> EventQueue::recognitionCallback(const RecognitionEvent& event, CallbackCookie cookie) {
    ReceivedEvent copy = copyCommon(event);
    copy.kind = ReceivedEvent::Kind::kRecognition;
    copy.cookie = cookie;
    push(std::move(copy));
    return Void();
}

Return<void> EventQueue::phraseRecognitionCallback(const PhraseRecognitionEvent& event,
                                                   CallbackCookie cookie) {
    ReceivedEvent copy = copyCommon(event.common);
    copy.kind = ReceivedEvent::Kind::kPhraseRecognition;
    copy.cookie = cookie;
    for (const auto& extra : event.phraseExtras) {
        ReceivedEvent::Phrase phrase{extra.id, extra.recognitionModes, extra.confidenceLevel, {}};
        for (const auto& level : extra.levels) {
            phrase.levels.push_back({level.userId, level.levelPercent});
        }
        copy.phrases.push_back(std::move(phrase));
    }
    push(std::move(copy));
    return Void();
}

Return<void> EventQueue::soundModelCallback(const ModelEvent& event, CallbackCookie cookie) {
    ReceivedEvent copy;
    copy.kind = ReceivedEvent::Kind::kModel;
    copy.model = event.model;
    copy.status = static_cast<uint32_t>(event.status);
    copy.data.assign(event.data.begin(), event.data.end());
    copy.cookie = cookie;
    push(std::move(copy));
    return Void();
}

void EventQueue::push(ReceivedEvent event) {
    // The time is taken before the lock, so waiting for the mutex does not count; two threads
    // pushing at once may therefore queue slightly out of time order.
    event.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - mOrigin).count();
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mEvents.push_back(std::move(event));
    }
    mChanged.notify_all();
}

bool EventQueue::pop(std::chrono::milliseconds timeout, ReceivedEvent* event) {
    std::unique_lock<std::mutex> lock(mMutex);
    // The predicate absorbs spurious wakeups and lets pop return at once when an event is already
    // queued; on a timeout *event is left untouched.
    if (!mChanged.wait_for(lock, timeout, [this] { return !mEvents.empty(); })) return false;
    *event = std::move(mEvents.front());
    mEvents.pop_front();
    return true;
}

std::string statusName(uint32_t status) {
    // Tested first because the enumeration has no name for it, and the switch would print "3".
    if (status == kStateResponseStatus) return "GET_STATE_RESPONSE";
    switch (static_cast<RecognitionStatus>(status)) {
        case RecognitionStatus::SUCCESS:
            return "SUCCESS";
        case RecognitionStatus::ABORT:
            return "ABORT";
        case RecognitionStatus::FAILURE:
            return "FAILURE";
        default:
            return std::to_string(status);
    }
}

std::string typeName(int32_t type) {
    switch (static_cast<SoundModelType>(type)) {
        case SoundModelType::KEYPHRASE:
            return "KEYPHRASE";
        case SoundModelType::GENERIC:
            return "GENERIC";
        default:
            return std::to_string(type);
    }
}

}  // namespace tool
}  // namespace earshot
