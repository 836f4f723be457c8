#include "EventMemory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

namespace android {
namespace hardware {
namespace soundtrigger {
namespace V2_0 {
namespace implementation {

namespace {

// Regions grow in whole pages, at least doubling, so a stream of growing events remaps rarely.
size_t grownCapacity(size_t current, size_t needed) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    size_t capacity = current * 2 > needed ? current * 2 : needed;
    return (capacity + page - 1) / page * page;
}

}  // namespace

// No flag: the region's last user is gone when its client is destroyed.
EventMemory::~EventMemory() NO_THREAD_SAFETY_ANALYSIS {
    if (mAddress != nullptr) munmap(mAddress, mCapacity);
    if (mFd >= 0) close(mFd);
}

void EventMemory::copyLong(uint8_t* out, const uint8_t* in, size_t size) { memcpy(out, in, size); }

bool EventMemory::reserve(size_t size) {
    if (mFd < 0) {
        mFd = memfd_create("earshot-event", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        if (mFd < 0) return false;
    }
    // Clients get this descriptor: sealed, none of them can shrink the region under the
    // service's own mapping. It still grows.
    const size_t capacity = grownCapacity(mCapacity, size);
    if (ftruncate(mFd, static_cast<off_t>(capacity)) != 0) return false;
    if (fcntl(mFd, F_ADD_SEALS, F_SEAL_SHRINK) != 0) return false;
    void* address = mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_SHARED, mFd, 0);
    if (address == MAP_FAILED) return false;
    if (mAddress != nullptr) munmap(mAddress, mCapacity);
    mAddress = address;
    mCapacity = capacity;
    return true;
}

// The mapping may go at once: the memory's descriptor keeps the bytes.
hidl_memory EventMemory::ownMemory(const uint8_t* data, size_t size) {
    if (size == 0) return hidl_memory();
    hidl_memory memory = allocateSharedMemory(size);
    sp<::android::hidl::memory::V1_0::IMemory> mapping = mapMemory(memory);
    if (mapping == nullptr) return hidl_memory();
    memcpy(static_cast<void*>(mapping->getPointer()), data, size);
    return memory;
}

}  // namespace implementation
}  // namespace V2_0
}  // namespace soundtrigger
}  // namespace hardware
}  // namespace android
