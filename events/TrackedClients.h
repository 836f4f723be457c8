// The model clients of the later revisions' service. Besides routing a model's events, as
// every SoundModelClient does, each keeps what the service's state dump shows: the model's kind,
// the revision its events are delivered in, whether its recognition is running as far as the
// service knows, and its counts of delivered and dropped events.
//
// TrackedClient_2_0 delivers to a 2.0 callback interface exactly as SoundModelClient_2_0 does;
// SoundModelClient_2_1 delivers 2.1 events, their data in shared memory (EventMemory). The
// event operations run on device threads, the rest on any thread; every field that changes is
// atomic.
#ifndef EARSHOT_EVENTS_TRACKED_CLIENTS_H
#define EARSHOT_EVENTS_TRACKED_CLIENTS_H

#include <SoundTriggerHalImpl.h>

#include <atomic>
#include <cstdint>

#include <android/hardware/soundtrigger/2.1/ISoundTriggerHwCallback.h>

#include "EventMemory.h"

namespace android {
namespace hardware {
namespace soundtrigger {
namespace V2_0 {
namespace implementation {

enum class EventRevision { k2_0, k2_1 };

class TrackedClient : public SoundTriggerHalImpl::SoundModelClient {
  public:
    TrackedClient(uint32_t id, ISoundTriggerHwCallback::CallbackCookie cookie, SoundModelType kind,
                  EventRevision revision)
        : SoundModelClient(id, cookie), mKind(kind), mRevision(revision) {}

    // A recognition is running from a successful start until a successful stop, or until the
    // device delivers a recognition event that ends it (any status but the state answer).
    void setRunning(bool running) { mRunning.store(running, std::memory_order_relaxed); }
    bool running() const { return mRunning.load(std::memory_order_relaxed); }
    // Events handed to the service client so far.
    virtual uint64_t delivered() const { return mDelivered.load(std::memory_order_relaxed); }
    uint64_t droppedWrongHandle() const { return mWrongHandle.load(std::memory_order_relaxed); }
    void noteWrongHandle() { mWrongHandle.fetch_add(1, std::memory_order_relaxed); }

    const SoundModelType mKind;
    const EventRevision mRevision;

  protected:
    // A recognition event of any status but the state answer ends the recognition.
    void noteRecognitionEvent(int32_t status) {
        if (status != RECOGNITION_STATUS_GET_STATE_RESPONSE) setRunning(false);
    }
    void countDelivery() { mDelivered.fetch_add(1, std::memory_order_relaxed); }

  private:
    std::atomic<bool> mRunning{false};
    std::atomic<uint64_t> mDelivered{0};
    std::atomic<uint64_t> mWrongHandle{0};
};

class TrackedClient_2_0 final : public TrackedClient {
  public:
    TrackedClient_2_0(uint32_t id, ISoundTriggerHwCallback::CallbackCookie cookie,
                      SoundModelType kind, sp<ISoundTriggerHwCallback> callback)
        : TrackedClient(id, cookie, kind, EventRevision::k2_0), mCallback(std::move(callback)) {}

    void recognitionCallback(struct sound_trigger_recognition_event* halEvent) override;
    void soundModelCallback(struct sound_trigger_model_event* halEvent) override;

  private:
    const sp<ISoundTriggerHwCallback> mCallback;
};

// Each of its three kinds of event is kept between deliveries, under the region's flag, so that a
// delivery through the region constructs nothing: only the fields change.
class SoundModelClient_2_1 final : public TrackedClient {
  public:
    SoundModelClient_2_1(uint32_t id, ISoundTriggerHwCallback::CallbackCookie cookie,
                         SoundModelType kind, sp<V2_1::ISoundTriggerHwCallback> callback)
        : TrackedClient(id, cookie, kind, EventRevision::k2_1), mCallback(std::move(callback)) {}

    void recognitionCallback(struct sound_trigger_recognition_event* halEvent) override;
    void soundModelCallback(struct sound_trigger_model_event* halEvent) override;

    // The deliveries through the region are counted by the region, under its flag, which saves
    // an atomic operation on the common path; the others here.
    uint64_t delivered() const override { return TrackedClient::delivered() + mMemory.lent(); }

  private:
    // Delivers with call the event that fill fills: the kept one, *kept, when the region is
    // free, else one of its own.
    template <typename Event, typename Fill, typename Call>
    void deliver(Event* kept, const Fill& fill, const Call& call);

    const sp<V2_1::ISoundTriggerHwCallback> mCallback;
    EventMemory mMemory;
    V2_1::ISoundTriggerHwCallback::RecognitionEvent mRecognitionEvent GUARDED_BY(mMemory);
    V2_1::ISoundTriggerHwCallback::PhraseRecognitionEvent mPhraseEvent GUARDED_BY(mMemory);
    V2_1::ISoundTriggerHwCallback::ModelEvent mModelEvent GUARDED_BY(mMemory);
};

}  // namespace implementation
}  // namespace V2_0
}  // namespace soundtrigger
}  // namespace hardware
}  // namespace android

#endif  // EARSHOT_EVENTS_TRACKED_CLIENTS_H
