/*
 * Turns the three callback methods into one list of deliveries. Each method copies its event into
 * a Delivery of the matching kind and passes it to record, which adds the details of the call,
 * stores it and then runs the test's hook. The list and the hook share one lock, which is released
 * before the hook runs.
 */
#include "RecordingCallback.h"

#include <utility>

namespace earshot {
namespace testing {

using ::android::Mutex;
using ::android::hardware::hidl_vec;
using ::android::hardware::Void;

RecordingCallback::RecordingCallback(std::function<void()> onDestroy)
    : mOnDestroy(std::move(onDestroy)) {}

// Runs on whichever thread drops the last reference, without taking the lock.
RecordingCallback::~RecordingCallback() {
    if (mOnDestroy) mOnDestroy();
}

// Applies to later deliveries; one that has already copied the earlier hook still runs that one.
void RecordingCallback::setOnEvent(std::function<void(const Delivery&)> onEvent) {
    Mutex::Autolock lock(mLock);
    mOnEvent = std::move(onEvent);
}

std::vector<RecordingCallback::Delivery> RecordingCallback::deliveries() const {
    Mutex::Autolock lock(mLock);
    return mDeliveries;
}

size_t RecordingCallback::deliveryCount() const {
    Mutex::Autolock lock(mLock);
    return mDeliveries.size();
}

Return<void> RecordingCallback::recognitionCallback(const RecognitionEvent& event,
                                                    CallbackCookie cookie) {
    Delivery delivery;
    delivery.kind = Kind::kRecognition;
    delivery.cookie = cookie;
    delivery.recognition = event;
    // Passes the data of the caller's event, not of the copy, whose buffer has another address.
    return record(std::move(delivery), event.data);
}

Return<void> RecordingCallback::phraseRecognitionCallback(const PhraseRecognitionEvent& event,
                                                          CallbackCookie cookie) {
    Delivery delivery;
    delivery.kind = Kind::kPhraseRecognition;
    delivery.cookie = cookie;
    delivery.phrase = event;
    // A phrase event keeps its data in its common part.
    return record(std::move(delivery), event.common.data);
}

Return<void> RecordingCallback::soundModelCallback(const ModelEvent& event, CallbackCookie cookie) {
    Delivery delivery;
    delivery.kind = Kind::kModel;
    delivery.cookie = cookie;
    delivery.model = event;
    return record(std::move(delivery), event.data);
}

// The copies above own their data; the event's own vector is looked at here for where its
// bytes were during the call.
Return<void> RecordingCallback::record(Delivery delivery, const hidl_vec<uint8_t>& data) {
    delivery.thread = std::this_thread::get_id();
    delivery.dataAddress = data.data();
    delivery.dataOwned = data.ownsBuffer();
    std::function<void(const Delivery&)> onEvent;
    {
        Mutex::Autolock lock(mLock);
        mDeliveries.push_back(delivery);
        onEvent = mOnEvent;
    }
    // Called on the copy made under the lock. A hook may therefore block, or call deliveries(),
    // without a deadlock, and it finds its own delivery already in the list.
    if (onEvent) onEvent(delivery);
    return Void();
}

}  // namespace testing
}  // namespace earshot
