// Allocation and data placement of legacy record blocks.
#include "LegacyBlock.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace android {
namespace hardware {
namespace soundtrigger {
namespace V2_0 {
namespace implementation {

void* allocateLegacyBlock(size_t recordSize, size_t dataSize, size_t* blockSize) {
    // A wrapped sum would give a small block that the data copy then overruns; a data length
    // that data_size cannot hold would give the device a record that misstates its data. Both
    // are reported as the allocation failure they amount to.
    const bool wraps = dataSize > SIZE_MAX - recordSize;
    *blockSize = wraps ? SIZE_MAX : recordSize + dataSize;
    if (wraps || dataSize > UINT32_MAX) return nullptr;
    return malloc(*blockSize);
}

void copyLegacyBlockData(void* block, size_t recordSize, const hidl_vec<uint8_t>& data) {
    // An empty vector may have no storage at all, which memcpy must not be given.
    if (data.size() == 0) return;
    memcpy(static_cast<uint8_t*>(block) + recordSize, data.data(), data.size());
}

}  // namespace implementation
}  // namespace V2_0
}  // namespace soundtrigger
}  // namespace hardware
}  // namespace android
