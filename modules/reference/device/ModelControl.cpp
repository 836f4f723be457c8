// The reference device's operations of device API 1.2 and 1.3: the model state query, the
// model parameters, the extended properties and the extended start.

#include "modules/reference/device/ReferenceDevice.h"

#define LOG_TAG "earshot-reference"

#include <log/log.h>

#include <cerrno>

namespace earshot {
namespace reference {

static_assert(kModelVersion == 3, "kModelArchitecture names the current model format");

namespace {

constexpr uint32_t kSupportedCapabilities = SOUND_TRIGGER_AUDIO_CAPABILITY_NOISE_SUPPRESSION;

}  // namespace

int ReferenceDevice::getModelState(sound_model_handle_t handle) {
    android::Mutex::Autolock lock(mLock);
    auto it = mModels.find(handle);
    if (it == mModels.end() || it->second->unloading) return -EINVAL;
    LoadedModel& model = *it->second;
    // The answer comes through the running recognition's callback; without one there is
    // nowhere to send it.
    if (!model.session) return -ENODATA;
    model.stateRequested = true;
    return 0;
}

const struct sound_trigger_properties_header* ReferenceDevice::getPropertiesExtended() const {
    return &mExtendedProperties.header;
}

int ReferenceDevice::startRecognitionExtended(
    sound_model_handle_t handle, const struct sound_trigger_recognition_config_header* header,
    recognition_callback_t callback, void* cookie) {
    if (header == nullptr) return -EINVAL;
    // Only what the header promises is read: a record of 1.3 or later, at least as long as the
    // 1.3 record.
    if (header->version < SOUND_TRIGGER_DEVICE_API_VERSION_1_3 ||
        header->size < sizeof(struct sound_trigger_recognition_config_extended_1_3)) {
        ALOGW("start_recognition_extended: record version 0x%04x of %u bytes is no 1.3 record",
              header->version, header->size);
        return -EINVAL;
    }
    const auto* config =
        reinterpret_cast<const struct sound_trigger_recognition_config_extended_1_3*>(header);
    const uint32_t unsupported = config->audio_capabilities & ~kSupportedCapabilities;
    if (unsupported != 0) {
        ALOGW("start_recognition_extended: audio capabilities 0x%x are not offered", unsupported);
        return -EINVAL;
    }
    const bool suppressNoise =
        (config->audio_capabilities & SOUND_TRIGGER_AUDIO_CAPABILITY_NOISE_SUPPRESSION) != 0;
    return startSession(handle, &config->base, callback, cookie, suppressNoise);
}

LoadedModel* ReferenceDevice::parameterModelLocked(sound_model_handle_t handle,
                                                   sound_trigger_model_parameter_t parameter) {
    if (parameter != MODEL_PARAMETER_THRESHOLD_FACTOR) return nullptr;
    auto it = mModels.find(handle);
    if (it == mModels.end() || it->second->unloading) return nullptr;
    return it->second.get();
}

int ReferenceDevice::setParameter(sound_model_handle_t handle,
                                  sound_trigger_model_parameter_t parameter, int32_t value) {
    android::Mutex::Autolock lock(mLock);
    LoadedModel* model = parameterModelLocked(handle, parameter);
    if (model == nullptr) return -EINVAL;
    if (value < kMinThresholdFactor || value > kMaxThresholdFactor) return -EINVAL;
    model->thresholdFactor = value;
    return 0;
}

int ReferenceDevice::getParameter(sound_model_handle_t handle,
                                  sound_trigger_model_parameter_t parameter, int32_t* value) {
    if (value == nullptr) return -EINVAL;
    android::Mutex::Autolock lock(mLock);
    LoadedModel* model = parameterModelLocked(handle, parameter);
    if (model == nullptr) return -EINVAL;
    *value = model->thresholdFactor;
    return 0;
}

int ReferenceDevice::queryParameter(sound_model_handle_t handle,
                                    sound_trigger_model_parameter_t parameter,
                                    sound_trigger_model_parameter_range_t* range) {
    if (range == nullptr) return -EINVAL;
    android::Mutex::Autolock lock(mLock);
    if (parameterModelLocked(handle, parameter) == nullptr) return -EINVAL;
    range->start = kMinThresholdFactor;
    range->end = kMaxThresholdFactor;
    return 0;
}

void ReferenceDevice::takeModelRequestsLocked(const Running& running, Running* stateQueries) {
    for (const auto& entry : running) {
        LoadedModel& model = *entry.first;
        // The session is this thread's, so it may be changed here; the factor is read under the
        // lock that guards it.
        entry.second->setThresholdFactor(model.thresholdFactor);
        if (!model.stateRequested) continue;
        model.stateRequested = false;
        stateQueries->push_back(entry);
    }
}

void ReferenceDevice::answerStateQueries(const Running& stateQueries) {
    for (const auto& entry : stateQueries) {
        LoadedModel* model = entry.first.get();
        PendingEvent event;
        entry.second->makeState(&event);
        {
            android::Mutex::Autolock lock(mLock);
            if (model->session != entry.second || model->unloading || mClosing) continue;
            // Unlike a detection, the answer does not end the recognition.
            ++model->callbacksInFlight;
        }
        finishCallback(model, &event);
    }
}

}  // namespace reference
}  // namespace earshot
