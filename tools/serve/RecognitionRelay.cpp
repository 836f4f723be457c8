/*
 * Turns plain and phrase recognition callbacks alike into one RelayedEvent, built in relay and
 * posted to the executor. Of a phrase event only the common part is used, so the handler sees a
 * single form.
 */
#include "tools/serve/RecognitionRelay.h"

#include "modules/reference/format/EventData.h"

#include <asio/post.hpp>

namespace earshot {
namespace serve {

using ::android::hardware::Void;

RecognitionRelay::RecognitionRelay(asio::any_io_executor executor, Handler handler)
    : mExecutor(std::move(executor)), mHandler(std::move(handler)) {}

Return<void> RecognitionRelay::recognitionCallback(const RecognitionEvent& event,
                                                   CallbackCookie cookie) {
    relay(event, cookie);
    return Void();
}

Return<void> RecognitionRelay::phraseRecognitionCallback(const PhraseRecognitionEvent& event,
                                                         CallbackCookie cookie) {
    relay(event.common, cookie);
    return Void();
}

Return<void> RecognitionRelay::soundModelCallback(const ModelEvent&, CallbackCookie) {
    return Void();
}

void RecognitionRelay::relay(const RecognitionEvent& event, CallbackCookie cookie) {
    RelayedEvent copy;
    // Taken first, so the time includes neither the decoding nor the wait for the I/O thread.
    copy.received = std::chrono::steady_clock::now();
    copy.cookie = cookie;
    copy.status = static_cast<uint32_t>(event.status);
    reference::EventData match;
    // When the data cannot be decoded the event is still posted, with hasMatch false and both
    // times 0.
    if (reference::decodeEventData(event.data.data(), event.data.size(), &match)) {
        copy.hasMatch = true;
        copy.matchStartMs = match.startMs;
        copy.matchEndMs = match.endMs;
    }
    // The task holds its own copies of the handler and the event, so it needs neither this object
    // nor the callback's arguments when it runs.
    asio::post(mExecutor, [handler = mHandler, copy]() { handler(copy); });
}

}  // namespace serve
}  // namespace earshot
