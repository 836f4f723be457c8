// MappedData: the opaque data of a 2.1 request, mapped from its shared memory for as long as the
// object lives, as the 2.0 vector the conversions read. The vector refers to the mapping in
// place; the conversion copies the bytes into the legacy block as it copies a 2.0 request's
// vector, and the mapping goes with the object. Request threads; one thread at a time.
#ifndef EARSHOT_CONVERT_MAPPED_DATA_H
#define EARSHOT_CONVERT_MAPPED_DATA_H

#include <cstdint>

#include <android/hidl/memory/1.0/IMemory.h>
#include <hidl/HidlMemory.h>
#include <hidl/HidlSupport.h>

namespace android {
namespace hardware {
namespace soundtrigger {
namespace V2_0 {
namespace implementation {

class MappedData {
  public:
    // Memory of size 0 is empty data, whatever descriptor it names.
    explicit MappedData(const hidl_memory& memory);
    MappedData(const MappedData&) = delete;
    MappedData& operator=(const MappedData&) = delete;

    // False when the memory cannot be mapped, is smaller than it says, or holds more bytes than
    // a legacy record's data_size can describe; the request is then refused.
    bool ok() const { return mOk; }
    // The mapped bytes; empty when !ok().
    const hidl_vec<uint8_t>& bytes() const { return mBytes; }

  private:
    sp<::android::hidl::memory::V1_0::IMemory> mMapping;
    hidl_vec<uint8_t> mBytes;
    bool mOk = false;
};

}  // namespace implementation
}  // namespace V2_0
}  // namespace soundtrigger
}  // namespace hardware
}  // namespace android

#endif  // EARSHOT_CONVERT_MAPPED_DATA_H
