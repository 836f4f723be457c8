// RecordingCallback: a service client's callback interface that keeps a copy of every event it
// receives, with the cookie, the thread it came on and where the event's data bytes lay during
// the call. A test may run code inside each delivery (onEvent, to block or to check what it
// sees) and when the object is destroyed (onDestroy, to see when the last reference went).
//
// Held through sp, like every callback interface. Deliveries may come on any thread; the
// recorded list may be read from any thread. Set the hooks before events can arrive.
#ifndef EARSHOT_TESTS_CORE_RECORDING_CALLBACK_H
#define EARSHOT_TESTS_CORE_RECORDING_CALLBACK_H

#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include <android/hardware/soundtrigger/2.0/ISoundTriggerHwCallback.h>
#include <utils/Mutex.h>
#include <utils/ThreadAnnotations.h>

namespace earshot {
namespace testing {

using ::android::hardware::Return;
using ::android::hardware::soundtrigger::V2_0::ISoundTriggerHwCallback;

class RecordingCallback : public ISoundTriggerHwCallback {
  public:
    enum class Kind { kRecognition, kPhraseRecognition, kModel };

    // One delivery; only the event of its kind is filled, the others stay zero.
    struct Delivery {
        Kind kind = Kind::kModel;
        CallbackCookie cookie = 0;
        std::thread::id thread;
        RecognitionEvent recognition{};
        PhraseRecognitionEvent phrase{};
        ModelEvent model{};
        // The event's data as it was during the call: its address and whether the vector
        // owned it.
        const uint8_t* dataAddress = nullptr;
        bool dataOwned = false;
    };

    explicit RecordingCallback(std::function<void()> onDestroy = nullptr);

    // Runs inside every delivery, after it has been recorded.
    void setOnEvent(std::function<void(const Delivery&)> onEvent);

    std::vector<Delivery> deliveries() const;
    size_t deliveryCount() const;

    Return<void> recognitionCallback(const RecognitionEvent& event, CallbackCookie cookie) override;
    Return<void> phraseRecognitionCallback(const PhraseRecognitionEvent& event,
                                           CallbackCookie cookie) override;
    Return<void> soundModelCallback(const ModelEvent& event, CallbackCookie cookie) override;

  protected:
    ~RecordingCallback() override;

  private:
    Return<void> record(Delivery delivery, const ::android::hardware::hidl_vec<uint8_t>& data);

    const std::function<void()> mOnDestroy;
    mutable android::Mutex mLock;
    std::function<void(const Delivery&)> mOnEvent GUARDED_BY(mLock);
    std::vector<Delivery> mDeliveries GUARDED_BY(mLock);
};

}  // namespace testing
}  // namespace earshot

#endif  // EARSHOT_TESTS_CORE_RECORDING_CALLBACK_H
