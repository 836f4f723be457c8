#include "MappedData.h"

#include <hidlmemory/mapping.h>

namespace android {
namespace hardware {
namespace soundtrigger {
namespace V2_0 {
namespace implementation {

MappedData::MappedData(const hidl_memory& memory) {
    if (memory.size() == 0) {
        mOk = true;
        return;
    }
    if (memory.size() > UINT32_MAX) return;
    mMapping = mapMemory(memory);
    if (mMapping == nullptr) return;
    // The vector owns nothing: the bytes are the mapping's, released with it.
    mBytes.setToExternal(static_cast<uint8_t*>(static_cast<void*>(mMapping->getPointer())),
                         static_cast<size_t>(memory.size()));
    mOk = true;
}

}  // namespace implementation
}  // namespace V2_0
}  // namespace soundtrigger
}  // namespace hardware
}  // namespace android
