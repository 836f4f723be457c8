// ISoundTriggerHw: the sound trigger service interface, version 2.0. A service object that
// implements it answers each operation with a status through a result callback (getProperties
// and the loads) or as the returned value (the others).
#ifndef EARSHOT_HOST_ANDROID_HARDWARE_SOUNDTRIGGER_V2_0_ISOUNDTRIGGERHW_H
#define EARSHOT_HOST_ANDROID_HARDWARE_SOUNDTRIGGER_V2_0_ISOUNDTRIGGERHW_H

#include <cstdint>
#include <functional>

#include <android/hardware/audio/common/2.0/types.h>
#include <android/hardware/soundtrigger/2.0/ISoundTriggerHwCallback.h>
#include <android/hardware/soundtrigger/2.0/types.h>
#include <hidl/HidlSupport.h>
#include <hidl/Status.h>
#include <utils/RefBase.h>

namespace android {
namespace hardware {
namespace soundtrigger {
namespace V2_0 {

// Declares the operations of a sound trigger service and the records they exchange. A client first
// loads a model, passing a callback object and a cookie, and receives a SoundModelHandle; that
// handle then names the model when recognition is started or stopped and when the model is
// unloaded. Events come back through the callback object together with the cookie. The methods are
// pure virtual, so an implementation supplies all of them, and the virtual RefBase lets it be held
// by sp with a single reference count. The operators after the interface compare the records by
// value.
struct ISoundTriggerHw : virtual public RefBase {
    struct Properties {
        hidl_string implementor;
        hidl_string description;
        uint32_t version;
        ::android::hardware::audio::common::V2_0::Uuid uuid;
        uint32_t maxSoundModels;
        uint32_t maxKeyPhrases;
        uint32_t maxUsers;
        // Holds RecognitionMode bits as a plain integer, so modes combine: VOICE_TRIGGER |
        // GENERIC_TRIGGER = 1 | 8 = 9.
        uint32_t recognitionModes;
        bool captureTransition;
        uint32_t maxBufferMs;
        bool concurrentCapture;
        bool triggerInEvent;
        uint32_t powerConsumptionMw;
    };

    // The type decides how the record is read. With KEYPHRASE it must be the common part of a
    // PhraseSoundModel, because the conversion to the legacy block receives only a SoundModel
    // pointer and reaches the phrases through it. Any other type stands alone.
    struct SoundModel {
        SoundModelType type;
        ::android::hardware::audio::common::V2_0::Uuid uuid;
        ::android::hardware::audio::common::V2_0::Uuid vendorUuid;
        hidl_vec<uint8_t> data;
    };

    // The lists and strings have no limit here, but the legacy record does: users are cut to
    // SOUND_TRIGGER_MAX_USERS, and locale and text are cut to their fixed arrays and
    // NUL-terminated.
    struct Phrase {
        uint32_t id;
        uint32_t recognitionModes;
        hidl_vec<uint32_t> users;
        hidl_string locale;
        hidl_string text;
    };

    // A key-phrase model: common stands first, so a SoundModel of type KEYPHRASE handed over
    // as the common part of a PhraseSoundModel leads to its phrases.
    struct PhraseSoundModel {
        // Must stay the first member. A pointer to it is also the address of the whole record, and
        // that is what makes the phrases reachable from a SoundModel pointer.
        SoundModel common;
        hidl_vec<Phrase> phrases;
    };

    struct RecognitionConfig {
        int32_t captureHandle;
        ::android::hardware::audio::common::V2_0::AudioDevice captureDevice;
        bool captureRequested;
        // One entry per phrase. The legacy record keeps at most SOUND_TRIGGER_MAX_PHRASES of them,
        // taken from the front, so the order decides which survive.
        hidl_vec<PhraseRecognitionExtra> phrases;
        // May be empty. In the legacy block these bytes follow directly after the fixed record,
        // located by data_offset and data_size.
        hidl_vec<uint8_t> data;
    };

    using getProperties_cb = std::function<void(int32_t retval, const Properties& properties)>;
    using loadSoundModel_cb = std::function<void(int32_t retval, SoundModelHandle modelHandle)>;
    using loadPhraseSoundModel_cb =
        std::function<void(int32_t retval, SoundModelHandle modelHandle)>;

