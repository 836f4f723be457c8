// SoundTriggerHw: serves the sound trigger service interface in its later revisions, 2.1 to
// 2.3 (and so 2.0, which they extend), on top of the same legacy device, model registry,
// conversions and event delivery as SoundTriggerHalImpl, which it is built on.
//
// A service process creates the object and holds it through sp; taking the first strong
// reference binds it to the device "sound_trigger_hw_if" of module class "sound_trigger",
// instance "primary" (a failed binding leaves it unbound, and every operation then answers
// -19). What each revision reaches depends on the device: the model state query needs device
// API 1.2 and its get_model_state, the extended properties, extended starts and model
// parameters need API 1.3 and the matching operation; without them those operations answer
// -38 (-ENOSYS), or fall back as each says below.
//
// A model loaded through a 2.1 load with its 2.1 callback gets 2.1 events, whose data comes in
// shared memory that the service lends for the callback; a model loaded through a 2.0 load
// gets 2.0 events. A 2.1 request's memory is mapped and read during the call only.
//
// Threads: the operations, debug included, run on the calling request thread, several at once;
// events reach the service clients on the device's threads. No lock is held during a device
// call or a call into a service client.
#ifndef EARSHOT_INCLUDE_SOUND_TRIGGER_HW_H
#define EARSHOT_INCLUDE_SOUND_TRIGGER_HW_H

#include <cstdint>

#include <EarshotExport.h>
#include <SoundTriggerHalImpl.h>
#include <android/hardware/soundtrigger/2.0/ISoundTriggerHw.h>
#include <android/hardware/soundtrigger/2.0/ISoundTriggerHwCallback.h>
#include <android/hardware/soundtrigger/2.1/ISoundTriggerHw.h>
#include <android/hardware/soundtrigger/2.1/ISoundTriggerHwCallback.h>
#include <android/hardware/soundtrigger/2.2/ISoundTriggerHw.h>
#include <android/hardware/soundtrigger/2.3/ISoundTriggerHw.h>
#include <android/hardware/soundtrigger/2.3/types.h>
#include <hidl/HidlSupport.h>
#include <hidl/Status.h>
#include <utils/RefBase.h>

namespace android {
namespace hardware {
namespace soundtrigger {
namespace V2_3 {
namespace implementation {

using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::Return;
using ::android::hardware::soundtrigger::V2_0::SoundModelHandle;

class EARSHOT_EXPORT SoundTriggerHw : public V2_3::ISoundTriggerHw {
  public:
    SoundTriggerHw();

    // 2.0, as SoundTriggerHalImpl answers them. Each result callback is invoked exactly once,
    // on the calling thread, before the operation returns; one without a target aborts.
    Return<void> getProperties(getProperties_cb _hidl_cb) override;
    Return<void> loadSoundModel(const V2_0::ISoundTriggerHw::SoundModel& soundModel,
                                const sp<V2_0::ISoundTriggerHwCallback>& callback,
                                V2_0::ISoundTriggerHwCallback::CallbackCookie cookie,
                                loadSoundModel_cb _hidl_cb) override;
    Return<void> loadPhraseSoundModel(const V2_0::ISoundTriggerHw::PhraseSoundModel& soundModel,
                                      const sp<V2_0::ISoundTriggerHwCallback>& callback,
                                      V2_0::ISoundTriggerHwCallback::CallbackCookie cookie,
                                      loadPhraseSoundModel_cb _hidl_cb) override;
    Return<int32_t> unloadSoundModel(SoundModelHandle modelHandle) override;
    Return<int32_t> startRecognition(
        SoundModelHandle modelHandle,
        const V2_0::ISoundTriggerHw::RecognitionConfig& config) override;
    Return<int32_t> stopRecognition(SoundModelHandle modelHandle) override;
    Return<int32_t> stopAllRecognitions() override;

    // 2.1: as the 2.0 loads and start, the data read from the memory. Memory that cannot be
    // mapped, or is smaller than it says, is refused with -22 and nothing reaches the device.
    Return<void> loadSoundModel_2_1(const V2_1::ISoundTriggerHw::SoundModel& soundModel,
                                    const sp<V2_1::ISoundTriggerHwCallback>& callback,
                                    int32_t cookie, loadSoundModel_2_1_cb _hidl_cb) override;
    Return<void> loadPhraseSoundModel_2_1(const V2_1::ISoundTriggerHw::PhraseSoundModel& soundModel,
                                          const sp<V2_1::ISoundTriggerHwCallback>& callback,
                                          int32_t cookie,
                                          loadPhraseSoundModel_2_1_cb _hidl_cb) override;
    Return<int32_t> startRecognition_2_1(
        SoundModelHandle modelHandle,
        const V2_1::ISoundTriggerHw::RecognitionConfig& config) override;

    // 2.2: on 0 the state comes as a recognition event of status 3 through the model's
    // recognition callback.
    Return<int32_t> getModelState(SoundModelHandle modelHandle) override;

    // 2.3. getProperties_2_3 gives the device's extended record when it offers a sane one (of
    // version 1.3 or later, large enough), else the 2.0 properties with no architecture and no
    // capabilities. startRecognition_2_3 hands a device without extended starts the plain start
    // when no capability is asked, and answers -38 when one is. queryParameter gives a range
    // only when the device answers 0 with start <= end.
    Return<void> getProperties_2_3(getProperties_2_3_cb _hidl_cb) override;
    Return<int32_t> startRecognition_2_3(SoundModelHandle modelHandle,
                                         const V2_3::RecognitionConfig& config) override;
    Return<int32_t> setParameter(SoundModelHandle modelHandle, ModelParameter modelParam,
                                 int32_t value) override;
    Return<void> getParameter(SoundModelHandle modelHandle, ModelParameter modelParam,
                              getParameter_cb _hidl_cb) override;
    Return<void> queryParameter(SoundModelHandle modelHandle, ModelParameter modelParam,
                                queryParameter_cb _hidl_cb) override;

    // The platform's debug entry point: writes a text dump of the service's state to fd (the
    // bound module file and device version, and each model's id, device handle, kind, event
    // revision, whether it is running, and its delivered and dropped events). args are not
    // interpreted. fd is the caller's and stays open.
    Return<void> debug(int fd, const hidl_vec<hidl_string>& args);

  protected:
    ~SoundTriggerHw() override;
    // Binds to the device through the SoundTriggerHalImpl it is built on; runs once, on the
    // thread that takes the first strong reference.
    void onFirstRef() override;

  private:
    // Written by onFirstRef before any operation can run, only read afterwards. Never null
    // once bound or not: an unbound SoundTriggerHalImpl answers -19.
    sp<V2_0::implementation::SoundTriggerHalImpl> mImpl;
};

}  // namespace implementation
}  // namespace V2_3
}  // namespace soundtrigger
}  // namespace hardware
}  // namespace android

#endif  // EARSHOT_INCLUDE_SOUND_TRIGGER_HW_H
