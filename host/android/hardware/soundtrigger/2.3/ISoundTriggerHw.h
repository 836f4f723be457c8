// ISoundTriggerHw, version 2.3: the 2.2 service interface, plus extended properties, starts
// that ask for audio capabilities, and model parameters. Each parameter operation answers
// -EINVAL for ModelParameter::INVALID or a parameter it does not know, and -ENOSYS when the
// device does not offer parameters.
#ifndef EARSHOT_HOST_ANDROID_HARDWARE_SOUNDTRIGGER_V2_3_ISOUNDTRIGGERHW_H
#define EARSHOT_HOST_ANDROID_HARDWARE_SOUNDTRIGGER_V2_3_ISOUNDTRIGGERHW_H

#include <cstdint>
#include <functional>

#include <android/hardware/soundtrigger/2.0/types.h>
#include <android/hardware/soundtrigger/2.2/ISoundTriggerHw.h>
#include <android/hardware/soundtrigger/2.3/types.h>
#include <hidl/Status.h>

namespace android {
namespace hardware {
namespace soundtrigger {
namespace V2_3 {

// Properties and RecognitionConfig name the 2.0 and 2.1 records inside the interface, which
// inherits them, so the 2.3 records are named with their package.
struct ISoundTriggerHw : public V2_2::ISoundTriggerHw {
    using getProperties_2_3_cb =
        std::function<void(int32_t retval, const V2_3::Properties& properties)>;
    using getParameter_cb = std::function<void(int32_t retval, int32_t value)>;
    using queryParameter_cb =
        std::function<void(int32_t retval, const OptionalModelParameterRange& range)>;

    virtual Return<void> getProperties_2_3(getProperties_2_3_cb _hidl_cb) = 0;
    virtual Return<int32_t> startRecognition_2_3(V2_0::SoundModelHandle modelHandle,
                                                 const V2_3::RecognitionConfig& config) = 0;
    virtual Return<int32_t> setParameter(V2_0::SoundModelHandle modelHandle,
                                         ModelParameter modelParam, int32_t value) = 0;
    virtual Return<void> getParameter(V2_0::SoundModelHandle modelHandle, ModelParameter modelParam,
                                      getParameter_cb _hidl_cb) = 0;
    virtual Return<void> queryParameter(V2_0::SoundModelHandle modelHandle,
                                        ModelParameter modelParam, queryParameter_cb _hidl_cb) = 0;
};

}  // namespace V2_3
}  // namespace soundtrigger
}  // namespace hardware
}  // namespace android

#endif  // EARSHOT_HOST_ANDROID_HARDWARE_SOUNDTRIGGER_V2_3_ISOUNDTRIGGERHW_H
