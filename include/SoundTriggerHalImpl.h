// SoundTriggerHalImpl: serves the sound trigger service interface, version 2.0, on top of the
// legacy sound trigger device of module class "sound_trigger", instance "primary".
//
// A service process creates the object and holds it through sp; taking the first strong
// reference binds it to the device (a failed binding leaves it unbound, and every operation
// then answers -19). The service process forwards each interface call to the method of the
// same name; the operations may be called from several request threads at once. The device
// calls back on threads of its own; those callbacks reach the service client that loaded each
// model through its ISoundTriggerHwCallback.
//
// Threads: the operations and the request conversions run on the calling request thread; the
// event conversions and the two static entry points run on the device's threads. mLock is
// taken only for the id allocation and the registry, never during a device call, a conversion
// or a call into a service client, and never on a device thread.
#ifndef EARSHOT_INCLUDE_SOUND_TRIGGER_HAL_IMPL_H
#define EARSHOT_INCLUDE_SOUND_TRIGGER_HAL_IMPL_H

#include <atomic>
#include <cstdint>
#include <utility>

#include <EarshotExport.h>
#include <android/hardware/audio/common/2.0/types.h>
#include <android/hardware/soundtrigger/2.0/ISoundTriggerHw.h>
#include <android/hardware/soundtrigger/2.0/ISoundTriggerHwCallback.h>
#include <android/hardware/soundtrigger/2.0/types.h>
#include <hardware/sound_trigger.h>
#include <hidl/HidlSupport.h>
#include <hidl/Status.h>
#include <system/sound_trigger.h>
#include <utils/KeyedVector.h>
#include <utils/Mutex.h>
#include <utils/RefBase.h>
#include <utils/ThreadAnnotations.h>

namespace android {
namespace hardware {
namespace soundtrigger {
namespace V2_0 {
namespace implementation {

using ::android::hardware::Return;
using ::android::hardware::audio::common::V2_0::Uuid;

class EARSHOT_EXPORT SoundTriggerHalImpl : public RefBase {
  public:
    SoundTriggerHalImpl();

    // The service interface. Request threads. Each result callback is invoked exactly once,
    // on the calling thread, before the operation returns; one without a target aborts.
    Return<void> getProperties(ISoundTriggerHw::getProperties_cb _hidl_cb);
    Return<void> loadSoundModel(const ISoundTriggerHw::SoundModel& soundModel,
                                const sp<ISoundTriggerHwCallback>& callback,
                                ISoundTriggerHwCallback::CallbackCookie cookie,
                                ISoundTriggerHw::loadSoundModel_cb _hidl_cb) EXCLUDES(mLock);
    Return<void> loadPhraseSoundModel(const ISoundTriggerHw::PhraseSoundModel& soundModel,
                                      const sp<ISoundTriggerHwCallback>& callback,
                                      ISoundTriggerHwCallback::CallbackCookie cookie,
                                      ISoundTriggerHw::loadPhraseSoundModel_cb _hidl_cb)
        EXCLUDES(mLock);
    Return<int32_t> unloadSoundModel(SoundModelHandle modelHandle) EXCLUDES(mLock);
    Return<int32_t> startRecognition(SoundModelHandle modelHandle,
                                     const ISoundTriggerHw::RecognitionConfig& config)
        EXCLUDES(mLock);
    Return<int32_t> stopRecognition(SoundModelHandle modelHandle) EXCLUDES(mLock);
    Return<int32_t> stopAllRecognitions();

    // The per-model state behind a device cookie: the model id the service client sees, the
    // device's handle, and the service client's cookie. Always held through sp; the device
    // holds only its address. The event operations run on device threads.
    class EARSHOT_EXPORT SoundModelClient : public RefBase {
      public:
        SoundModelClient(uint32_t id, ISoundTriggerHwCallback::CallbackCookie cookie)
            : mId(id), mCookie(cookie) {}
        ~SoundModelClient() override = default;

        // Delivers a legacy event, not null, to the service client. Device threads.
        virtual void recognitionCallback(struct sound_trigger_recognition_event* halEvent) = 0;
        virtual void soundModelCallback(struct sound_trigger_model_event* halEvent) = 0;

        const uint32_t mId;
        // 0 until the load records the device's handle; published with release and read with
        // acquire, since device threads read it without a lock.
        std::atomic<sound_model_handle_t> mHalHandle{0};
        const ISoundTriggerHwCallback::CallbackCookie mCookie;
    };

    // A client that delivers to an ISoundTriggerHwCallback, version 2.0.
    class EARSHOT_EXPORT SoundModelClient_2_0 : public SoundModelClient {
      public:
        SoundModelClient_2_0(uint32_t id, ISoundTriggerHwCallback::CallbackCookie cookie,
                             sp<ISoundTriggerHwCallback> callback)
            : SoundModelClient(id, cookie), mCallback(std::move(callback)) {}

