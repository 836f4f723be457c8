// Model parameters, device API 1.3: set, get and the range query.
#include <SoundTriggerHw.h>

#include <cerrno>

#include "ResultCallback.h"
#include "RevisionSupport.h"
#include "SoundTriggerHalImplAccess.h"

namespace android {
namespace hardware {
namespace soundtrigger {
namespace V2_3 {
namespace implementation {

namespace {

// THRESHOLD_FACTOR is the one parameter the interface names; INVALID and any other number are
// refused before the device hears of them.
bool isKnownParameter(ModelParameter modelParam) {
    return modelParam == ModelParameter::THRESHOLD_FACTOR;
}

// Where a parameter operation goes, once its checks have passed.
struct ParameterTarget {
    int32_t status;
    struct sound_trigger_hw_device* device;
    sound_model_handle_t halHandle;
};

// The checks shared by the three operations, in this order: a bound device, a known model, a
// known parameter, and a device of API 1.3 that offers operation.
template <typename Operation>
ParameterTarget parameterTarget(SoundTriggerHalImpl& impl, SoundModelHandle modelHandle,
                                ModelParameter modelParam,
                                Operation sound_trigger_hw_device::*operation) {
    struct sound_trigger_hw_device* device = SoundTriggerHalImplAccess::device(impl);
    if (device == nullptr) return {-ENODEV, nullptr, 0};
    sp<V2_0::implementation::TrackedClient> client = findTrackedClient(impl, modelHandle);
    if (client == nullptr) return {-ENOSYS, nullptr, 0};
    if (!isKnownParameter(modelParam)) return {-EINVAL, nullptr, 0};
    if (!offers(device, SOUND_TRIGGER_DEVICE_API_VERSION_1_3, device->*operation)) {
        return {-ENOSYS, nullptr, 0};
    }
    return {0, device, halHandleOf(*client)};
}

sound_trigger_model_parameter_t halParameter(ModelParameter modelParam) {
    return static_cast<sound_trigger_model_parameter_t>(static_cast<int32_t>(modelParam));
}

}  // namespace

Return<int32_t> SoundTriggerHw::setParameter(SoundModelHandle modelHandle,
                                             ModelParameter modelParam, int32_t value) {
    const ParameterTarget target =
        parameterTarget(*mImpl, modelHandle, modelParam, &sound_trigger_hw_device::set_parameter);
    if (target.status != 0) return target.status;
    return target.device->set_parameter(target.device, target.halHandle, halParameter(modelParam),
                                        value);
}

Return<void> SoundTriggerHw::getParameter(SoundModelHandle modelHandle, ModelParameter modelParam,
                                          getParameter_cb _hidl_cb) {
    const ParameterTarget target =
        parameterTarget(*mImpl, modelHandle, modelParam, &sound_trigger_hw_device::get_parameter);
    int32_t value = 0;
    int32_t status = target.status;
    if (status == 0) {
        status = target.device->get_parameter(target.device, target.halHandle,
                                              halParameter(modelParam), &value);
        // A failed read reports no value, whatever the device left in it.
        if (status != 0) value = 0;
    }
    invokeResultCallback(_hidl_cb, status, value);
    return Void();
}

// A device that answers 0 with an empty range does not support the parameter for the model.
Return<void> SoundTriggerHw::queryParameter(SoundModelHandle modelHandle, ModelParameter modelParam,
                                            queryParameter_cb _hidl_cb) {
    const ParameterTarget target =
        parameterTarget(*mImpl, modelHandle, modelParam, &sound_trigger_hw_device::query_parameter);
    OptionalModelParameterRange optionalRange;
    int32_t status = target.status;
    if (status == 0) {
        sound_trigger_model_parameter_range_t range{0, -1};
        status = target.device->query_parameter(target.device, target.halHandle,
                                                halParameter(modelParam), &range);
        if (status == 0 && range.start <= range.end) optionalRange.range({range.start, range.end});
    }
    invokeResultCallback(_hidl_cb, status, optionalRange);
    return Void();
}

}  // namespace implementation
}  // namespace V2_3
}  // namespace soundtrigger
}  // namespace hardware
}  // namespace android
