// The entry points a legacy device calls back with a model's client address as its cookie.
#define LOG_TAG "SoundTriggerHalImpl"

#include <SoundTriggerHalImpl.h>

#include <log/log.h>

#include "DropCounts.h"
#include "TrackedClients.h"

namespace android {
namespace hardware {
namespace soundtrigger {
namespace V2_0 {
namespace implementation {

namespace {

// A strong reference to the client at cookie for the life of the delivery, or none when cookie
// is null or the client has no strong reference left. The promotion goes through the client's
// weak reference block, reached from the raw address: the device promises that the address
// still holds a client (it calls back only until the model's unload returns), which is all a
// weak reference made from the address and dropped at once would rely on too, so none is
// counted; the two atomic operations it would cost are a good part of a delivery. The strong
// reference keeps the client alive for the delivery, even when the model is unloaded meanwhile,
// and may be the last one: the client is then destroyed on this thread when the delivery ends.
class PromotedClient {
  public:
    explicit PromotedClient(void* cookie)
        : mClient(static_cast<SoundTriggerHalImpl::SoundModelClient*>(cookie)) {
        if (mClient != nullptr && !mClient->getWeakRefs()->attemptIncStrong(this)) {
            mClient = nullptr;
        }
    }
    ~PromotedClient() {
        if (mClient != nullptr) mClient->decStrong(this);
    }
    PromotedClient(const PromotedClient&) = delete;
    PromotedClient& operator=(const PromotedClient&) = delete;

    SoundTriggerHalImpl::SoundModelClient* get() const { return mClient; }

  private:
    SoundTriggerHalImpl::SoundModelClient* mClient;
};

// Counted for the process, and for the model when its client keeps counts.
void noteWrongHandle(SoundTriggerHalImpl::SoundModelClient* client) {
    processDropCounts().wrongHandle.fetch_add(1, std::memory_order_relaxed);
    if (auto* tracked = dynamic_cast<TrackedClient*>(client)) tracked->noteWrongHandle();
}

}  // namespace

void SoundTriggerHalImpl::soundModelCallback(struct sound_trigger_model_event* halEvent,
                                             void* cookie) {
    if (halEvent == nullptr) {
        ALOGW("soundModelCallback called with NULL event");
        return;
    }
    const PromotedClient promoted(cookie);
    SoundModelClient* const client = promoted.get();
    if (client == nullptr) {
        ALOGW("soundModelCallback called on stale client");
        processDropCounts().stale.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    const sound_model_handle_t halHandle = client->mHalHandle.load(std::memory_order_acquire);
    if (halEvent->model != halHandle) {
        ALOGW("soundModelCallback call with wrong handle %d on client with handle %d",
              halEvent->model, halHandle);
        noteWrongHandle(client);
        return;
    }
    client->soundModelCallback(halEvent);
}

// Recognition events are passed on whatever handle they carry.
void SoundTriggerHalImpl::recognitionCallback(struct sound_trigger_recognition_event* halEvent,
                                              void* cookie) {
    if (halEvent == nullptr) {
        ALOGW("recognitionCallback call NULL event");
        return;
    }
    const PromotedClient promoted(cookie);
    SoundModelClient* const client = promoted.get();
    if (client == nullptr) {
        ALOGW("recognitionCallback called on stale client");
        processDropCounts().stale.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    client->recognitionCallback(halEvent);
}

}  // namespace implementation
}  // namespace V2_0
}  // namespace soundtrigger
}  // namespace hardware
}  // namespace android
