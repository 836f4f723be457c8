// Unloading models, and starting and stopping recognition.
#include <SoundTriggerHalImpl.h>

#include <cerrno>
#include <cstdlib>

namespace android {
namespace hardware {
namespace soundtrigger {
namespace V2_0 {
namespace implementation {

// Forwards unload, start and stop requests to the device after two checks: no bound device answers
// -ENODEV, and a model id missing from the registry answers -ENOSYS. The model operations take a
// strong reference from findClient and call the device without holding mLock, so a concurrent
// unload cannot destroy the client mid-call. Stopping everything involves no client and depends
// only on the device.
Return<int32_t> SoundTriggerHalImpl::unloadSoundModel(SoundModelHandle modelHandle) {
    if (mHwDevice == nullptr) return -ENODEV;
    sp<SoundModelClient> client = findClient(modelHandle);
    if (client == nullptr) return -ENOSYS;

    // The acquire load pairs with the release store made when the model was loaded.
    const int32_t status = mHwDevice->unload_sound_model(
        mHwDevice, client->mHalHandle.load(std::memory_order_acquire));
    // Removed whatever the device answered. The local reference keeps the client alive until
    // after mLock is released, so no client is destroyed under the lock.
    {
        Mutex::Autolock lock(mLock);
        mClients.removeItem(modelHandle);
    }
    return status;
}

Return<int32_t> SoundTriggerHalImpl::startRecognition(
    SoundModelHandle modelHandle, const ISoundTriggerHw::RecognitionConfig& config) {
    if (mHwDevice == nullptr) return -ENODEV;
    sp<SoundModelClient> client = findClient(modelHandle);
    if (client == nullptr) return -ENOSYS;

    struct sound_trigger_recognition_config* halConfig = convertRecognitionConfigToHal(&config);
    if (halConfig == nullptr) return -EINVAL;
    // The device gets the client as a bare pointer, which holds no reference; after this call
    // returns, the registry's entry keeps the client alive.
    const int32_t status =
        mHwDevice->start_recognition(mHwDevice, client->mHalHandle.load(std::memory_order_acquire),
                                     halConfig, recognitionCallback, client.get());
    // Freed whether or not the start succeeded, so the block is valid only during the device call.
    free(halConfig);
    return status;
}

Return<int32_t> SoundTriggerHalImpl::stopRecognition(SoundModelHandle modelHandle) {
    if (mHwDevice == nullptr) return -ENODEV;
    sp<SoundModelClient> client = findClient(modelHandle);
    if (client == nullptr) return -ENOSYS;

    return mHwDevice->stop_recognition(mHwDevice,
                                       client->mHalHandle.load(std::memory_order_acquire));
}

Return<int32_t> SoundTriggerHalImpl::stopAllRecognitions() {
    if (mHwDevice == nullptr) return -ENODEV;
    // The version is tested first, so the operation pointer is read only on devices of API 1.1 or
    // later.
    if (mHwDevice->common.version < SOUND_TRIGGER_DEVICE_API_VERSION_1_1 ||
        mHwDevice->stop_all_recognitions == nullptr) {
        return -ENOSYS;
    }
    return mHwDevice->stop_all_recognitions(mHwDevice);
}

}  // namespace implementation
}  // namespace V2_0
}  // namespace soundtrigger
}  // namespace hardware
}  // namespace android
