// Mapping shared memory, and making it. Memory of the kind "memfd" is a memfd of at least its
// size, sealed against shrinking (F_SEAL_SHRINK), so that no holder of the descriptor can cut
// it short under another's mapping; it is mapped shared, readable and writable. Any thread.
#ifndef EARSHOT_HOST_HIDLMEMORY_MAPPING_H
#define EARSHOT_HOST_HIDLMEMORY_MAPPING_H

#include <cstdint>

#include <EarshotExport.h>
#include <android/hidl/memory/1.0/IMemory.h>
#include <hidl/HidlMemory.h>
#include <utils/StrongPointer.h>

namespace android {
namespace hardware {

// The kind of memory this platform makes and maps.
inline constexpr const char kMemfdMemoryName[] = "memfd";

// Maps memory. Null when it cannot be mapped: another kind, no descriptor, a size of 0, a file
// not sealed against shrinking, a file smaller than the size the memory gives, or a failed mmap. The mapping does not keep the
// descriptor: the memory may be closed once it is mapped.
EARSHOT_EXPORT sp<::android::hidl::memory::V1_0::IMemory> mapMemory(const hidl_memory& memory);

// New memfd memory of size bytes, zero-filled, sealed against shrinking, owning its descriptor. Memory with no
// descriptor (fd() is -1) when the system refuses; a size of 0 gives that too.
EARSHOT_EXPORT hidl_memory allocateSharedMemory(uint64_t size);

}  // namespace hardware
}  // namespace android

#endif  // EARSHOT_HOST_HIDLMEMORY_MAPPING_H
