// Delivery of a model's device events to the service client that loaded it.
#include <SoundTriggerHalImpl.h>

#include "DeliveredEvents.h"

namespace android {
namespace hardware {
namespace soundtrigger {
namespace V2_0 {
namespace implementation {

void SoundTriggerHalImpl::SoundModelClient_2_0::recognitionCallback(
    struct sound_trigger_recognition_event* halEvent) {
    deliverRecognitionEvent_2_0(mCallback.get(), mCookie, static_cast<SoundModelHandle>(mId),
                                halEvent);
}

void SoundTriggerHalImpl::SoundModelClient_2_0::soundModelCallback(
    struct sound_trigger_model_event* halEvent) {
    deliverModelEvent_2_0(mCallback.get(), mCookie, static_cast<SoundModelHandle>(mId), halEvent);
}

}  // namespace implementation
}  // namespace V2_0
}  // namespace soundtrigger
}  // namespace hardware
}  // namespace android
