// ISoundTriggerHw, version 2.2: the 2.1 service interface, plus the model state query. A query
// that returns 0 is answered later by a recognition event of the model, with status
// GET_STATE_RESPONSE (3), through the callback of the model's recognition.
#ifndef EARSHOT_HOST_ANDROID_HARDWARE_SOUNDTRIGGER_V2_2_ISOUNDTRIGGERHW_H
#define EARSHOT_HOST_ANDROID_HARDWARE_SOUNDTRIGGER_V2_2_ISOUNDTRIGGERHW_H

#include <android/hardware/soundtrigger/2.0/types.h>
#include <android/hardware/soundtrigger/2.1/ISoundTriggerHw.h>
#include <hidl/Status.h>

namespace android {
namespace hardware {
namespace soundtrigger {
namespace V2_2 {

struct ISoundTriggerHw : public V2_1::ISoundTriggerHw {
    virtual Return<int32_t> getModelState(V2_0::SoundModelHandle modelHandle) = 0;
};

}  // namespace V2_2
}  // namespace soundtrigger
}  // namespace hardware
}  // namespace android

#endif  // EARSHOT_HOST_ANDROID_HARDWARE_SOUNDTRIGGER_V2_2_ISOUNDTRIGGERHW_H
