// Model ids and the registry from model id to client.
#define LOG_TAG "SoundTriggerHalImpl"

#include <SoundTriggerHalImpl.h>

#include <log/log.h>

namespace android {
namespace hardware {
namespace soundtrigger {
namespace V2_0 {
namespace implementation {

// Ids are never handed out twice: once the counter wraps to 0 every later id could name a model
// the service client still remembers, so the process stops instead.
uint32_t SoundTriggerHalImpl::nextUniqueModelId() {
    Mutex::Autolock lock(mLock);
    uint32_t modelId;
    do {
        // Every change of the counter happens under mLock, which orders it.
        modelId = mNextModelId.fetch_add(1, std::memory_order_relaxed);
        LOG_ALWAYS_FATAL_IF(modelId == 0, "wrap around in sound model IDs, num loaded models %zu",
                            mClients.size());
    } while (mClients.valueFor(static_cast<int32_t>(modelId)) != nullptr);
    return modelId;
}

// The copy of the strong reference outlives the lock, so the caller can use the client after
// another thread has unloaded the model.
sp<SoundTriggerHalImpl::SoundModelClient> SoundTriggerHalImpl::findClient(
    SoundModelHandle modelHandle) {
    Mutex::Autolock lock(mLock);
    return mClients.valueFor(modelHandle);
}

}  // namespace implementation
}  // namespace V2_0
}  // namespace soundtrigger
}  // namespace hardware
}  // namespace android
