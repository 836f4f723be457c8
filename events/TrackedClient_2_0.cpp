// Delivery of a tracked model's events to a 2.0 service client.
#include "TrackedClients.h"

#include "DeliveredEvents.h"

namespace android {
namespace hardware {
namespace soundtrigger {
namespace V2_0 {
namespace implementation {

// As SoundModelClient_2_0 delivers, with the counts taken before the service client is called,
// so a dump asked for from inside the callback sees its own event.
void TrackedClient_2_0::recognitionCallback(struct sound_trigger_recognition_event* halEvent) {
    noteRecognitionEvent(halEvent->status);
    countDelivery();
    deliverRecognitionEvent_2_0(mCallback.get(), mCookie, static_cast<SoundModelHandle>(mId),
                                halEvent);
}

void TrackedClient_2_0::soundModelCallback(struct sound_trigger_model_event* halEvent) {
    countDelivery();
    deliverModelEvent_2_0(mCallback.get(), mCookie, static_cast<SoundModelHandle>(mId), halEvent);
}

}  // namespace implementation
}  // namespace V2_0
}  // namespace soundtrigger
}  // namespace hardware
}  // namespace android
