// ISoundTriggerHw, version 2.1: the 2.0 service interface, plus loads and starts whose opaque
// data comes in shared memory. The memory is lent for the call; the service reads it during the
// call and keeps nothing of it.
#ifndef EARSHOT_HOST_ANDROID_HARDWARE_SOUNDTRIGGER_V2_1_ISOUNDTRIGGERHW_H
#define EARSHOT_HOST_ANDROID_HARDWARE_SOUNDTRIGGER_V2_1_ISOUNDTRIGGERHW_H

#include <functional>

#include <android/hardware/soundtrigger/2.0/ISoundTriggerHw.h>
#include <android/hardware/soundtrigger/2.0/types.h>
#include <android/hardware/soundtrigger/2.1/ISoundTriggerHwCallback.h>
#include <hidl/HidlMemory.h>
#include <hidl/HidlSupport.h>
#include <hidl/Status.h>

namespace android {
namespace hardware {
namespace soundtrigger {
namespace V2_1 {

struct ISoundTriggerHw : public V2_0::ISoundTriggerHw {
    // header.data is not read: the data is the memory.
    struct SoundModel {
        V2_0::ISoundTriggerHw::SoundModel header;
        hidl_memory data;
    };

    struct PhraseSoundModel {
        SoundModel common;
        hidl_vec<V2_0::ISoundTriggerHw::Phrase> phrases;
    };

    // header.data is not read: the data is the memory.
    struct RecognitionConfig {
        V2_0::ISoundTriggerHw::RecognitionConfig header;
        hidl_memory data;
    };

    using loadSoundModel_2_1_cb =
        std::function<void(int32_t retval, V2_0::SoundModelHandle modelHandle)>;
    using loadPhraseSoundModel_2_1_cb =
        std::function<void(int32_t retval, V2_0::SoundModelHandle modelHandle)>;

    virtual Return<void> loadSoundModel_2_1(const SoundModel& soundModel,
                                            const sp<V2_1::ISoundTriggerHwCallback>& callback,
                                            int32_t cookie, loadSoundModel_2_1_cb _hidl_cb) = 0;
    virtual Return<void> loadPhraseSoundModel_2_1(const PhraseSoundModel& soundModel,
                                                  const sp<V2_1::ISoundTriggerHwCallback>& callback,
                                                  int32_t cookie,
                                                  loadPhraseSoundModel_2_1_cb _hidl_cb) = 0;
    virtual Return<int32_t> startRecognition_2_1(V2_0::SoundModelHandle modelHandle,
                                                 const RecognitionConfig& config) = 0;
};

inline bool operator==(const ISoundTriggerHw::SoundModel& a, const ISoundTriggerHw::SoundModel& b) {
    return a.header == b.header && a.data == b.data;
}
inline bool operator!=(const ISoundTriggerHw::SoundModel& a, const ISoundTriggerHw::SoundModel& b) {
    return !(a == b);
}
inline bool operator==(const ISoundTriggerHw::PhraseSoundModel& a,
                       const ISoundTriggerHw::PhraseSoundModel& b) {
    return a.common == b.common && a.phrases == b.phrases;
}
inline bool operator!=(const ISoundTriggerHw::PhraseSoundModel& a,
                       const ISoundTriggerHw::PhraseSoundModel& b) {
    return !(a == b);
}
inline bool operator==(const ISoundTriggerHw::RecognitionConfig& a,
                       const ISoundTriggerHw::RecognitionConfig& b) {
    return a.header == b.header && a.data == b.data;
}
inline bool operator!=(const ISoundTriggerHw::RecognitionConfig& a,
                       const ISoundTriggerHw::RecognitionConfig& b) {
    return !(a == b);
}

}  // namespace V2_1
}  // namespace soundtrigger
}  // namespace hardware
}  // namespace android

#endif  // EARSHOT_HOST_ANDROID_HARDWARE_SOUNDTRIGGER_V2_1_ISOUNDTRIGGERHW_H
