// IMemory: shared memory mapped into this process, as mapMemory gives it. The mapping lasts as
// long as the object; the bytes are shared with every other mapping of the same memory, in this
// process or another. update/commit and read bracket writes and reads for memory kinds that
// need it; memfd memory needs nothing, so they do nothing here. Any thread; concurrent access
// to the bytes is the callers' to order.
#ifndef EARSHOT_HOST_ANDROID_HIDL_MEMORY_V1_0_IMEMORY_H
#define EARSHOT_HOST_ANDROID_HIDL_MEMORY_V1_0_IMEMORY_H

#include <cstdint>

#include <hidl/Status.h>
#include <utils/RefBase.h>

namespace android {
namespace hidl {
namespace memory {
namespace V1_0 {

struct IMemory : virtual public ::android::RefBase {
    virtual ::android::hardware::Return<void> update() = 0;
    virtual ::android::hardware::Return<void> updateRange(uint64_t start, uint64_t length) = 0;
    virtual ::android::hardware::Return<void> read() = 0;
    virtual ::android::hardware::Return<void> readRange(uint64_t start, uint64_t length) = 0;
    virtual ::android::hardware::Return<void> commit() = 0;
    // The first byte of the mapping; never null for a mapping mapMemory gave.
    virtual ::android::hardware::Return<void*> getPointer() = 0;
    virtual ::android::hardware::Return<uint64_t> getSize() = 0;
};

}  // namespace V1_0
}  // namespace memory
}  // namespace hidl
}  // namespace android

#endif  // EARSHOT_HOST_ANDROID_HIDL_MEMORY_V1_0_IMEMORY_H