    virtual Return<void> getProperties(getProperties_cb _hidl_cb) = 0;
    // The cookie is an opaque value for the service, which hands it back with this model's events.
    // The handle passed to _hidl_cb is meaningful only when retval reports success.
    virtual Return<void> loadSoundModel(const SoundModel& soundModel,
                                        const sp<ISoundTriggerHwCallback>& callback,
                                        ISoundTriggerHwCallback::CallbackCookie cookie,
                                        loadSoundModel_cb _hidl_cb) = 0;
    // Takes the whole PhraseSoundModel, so the phrase list travels with its common part;
    // loadSoundModel is given only a SoundModel.
    virtual Return<void> loadPhraseSoundModel(const PhraseSoundModel& soundModel,
                                              const sp<ISoundTriggerHwCallback>& callback,
                                              ISoundTriggerHwCallback::CallbackCookie cookie,
                                              loadPhraseSoundModel_cb _hidl_cb) = 0;
    virtual Return<int32_t> unloadSoundModel(SoundModelHandle modelHandle) = 0;
    // Needs a handle obtained from one of the loads. The config is passed by reference, so an
    // implementation that needs it after returning must keep a copy.
    virtual Return<int32_t> startRecognition(SoundModelHandle modelHandle,
                                             const RecognitionConfig& config) = 0;
    virtual Return<int32_t> stopRecognition(SoundModelHandle modelHandle) = 0;
    virtual Return<int32_t> stopAllRecognitions() = 0;
};

// Stands outside the interface but in its namespace, where argument-dependent lookup finds it for
// the nested type.
inline bool operator==(const ISoundTriggerHw::Properties& a, const ISoundTriggerHw::Properties& b) {
    return a.implementor == b.implementor && a.description == b.description &&
           a.version == b.version && a.uuid == b.uuid && a.maxSoundModels == b.maxSoundModels &&
           a.maxKeyPhrases == b.maxKeyPhrases && a.maxUsers == b.maxUsers &&
           a.recognitionModes == b.recognitionModes && a.captureTransition == b.captureTransition &&
           a.maxBufferMs == b.maxBufferMs && a.concurrentCapture == b.concurrentCapture &&
           a.triggerInEvent == b.triggerInEvent && a.powerConsumptionMw == b.powerConsumptionMw;
}
inline bool operator!=(const ISoundTriggerHw::Properties& a, const ISoundTriggerHw::Properties& b) {
    return !(a == b);
}

inline bool operator==(const ISoundTriggerHw::SoundModel& a, const ISoundTriggerHw::SoundModel& b) {
    return a.type == b.type && a.uuid == b.uuid && a.vendorUuid == b.vendorUuid && a.data == b.data;
}
inline bool operator!=(const ISoundTriggerHw::SoundModel& a, const ISoundTriggerHw::SoundModel& b) {
    return !(a == b);
}

// Also used by hidl_vec when two phrase lists are compared element by element. The order of users
// counts: {1, 2} differs from {2, 1}.
inline bool operator==(const ISoundTriggerHw::Phrase& a, const ISoundTriggerHw::Phrase& b) {
    return a.id == b.id && a.recognitionModes == b.recognitionModes && a.users == b.users &&
           a.locale == b.locale && a.text == b.text;
}
inline bool operator!=(const ISoundTriggerHw::Phrase& a, const ISoundTriggerHw::Phrase& b) {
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

// Compares the full lists, so two configurations that differ only in phrases beyond the legacy
// capacity are unequal here although their legacy blocks carry the same phrases.
inline bool operator==(const ISoundTriggerHw::RecognitionConfig& a,
                       const ISoundTriggerHw::RecognitionConfig& b) {
    return a.captureHandle == b.captureHandle && a.captureDevice == b.captureDevice &&
           a.captureRequested == b.captureRequested && a.phrases == b.phrases && a.data == b.data;
}
inline bool operator!=(const ISoundTriggerHw::RecognitionConfig& a,
                       const ISoundTriggerHw::RecognitionConfig& b) {
    return !(a == b);
}

}  // namespace V2_0
}  // namespace soundtrigger
}  // namespace hardware
}  // namespace android

#endif  // EARSHOT_HOST_ANDROID_HARDWARE_SOUNDTRIGGER_V2_0_ISOUNDTRIGGERHW_H
