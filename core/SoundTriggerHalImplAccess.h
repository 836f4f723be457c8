// SoundTriggerHalImplAccess: what the later revisions' service reaches inside the
// SoundTriggerHalImpl it serves through: the bound device, the registry lookup, and a walk over
// the registry for the state dump. Internal to the library. Request threads, like the
// operations of the object.
#ifndef EARSHOT_CORE_SOUND_TRIGGER_HAL_IMPL_ACCESS_H
#define EARSHOT_CORE_SOUND_TRIGGER_HAL_IMPL_ACCESS_H

#include <SoundTriggerHalImpl.h>

#include <cstddef>
#include <vector>

namespace android {
namespace hardware {
namespace soundtrigger {
namespace V2_0 {
namespace implementation {

class SoundTriggerHalImplAccess {
  public:
    // The bound device, or null when binding failed. Valid until impl is destroyed.
    static struct sound_trigger_hw_device* device(const SoundTriggerHalImpl& impl) {
        return impl.mHwDevice;
    }

    // The client registered under modelHandle, or null.
    static sp<SoundTriggerHalImpl::SoundModelClient> findClient(SoundTriggerHalImpl& impl,
                                                                SoundModelHandle modelHandle) {
        return impl.findClient(modelHandle);
    }

    // Strong references to every registered client, in ascending id order, taken under the
    // registry lock and used after it.
    static std::vector<sp<SoundTriggerHalImpl::SoundModelClient>> clients(SoundTriggerHalImpl& impl)
        EXCLUDES(impl.mLock) {
        std::vector<sp<SoundTriggerHalImpl::SoundModelClient>> all;
        Mutex::Autolock lock(impl.mLock);
        all.reserve(impl.mClients.size());
        for (size_t i = 0; i < impl.mClients.size(); ++i) all.push_back(impl.mClients.valueAt(i));
        return all;
    }
};

}  // namespace implementation
}  // namespace V2_0
}  // namespace soundtrigger
}  // namespace hardware
}  // namespace android

#endif  // EARSHOT_CORE_SOUND_TRIGGER_HAL_IMPL_ACCESS_H
