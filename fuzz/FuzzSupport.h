// Helpers shared by the fuzz targets: an invariant check that libFuzzer records as a crash, a
// logger that keeps the library's messages off the fuzzer's output, and field readers.
#ifndef EARSHOT_FUZZ_FUZZ_SUPPORT_H
#define EARSHOT_FUZZ_FUZZ_SUPPORT_H

#include <android/hardware/audio/common/2.0/types.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <hidl/HidlSupport.h>
#include <log/log.h>
#include <malloc.h>
#include <system/audio.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Stops the target with the text of the broken invariant; libFuzzer then keeps the input.
#define FUZZ_CHECK(cond)                                                                        \
    do {                                                                                        \
        if (!(cond)) {                                                                          \
            std::fprintf(stderr, "invariant broken: %s at %s:%d\n", #cond, __FILE__, __LINE__); \
            std::abort();                                                                       \
        }                                                                                       \
    } while (0)

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define EARSHOT_FUZZ_EXACT_SIZES 1
#endif
#endif
#ifndef EARSHOT_FUZZ_EXACT_SIZES
#define EARSHOT_FUZZ_EXACT_SIZES 0
#endif

namespace earshot_fuzz {

inline void quietLogger(const struct __android_log_message*) {}

// The legacy model type is a C enum whose named values span -1 to 1; a request may carry any
// 32-bit number in it, so it is read as the integer it is stored as.
template <typename Enum>
int32_t storedValue(const Enum& field) {
    static_assert(sizeof(Enum) == sizeof(int32_t), "32-bit enum expected");
    int32_t value;
    std::memcpy(&value, &field, sizeof(value));
    return value;
}

inline ::android::hardware::audio::common::V2_0::Uuid consumeUuid(FuzzedDataProvider& in) {
    ::android::hardware::audio::common::V2_0::Uuid uuid;
    uuid.timeLow = in.ConsumeIntegral<uint32_t>();
    uuid.timeMid = in.ConsumeIntegral<uint16_t>();
    uuid.versionAndTimeHigh = in.ConsumeIntegral<uint16_t>();
    uuid.variantAndClockSeqHigh = in.ConsumeIntegral<uint16_t>();
    for (size_t i = 0; i < 6; ++i) uuid.node[i] = in.ConsumeIntegral<uint8_t>();
    return uuid;
}

inline bool sameUuid(const audio_uuid_t& hal,
                     const ::android::hardware::audio::common::V2_0::Uuid& uuid) {
    return hal.timeLow == uuid.timeLow && hal.timeMid == uuid.timeMid &&
           hal.timeHiAndVersion == uuid.versionAndTimeHigh &&
           hal.clockSeq == uuid.variantAndClockSeqHigh &&
           std::memcmp(hal.node, uuid.node.data(), 6) == 0;
}

// A legacy text field holds the string up to its first NUL, cut to capacity - 1 characters,
// and always a NUL within the field.
inline bool sameText(const char* field, size_t capacity,
                     const ::android::hardware::hidl_string& s) {
    if (strnlen(field, capacity) >= capacity) return false;
    const std::string expected = std::string(s.c_str()).substr(0, capacity - 1);
    return expected == field;
}

// Whether a heap block has the size the conversion must ask for. AddressSanitizer's allocator
// reports exactly the size asked for; another allocator may round it up.
inline bool blockSizeFits(void* block, size_t expected) {
    const size_t usable = malloc_usable_size(block);
#if EARSHOT_FUZZ_EXACT_SIZES
    return usable == expected;
#else
    return usable >= expected;
#endif
}

}  // namespace earshot_fuzz

#endif  // EARSHOT_FUZZ_FUZZ_SUPPORT_H
