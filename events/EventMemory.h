// EventMemory: the shared memory a 2.1 client hands its events' data in. Each client keeps one
// memfd region, mapped here and grown to the largest event seen, and lends it to the service
// client for the callback; making memory for every event would cost several system calls a
// delivery. The callback contract lets the region be reused: a callee copies or maps during the
// call what it keeps. A delivery that finds the region in use by another device thread gets a
// region of its own for that event. Device threads; any number at once.
#ifndef EARSHOT_EVENTS_EVENT_MEMORY_H
#define EARSHOT_EVENTS_EVENT_MEMORY_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include <hidl/HidlMemory.h>
#include <hidlmemory/mapping.h>
#include <utils/Mutex.h>
#include <utils/ThreadAnnotations.h>

namespace android {
namespace hardware {
namespace soundtrigger {
namespace V2_0 {
namespace implementation {

class EventMemory {
  public:
    EventMemory() = default;
    ~EventMemory();
    EventMemory(const EventMemory&) = delete;
    EventMemory& operator=(const EventMemory&) = delete;

    // Calls deliver(hidl_memory) with memory holding the size bytes at data, lent for
    // the call; size 0 gives empty memory. Returns false, without calling deliver, only when no
    // shared memory could be had at all.
    template <typename Deliver>
    bool lend(const uint8_t* data, size_t size, Deliver&& deliver) {
        if (size == 0) {
            deliver(hidl_memory());
            return true;
        }
        if (mLock.tryLock()) {
            const bool ready = reserve(size);
            if (ready) {
                memcpy(mAddress, data, size);
                deliver(hidl_memory(kMemfdMemoryName, mFd, size));
            }
            mLock.unlock();
            if (ready) return true;
        }
        return lendOwnRegion(data, size, deliver);
    }

  private:
    // Makes the region hold at least size bytes. False when the system refuses.
    bool reserve(size_t size) REQUIRES(mLock);

    template <typename Deliver>
    static bool lendOwnRegion(const uint8_t* data, size_t size, Deliver& deliver) {
        hidl_memory memory = allocateSharedMemory(size);
        sp<::android::hidl::memory::V1_0::IMemory> mapping = mapMemory(memory);
        if (mapping == nullptr) return false;
        memcpy(static_cast<void*>(mapping->getPointer()), data, size);
        deliver(std::move(memory));
        return true;
    }

    Mutex mLock;
    int mFd GUARDED_BY(mLock) = -1;
    void* mAddress GUARDED_BY(mLock) = nullptr;
    size_t mCapacity GUARDED_BY(mLock) = 0;
};

}  // namespace implementation
}  // namespace V2_0
}  // namespace soundtrigger
}  // namespace hardware
}  // namespace android

#endif  // EARSHOT_EVENTS_EVENT_MEMORY_H
