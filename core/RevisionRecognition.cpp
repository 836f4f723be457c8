// The later revisions' service's recognition control: the 2.0, 2.1 and 2.3 starts, the stops,
// and the model state query. A client is marked running before its start reaches the device,
// so an event that ends the recognition while the start is still returning is not overwritten;
// a refused start puts the mark back.
#include <SoundTriggerHw.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "../convert/ExtendedConfig.h"
#include "../convert/MappedData.h"
#include "RevisionSupport.h"
#include "SoundTriggerHalImplAccess.h"

namespace android {
namespace hardware {
namespace soundtrigger {
namespace V2_3 {
namespace implementation {

namespace {

// Runs start, which returns the device's answer, with client marked running meanwhile.
template <typename Start>
int32_t startMarked(TrackedClient& client, const Start& start) {
    const bool wasRunning = client.running();
    client.setRunning(true);
    const int32_t status = start();
    if (status != 0) client.setRunning(wasRunning);
    return status;
}

// The plain start of a 2.0 configuration, through the SoundTriggerHalImpl.
int32_t startPlain(SoundTriggerHalImpl& impl, TrackedClient& client, SoundModelHandle modelHandle,
                   const V2_0::ISoundTriggerHw::RecognitionConfig& config) {
    return startMarked(client, [&] { return int32_t{impl.startRecognition(modelHandle, config)}; });
}

// The extended start of device API 1.3: the plain record block, extended.
int32_t startExtended(SoundTriggerHalImpl& impl, struct sound_trigger_hw_device* device,
                      TrackedClient& client, const V2_0::ISoundTriggerHw::RecognitionConfig& config,
                      uint32_t audioCapabilities) {
    struct sound_trigger_recognition_config* plain = impl.convertRecognitionConfigToHal(&config);
    if (plain == nullptr) return -EINVAL;
    struct sound_trigger_recognition_config_extended_1_3* extended =
        extendRecognitionConfig(plain, audioCapabilities);
    free(plain);
    const int32_t status = startMarked(client, [&] {
        return device->start_recognition_extended(device, halHandleOf(client), &extended->header,
                                                  SoundTriggerHalImpl::recognitionCallback,
                                                  &client);
    });
    free(extended);
    return status;
}

}  // namespace

Return<int32_t> SoundTriggerHw::startRecognition(
    SoundModelHandle modelHandle, const V2_0::ISoundTriggerHw::RecognitionConfig& config) {
    if (SoundTriggerHalImplAccess::device(*mImpl) == nullptr) return -ENODEV;
    sp<TrackedClient> client = findTrackedClient(*mImpl, modelHandle);
    if (client == nullptr) return -ENOSYS;
    return startPlain(*mImpl, *client, modelHandle, config);
}

Return<int32_t> SoundTriggerHw::startRecognition_2_1(
    SoundModelHandle modelHandle, const V2_1::ISoundTriggerHw::RecognitionConfig& config) {
    if (SoundTriggerHalImplAccess::device(*mImpl) == nullptr) return -ENODEV;
    sp<TrackedClient> client = findTrackedClient(*mImpl, modelHandle);
    if (client == nullptr) return -ENOSYS;
    const MappedData data(config.data);
    if (!data.ok()) return -EINVAL;
    return startPlain(*mImpl, *client, modelHandle,
                      plainRecognitionConfig(config.header, data.bytes()));
}

// A capability asked of a device that cannot be told of it is refused, never dropped.
Return<int32_t> SoundTriggerHw::startRecognition_2_3(SoundModelHandle modelHandle,
                                                     const V2_3::RecognitionConfig& config) {
    struct sound_trigger_hw_device* device = SoundTriggerHalImplAccess::device(*mImpl);
    if (device == nullptr) return -ENODEV;
    sp<TrackedClient> client = findTrackedClient(*mImpl, modelHandle);
    if (client == nullptr) return -ENOSYS;
    const MappedData data(config.base.data);
    if (!data.ok()) return -EINVAL;
    const V2_0::ISoundTriggerHw::RecognitionConfig plain =
        plainRecognitionConfig(config.base.header, data.bytes());
    if (offers(device, SOUND_TRIGGER_DEVICE_API_VERSION_1_3, device->start_recognition_extended)) {
        return startExtended(*mImpl, device, *client, plain, config.audioCapabilities);
    }
    if (config.audioCapabilities != 0) return -ENOSYS;
    return startPlain(*mImpl, *client, modelHandle, plain);
}

Return<int32_t> SoundTriggerHw::stopRecognition(SoundModelHandle modelHandle) {
    const int32_t status = mImpl->stopRecognition(modelHandle);
    if (status != 0) return status;
    sp<TrackedClient> client = findTrackedClient(*mImpl, modelHandle);
    if (client != nullptr) client->setRunning(false);
    return status;
}

Return<int32_t> SoundTriggerHw::stopAllRecognitions() {
    const int32_t status = mImpl->stopAllRecognitions();
    if (status != 0) return status;
    for (const auto& client : SoundTriggerHalImplAccess::clients(*mImpl)) {
        static_cast<TrackedClient*>(client.get())->setRunning(false);
    }
    return status;
}

Return<int32_t> SoundTriggerHw::getModelState(SoundModelHandle modelHandle) {
    struct sound_trigger_hw_device* device = SoundTriggerHalImplAccess::device(*mImpl);
    if (device == nullptr) return -ENODEV;
    sp<TrackedClient> client = findTrackedClient(*mImpl, modelHandle);
    if (client == nullptr) return -ENOSYS;
    if (!offers(device, SOUND_TRIGGER_DEVICE_API_VERSION_1_2, device->get_model_state)) {
        return -ENOSYS;
    }
    return device->get_model_state(device, halHandleOf(*client));
}

}  // namespace implementation
}  // namespace V2_3
}  // namespace soundtrigger
}  // namespace hardware
}  // namespace android
