// ISoundTriggerHwCallback: what a service client implements to hear of its models' events.
// The service calls it on the device's threads, possibly several at once; the events it is
// given live only during the call and may refer to the device's memory, so the callee copies
// whatever it keeps.
#ifndef EARSHOT_HOST_ANDROID_HARDWARE_SOUNDTRIGGER_V2_0_ISOUNDTRIGGERHWCALLBACK_H
#define EARSHOT_HOST_ANDROID_HARDWARE_SOUNDTRIGGER_V2_0_ISOUNDTRIGGERHWCALLBACK_H

#include <cstdint>

#include <android/hardware/audio/common/2.0/types.h>
#include <android/hardware/soundtrigger/2.0/types.h>
#include <hidl/HidlSupport.h>
#include <hidl/Status.h>
#include <utils/RefBase.h>

namespace android {
namespace hardware {
namespace soundtrigger {
namespace V2_0 {

// Carries events from the service to the client that loaded a model. Recognition results arrive
// either as a plain event or, for key phrases, as an event that wraps the plain one and adds
// per-phrase extras; changes to a model itself arrive as a separate event. Each event names its
// model by handle, and each method also receives the cookie given at load time. Implementations
// must guard their own state, since calls may overlap.
struct ISoundTriggerHwCallback : virtual public RefBase {
    using CallbackCookie = int32_t;

    enum class RecognitionStatus : uint32_t {
        SUCCESS = 0,
        ABORT = 1,
        FAILURE = 2,
    };

    enum class SoundModelStatus : uint32_t {
        UPDATED = 0,
    };

    // A zeroed event reads as SUCCESS for a KEYPHRASE model, because both enumerators are 0, so
    // status and type must be set on purpose.
    struct RecognitionEvent {
        RecognitionStatus status;
        SoundModelType type;
        SoundModelHandle model;
        bool captureAvailable;
        int32_t captureSession;
        int32_t captureDelayMs;
        int32_t capturePreambleMs;
        bool triggerInData;
        ::android::hardware::audio::common::V2_0::AudioConfig audioConfig;
        // Copying the event copies these bytes too, since hidl_vec copies deeply; keeping just a
        // pointer to them does not outlast the call.
        hidl_vec<uint8_t> data;
    };

    // Holds the plain event as a member rather than a base, so code for plain events is given
    // event.common.
    struct PhraseRecognitionEvent {
        RecognitionEvent common;
        hidl_vec<PhraseRecognitionExtra> phraseExtras;
    };

    struct ModelEvent {
        SoundModelStatus status;
        SoundModelHandle model;
        hidl_vec<uint8_t> data;
    };

    // One callback object can serve several models: the cookie tells which load the event belongs
    // to, without a lookup by handle.
    virtual Return<void> recognitionCallback(const RecognitionEvent& event,
                                             CallbackCookie cookie) = 0;
    virtual Return<void> phraseRecognitionCallback(const PhraseRecognitionEvent& event,
                                                   CallbackCookie cookie) = 0;
    virtual Return<void> soundModelCallback(const ModelEvent& event, CallbackCookie cookie) = 0;
};

// Compares the contents of data, not its address, so an event that refers to device memory equals
// its own copy.
inline bool operator==(const ISoundTriggerHwCallback::RecognitionEvent& a,
                       const ISoundTriggerHwCallback::RecognitionEvent& b) {
    return a.status == b.status && a.type == b.type && a.model == b.model &&
           a.captureAvailable == b.captureAvailable && a.captureSession == b.captureSession &&
           a.captureDelayMs == b.captureDelayMs && a.capturePreambleMs == b.capturePreambleMs &&
           a.triggerInData == b.triggerInData && a.audioConfig == b.audioConfig && a.data == b.data;
}
inline bool operator!=(const ISoundTriggerHwCallback::RecognitionEvent& a,
                       const ISoundTriggerHwCallback::RecognitionEvent& b) {
    return !(a == b);
}

// Extras are compared in order: the same two extras swapped make the events unequal.
inline bool operator==(const ISoundTriggerHwCallback::PhraseRecognitionEvent& a,
                       const ISoundTriggerHwCallback::PhraseRecognitionEvent& b) {
    return a.common == b.common && a.phraseExtras == b.phraseExtras;
}
inline bool operator!=(const ISoundTriggerHwCallback::PhraseRecognitionEvent& a,
                       const ISoundTriggerHwCallback::PhraseRecognitionEvent& b) {
    return !(a == b);
}

// As with the other events, a new member must be added here by hand to take part in comparisons.
inline bool operator==(const ISoundTriggerHwCallback::ModelEvent& a,
                       const ISoundTriggerHwCallback::ModelEvent& b) {
    return a.status == b.status && a.model == b.model && a.data == b.data;
}
inline bool operator!=(const ISoundTriggerHwCallback::ModelEvent& a,
                       const ISoundTriggerHwCallback::ModelEvent& b) {
    return !(a == b);
}

}  // namespace V2_0
}  // namespace soundtrigger
}  // namespace hardware
}  // namespace android

#endif  // EARSHOT_HOST_ANDROID_HARDWARE_SOUNDTRIGGER_V2_0_ISOUNDTRIGGERHWCALLBACK_H
