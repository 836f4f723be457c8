// Construction and binding of the later revisions' service, and the 2.0 operations that need
// nothing of it but the SoundTriggerHalImpl it is built on.
#include <SoundTriggerHw.h>

namespace android {
namespace hardware {
namespace soundtrigger {
namespace V2_3 {
namespace implementation {

using V2_0::implementation::SoundTriggerHalImpl;

SoundTriggerHw::SoundTriggerHw() = default;

// Releasing the last reference closes the device before the registry goes.
SoundTriggerHw::~SoundTriggerHw() = default;

// The first strong reference to the SoundTriggerHalImpl binds it, so binding happens here, when
// this object gets its own first reference, as it does for SoundTriggerHalImpl.
void SoundTriggerHw::onFirstRef() { mImpl = new SoundTriggerHalImpl(); }

Return<void> SoundTriggerHw::getProperties(getProperties_cb _hidl_cb) {
    return mImpl->getProperties(_hidl_cb);
}

Return<int32_t> SoundTriggerHw::unloadSoundModel(SoundModelHandle modelHandle) {
    return mImpl->unloadSoundModel(modelHandle);
}

}  // namespace implementation
}  // namespace V2_3
}  // namespace soundtrigger
}  // namespace hardware
}  // namespace android
