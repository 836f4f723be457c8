// ISoundTriggerHwCallback, version 2.1: the 2.0 callback interface, plus events whose opaque
// data comes in shared memory instead of a vector. A service delivers a model's events through
// the 2.1 operations when the model was loaded through a 2.1 load with a 2.1 callback. The
// header's data vector is empty in a 2.1 event. The memory is lent for the call: the callee maps
// or copies it during the call (a copy of the hidl_memory owns its descriptor, but the service
// may reuse the bytes for its next event).
#ifndef EARSHOT_HOST_ANDROID_HARDWARE_SOUNDTRIGGER_V2_1_ISOUNDTRIGGERHWCALLBACK_H
#define EARSHOT_HOST_ANDROID_HARDWARE_SOUNDTRIGGER_V2_1_ISOUNDTRIGGERHWCALLBACK_H

#include <android/hardware/soundtrigger/2.0/ISoundTriggerHwCallback.h>
#include <android/hardware/soundtrigger/2.0/types.h>
#include <hidl/HidlMemory.h>
#include <hidl/HidlSupport.h>
#include <hidl/Status.h>

namespace android {
namespace hardware {
namespace soundtrigger {
namespace V2_1 {

struct ISoundTriggerHwCallback : public V2_0::ISoundTriggerHwCallback {
    struct RecognitionEvent {
        V2_0::ISoundTriggerHwCallback::RecognitionEvent header;
        hidl_memory data;
    };

    struct PhraseRecognitionEvent {
        RecognitionEvent common;
        hidl_vec<V2_0::PhraseRecognitionExtra> phraseExtras;
    };

    struct ModelEvent {
        V2_0::ISoundTriggerHwCallback::ModelEvent header;
        hidl_memory data;
    };

    virtual Return<void> recognitionCallback_2_1(const RecognitionEvent& event,
                                                 CallbackCookie cookie) = 0;
    virtual Return<void> phraseRecognitionCallback_2_1(const PhraseRecognitionEvent& event,
                                                       CallbackCookie cookie) = 0;
    virtual Return<void> soundModelCallback_2_1(const ModelEvent& event, CallbackCookie cookie) = 0;
};

inline bool operator==(const ISoundTriggerHwCallback::RecognitionEvent& a,
                       const ISoundTriggerHwCallback::RecognitionEvent& b) {
    return a.header == b.header && a.data == b.data;
}
inline bool operator!=(const ISoundTriggerHwCallback::RecognitionEvent& a,
                       const ISoundTriggerHwCallback::RecognitionEvent& b) {
    return !(a == b);
}
inline bool operator==(const ISoundTriggerHwCallback::PhraseRecognitionEvent& a,
                       const ISoundTriggerHwCallback::PhraseRecognitionEvent& b) {
    return a.common == b.common && a.phraseExtras == b.phraseExtras;
}
inline bool operator!=(const ISoundTriggerHwCallback::PhraseRecognitionEvent& a,
                       const ISoundTriggerHwCallback::PhraseRecognitionEvent& b) {
    return !(a == b);
}
inline bool operator==(const ISoundTriggerHwCallback::ModelEvent& a,
                       const ISoundTriggerHwCallback::ModelEvent& b) {
    return a.header == b.header && a.data == b.data;
}
inline bool operator!=(const ISoundTriggerHwCallback::ModelEvent& a,
                       const ISoundTriggerHwCallback::ModelEvent& b) {
    return !(a == b);
}

}  // namespace V2_1
}  // namespace soundtrigger
}  // namespace hardware
}  // namespace android

#endif  // EARSHOT_HOST_ANDROID_HARDWARE_SOUNDTRIGGER_V2_1_ISOUNDTRIGGERHWCALLBACK_H