        void recognitionCallback(struct sound_trigger_recognition_event* halEvent) override;
        void soundModelCallback(struct sound_trigger_model_event* halEvent) override;

        const sp<ISoundTriggerHwCallback> mCallback;
    };

    // A model id that is not 0 and not registered. Takes mLock itself. Request threads.
    uint32_t nextUniqueModelId() EXCLUDES(mLock);
    // Loads the converted model into the device and registers client on success. Request
    // threads.
    int doLoadSoundModel(const ISoundTriggerHw::SoundModel& soundModel, sp<SoundModelClient> client)
        EXCLUDES(mLock);

    // Request conversions: they use none of the object's state. The returned blocks are the
    // caller's, freed with free(). Any thread.
    void convertPropertiesFromHal(ISoundTriggerHw::Properties* properties,
                                  const struct sound_trigger_properties* halProperties);
    void convertUuidFromHal(Uuid* uuid, const audio_uuid_t* halUuid);
    void convertUuidToHal(audio_uuid_t* halUuid, const Uuid* uuid);
    struct sound_trigger_sound_model* convertSoundModelToHal(
        const ISoundTriggerHw::SoundModel* soundModel);
    void convertTriggerPhraseToHal(struct sound_trigger_phrase* halTriggerPhrase,
                                   const ISoundTriggerHw::Phrase* triggerPhrase);
    struct sound_trigger_recognition_config* convertRecognitionConfigToHal(
        const ISoundTriggerHw::RecognitionConfig* config);
    void convertPhraseRecognitionExtraToHal(struct sound_trigger_phrase_recognition_extra* halExtra,
                                            const PhraseRecognitionExtra* extra);

    // Event conversions. The event's data refers to the legacy event's bytes in place, so the
    // converted event is valid only while the legacy one is. Any thread.
    static void convertSoundModelEventFromHal(ISoundTriggerHwCallback::ModelEvent* event,
                                              const struct sound_trigger_model_event* halEvent);
    static void convertRecognitionEventFromHal(
        ISoundTriggerHwCallback::RecognitionEvent* event,
        const struct sound_trigger_recognition_event* halEvent);
    static void convertPhaseRecognitionEventFromHal(
        ISoundTriggerHwCallback::PhraseRecognitionEvent* event,
        const struct sound_trigger_phrase_recognition_event* halEvent);
    static void convertPhraseRecognitionExtraFromHal(
        PhraseRecognitionExtra* extra,
        const struct sound_trigger_phrase_recognition_extra* halExtra);

    // The entry points the device calls back, with a client's address as cookie. Device
    // threads; they take no lock.
    static void soundModelCallback(struct sound_trigger_model_event* halEvent, void* cookie);
    static void recognitionCallback(struct sound_trigger_recognition_event* halEvent, void* cookie);

  protected:
    ~SoundTriggerHalImpl() override;
    // Binds to the device; runs once, on the thread that takes the first strong reference.
    void onFirstRef() override;

  private:
    // Tests reach the id counter through this peer, to try its wrap-around without 2^32 loads.
    friend class SoundTriggerHalImplTestPeer;
    // The later revisions' service, inside the library, reaches the device and the registry
    // through this one.
    friend class SoundTriggerHalImplAccess;

    // Both load operations: makes the client, loads the request unless it is refused, and
    // reports the status and the client's id through _hidl_cb. Request threads.
    void loadModel(const ISoundTriggerHw::SoundModel& soundModel, bool hasPhraseList,
                   const sp<ISoundTriggerHwCallback>& callback,
                   ISoundTriggerHwCallback::CallbackCookie cookie,
                   const ISoundTriggerHw::loadSoundModel_cb& _hidl_cb) EXCLUDES(mLock);
    // The client registered under modelHandle, or null. Takes mLock itself.
    sp<SoundModelClient> findClient(SoundModelHandle modelHandle) EXCLUDES(mLock);

    const char* const mModuleName;
    // Written by onFirstRef before any operation can run, only read afterwards.
    struct sound_trigger_hw_device* mHwDevice;
    std::atomic<uint32_t> mNextModelId GUARDED_BY(mLock);
    DefaultKeyedVector<int32_t, sp<SoundModelClient>> mClients GUARDED_BY(mLock);
    Mutex mLock;
};

}  // namespace implementation
}  // namespace V2_0
}  // namespace soundtrigger
}  // namespace hardware
}  // namespace android

#endif  // EARSHOT_INCLUDE_SOUND_TRIGGER_HAL_IMPL_H
