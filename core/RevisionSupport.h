// What the later revisions' service shares between its operations: the tracked client behind a
// model id, the device's offer of an operation, the 2.0 requests a 2.1 request's header and
// mapped data make, and the names of the library's internals it is built from. Internal to the
// library. Request threads.
#ifndef EARSHOT_CORE_REVISION_SUPPORT_H
#define EARSHOT_CORE_REVISION_SUPPORT_H

#include <SoundTriggerHalImpl.h>

#include <cstdint>

#include <android/hardware/soundtrigger/2.1/ISoundTriggerHw.h>
#include <hardware/sound_trigger.h>

#include "../convert/ExtendedConfig.h"
#include "../convert/FieldText.h"
#include "../convert/MappedData.h"
#include "../events/DropCounts.h"
#include "../events/TrackedClients.h"
#include "LoadRequest.h"
#include "ResultCallback.h"
#include "SoundTriggerHalImplAccess.h"

namespace android {
namespace hardware {
namespace soundtrigger {
namespace V2_0 {
namespace implementation {

// The client of a model id, or null. Every client of the SoundTriggerHalImpl that the service
// is built on is a TrackedClient: that object is the service's own, and only its loads
// register clients.
inline sp<TrackedClient> findTrackedClient(SoundTriggerHalImpl& impl,
                                           SoundModelHandle modelHandle) {
    sp<SoundTriggerHalImpl::SoundModelClient> client =
        SoundTriggerHalImplAccess::findClient(impl, modelHandle);
    return static_cast<TrackedClient*>(client.get());
}

inline sound_model_handle_t halHandleOf(const TrackedClient& client) {
    return client.mHalHandle.load(std::memory_order_acquire);
}

// Whether device offers an operation of the given device API version: it reports that version
// or a later one, and the operation's entry is set.
template <typename Operation>
bool offers(const struct sound_trigger_hw_device* device, uint32_t version, Operation operation) {
    return device->common.version >= version && operation != nullptr;
}

// A vector that refers to bytes in place, owning nothing.
template <typename T>
hidl_vec<T> referTo(const hidl_vec<T>& source) {
    hidl_vec<T> view;
    view.setToExternal(const_cast<T*>(source.data()), source.size());
    return view;
}

// The 2.0 model of a 2.1 header and its mapped data; the data is referred to in place.
inline ISoundTriggerHw::SoundModel plainSoundModel(const ISoundTriggerHw::SoundModel& header,
                                                   const hidl_vec<uint8_t>& data) {
    ISoundTriggerHw::SoundModel plain;
    plain.type = header.type;
    plain.uuid = header.uuid;
    plain.vendorUuid = header.vendorUuid;
    plain.data = referTo(data);
    return plain;
}

// The 2.0 configuration of a 2.1 header and its mapped data; phrases and data are referred to
// in place.
inline ISoundTriggerHw::RecognitionConfig plainRecognitionConfig(
    const ISoundTriggerHw::RecognitionConfig& header, const hidl_vec<uint8_t>& data) {
    ISoundTriggerHw::RecognitionConfig plain;
    plain.captureHandle = header.captureHandle;
    plain.captureDevice = header.captureDevice;
    plain.captureRequested = header.captureRequested;
    plain.phrases = referTo(header.phrases);
    plain.data = referTo(data);
    return plain;
}

}  // namespace implementation
}  // namespace V2_0

namespace V2_3 {
namespace implementation {

// The later revisions' service is built from these.
using V2_0::implementation::EventRevision;
using V2_0::implementation::extendRecognitionConfig;
using V2_0::implementation::findTrackedClient;
using V2_0::implementation::halHandleOf;
using V2_0::implementation::invokeResultCallback;
using V2_0::implementation::isLoadableRequest;
using V2_0::implementation::MappedData;
using V2_0::implementation::offers;
using V2_0::implementation::plainRecognitionConfig;
using V2_0::implementation::plainSoundModel;
using V2_0::implementation::processDropCounts;
using V2_0::implementation::referTo;
using V2_0::implementation::SoundModelClient_2_1;
using V2_0::implementation::SoundTriggerHalImpl;
using V2_0::implementation::SoundTriggerHalImplAccess;
using V2_0::implementation::textOfField;
using V2_0::implementation::TrackedClient;
using V2_0::implementation::TrackedClient_2_0;

}  // namespace implementation
}  // namespace V2_3
}  // namespace soundtrigger
}  // namespace hardware
}  // namespace android

#endif  // EARSHOT_CORE_REVISION_SUPPORT_H
