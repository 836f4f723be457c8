#include "EventMemory.h"

#include <sys/mman.h>
#include <unistd.h>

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

// No lock: the region's last user is gone when its client is destroyed.
EventMemory::~EventMemory() NO_THREAD_SAFETY_ANALYSIS {
    if (mAddress != nullptr) munmap(mAddress, mCapacity);
    if (mFd >= 0) close(mFd);
}

bool EventMemory::reserve(size_t size) {
    if (size <= mCapacity) return true;
    if (mFd < 0) {
        mFd = memfd_create("earshot-event", MFD_CLOEXEC);
        if (mFd < 0) return false;
    }
    const size_t capacity = grownCapacity(mCapacity, size);
    if (ftruncate(mFd, static_cast<off_t>(capacity)) != 0) return false;
    void* address = mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_SHARED, mFd, 0);
    if (address == MAP_FAILED) return false;
    if (mAddress != nullptr) munmap(mAddress, mCapacity);
    mAddress = address;
    mCapacity = capacity;
    return true;
}

}  // namespace implementation
}  // namespace V2_0
}  // namespace soundtrigger
}  // namespace hardware
}  // namespace android
