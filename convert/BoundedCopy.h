// A bounded C string copy with the strlcpy contract, for filling the legacy records' fixed text
// fields. libc's own strlcpy is used where it has one.
#ifndef EARSHOT_CONVERT_BOUNDED_COPY_H
#define EARSHOT_CONVERT_BOUNDED_COPY_H

#include <cstddef>

namespace android {
namespace hardware {
namespace soundtrigger {
namespace V2_0 {
namespace implementation {

// Copies src, up to its first NUL, into dst of dstSize bytes: at most dstSize - 1 characters,
// then a NUL. A dstSize of 0 writes nothing. The bytes of dst after the terminator are left as
// they were. Returns the length of src, so a result of dstSize or more means the copy was cut.
// src must be NUL-terminated; dst must hold dstSize bytes and must not overlap src.
size_t boundedCopy(char* dst, const char* src, size_t dstSize);

}  // namespace implementation
}  // namespace V2_0
}  // namespace soundtrigger
}  // namespace hardware
}  // namespace android

#endif  // EARSHOT_CONVERT_BOUNDED_COPY_H
