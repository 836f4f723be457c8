// SoundTriggerHalImplTestPeer: lets tests reach the service object's id counter and registry,
// which no operation shows directly: to put the counter near its wrap-around without 2^32
// loads, and to check what the registry holds. Takes mLock as the object's own code does.
#ifndef EARSHOT_TESTS_CORE_SOUND_TRIGGER_HAL_IMPL_TEST_PEER_H
#define EARSHOT_TESTS_CORE_SOUND_TRIGGER_HAL_IMPL_TEST_PEER_H

#include <cstddef>
#include <cstdint>

#include <SoundTriggerHalImpl.h>

namespace android {
namespace hardware {
namespace soundtrigger {
namespace V2_0 {
namespace implementation {

class SoundTriggerHalImplTestPeer {
  public:
    static void setNextModelId(SoundTriggerHalImpl& service, uint32_t next) {
        Mutex::Autolock lock(service.mLock);
        service.mNextModelId.store(next);
    }

    static size_t registeredCount(SoundTriggerHalImpl& service) {
        Mutex::Autolock lock(service.mLock);
        return service.mClients.size();
    }

    // The client registered under id, or null.
    static sp<SoundTriggerHalImpl::SoundModelClient> registeredClient(SoundTriggerHalImpl& service,
                                                                      SoundModelHandle id) {
        return service.findClient(id);
    }
};

}  // namespace implementation
}  // namespace V2_0
}  // namespace soundtrigger
}  // namespace hardware
}  // namespace android

#endif  // EARSHOT_TESTS_CORE_SOUND_TRIGGER_HAL_IMPL_TEST_PEER_H
