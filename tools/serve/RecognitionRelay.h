// RecognitionRelay: the service client callback of one audio stream's recognitions. The service
// calls it on the device's threads; it copies what the server needs of each event and posts it
// to the server's I/O thread, so nothing of the connection is touched from a device thread and a
// slow client never holds the device up.
#ifndef EARSHOT_TOOLS_SERVE_RECOGNITION_RELAY_H
#define EARSHOT_TOOLS_SERVE_RECOGNITION_RELAY_H

#include <android/hardware/soundtrigger/2.0/ISoundTriggerHwCallback.h>

#include <asio/any_io_executor.hpp>

#include <chrono>
#include <cstdint>
#include <functional>

namespace earshot {
namespace serve {

using ::android::hardware::Return;
using ::android::hardware::soundtrigger::V2_0::ISoundTriggerHwCallback;

struct RelayedEvent {
    int32_t cookie = 0;  // The load's cookie: which recognition of the stream it is.
    uint32_t status = 0;
    bool hasMatch = false;  // Whether the event's data told where the match lay.
    uint32_t matchStartMs = 0;
    uint32_t matchEndMs = 0;
    std::chrono::steady_clock::time_point received;  // When the device's callback came.
};

class RecognitionRelay : public ISoundTriggerHwCallback {
  public:
    using Handler = std::function<void(const RelayedEvent&)>;

    // handler runs on executor's thread, once per recognition event. Model events are ignored.
    RecognitionRelay(asio::any_io_executor executor, Handler handler);

    Return<void> recognitionCallback(const RecognitionEvent& event, CallbackCookie cookie) override;
    Return<void> phraseRecognitionCallback(const PhraseRecognitionEvent& event,
                                           CallbackCookie cookie) override;
    Return<void> soundModelCallback(const ModelEvent& event, CallbackCookie cookie) override;

  private:
    void relay(const RecognitionEvent& event, CallbackCookie cookie);

    const asio::any_io_executor mExecutor;
    const Handler mHandler;
};

}  // namespace serve
}  // namespace earshot

#endif  // EARSHOT_TOOLS_SERVE_RECOGNITION_RELAY_H
