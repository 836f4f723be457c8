// The bounded string copy; libc's strlcpy where it exists (bionic, the BSDs, glibc 2.38 on).
#include "BoundedCopy.h"

#include <cstring>

#if defined(__GLIBC__) && defined(__GLIBC_PREREQ)
#if __GLIBC_PREREQ(2, 38)
#define EARSHOT_LIBC_HAS_STRLCPY 1
#endif
#elif defined(__BIONIC__) || defined(__APPLE__) || defined(__FreeBSD__) || defined(__OpenBSD__) || \
    defined(__NetBSD__)
#define EARSHOT_LIBC_HAS_STRLCPY 1
#endif
#ifndef EARSHOT_LIBC_HAS_STRLCPY
#define EARSHOT_LIBC_HAS_STRLCPY 0
#endif

namespace android {
namespace hardware {
namespace soundtrigger {
namespace V2_0 {
namespace implementation {

size_t boundedCopy(char* dst, const char* src, size_t dstSize) {
#if EARSHOT_LIBC_HAS_STRLCPY
    return strlcpy(dst, src, dstSize);
#else
    const size_t srcLength = strlen(src);
    if (dstSize == 0) return srcLength;
    const size_t copied = srcLength < dstSize ? srcLength : dstSize - 1;
    memcpy(dst, src, copied);
    dst[copied] = '\0';
    return srcLength;
#endif
}

}  // namespace implementation
}  // namespace V2_0
}  // namespace soundtrigger
}  // namespace hardware
}  // namespace android
