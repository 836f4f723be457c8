// Legacy record blocks: one heap allocation holding a legacy request record followed at once by
// the request's opaque data. The conversions that build blocks share these two steps; the caller
// fills the record and owns the block, which it releases with free().
#ifndef EARSHOT_CONVERT_LEGACY_BLOCK_H
#define EARSHOT_CONVERT_LEGACY_BLOCK_H

#include <cstddef>
#include <cstdint>

#include <hidl/HidlSupport.h>

namespace android {
namespace hardware {
namespace soundtrigger {
namespace V2_0 {
namespace implementation {

// Allocates with malloc a block of recordSize bytes of record plus dataSize bytes of data, and
// stores the size asked for in *blockSize (SIZE_MAX when the sum does not fit a size_t), for the
// caller's failure message. Returns null when malloc fails, and also, without calling malloc,
// when no such block could be described: the sum wraps, or dataSize exceeds the legacy
// record's 32-bit data_size.
void* allocateLegacyBlock(size_t recordSize, size_t dataSize, size_t* blockSize);

// Copies data into block, starting recordSize bytes after its start. Nothing is copied when
// data is empty. block must come from allocateLegacyBlock with the same recordSize and the
// data's length.
void copyLegacyBlockData(void* block, size_t recordSize, const hidl_vec<uint8_t>& data);

}  // namespace implementation
}  // namespace V2_0
}  // namespace soundtrigger
}  // namespace hardware
}  // namespace android

#endif  // EARSHOT_CONVERT_LEGACY_BLOCK_H
