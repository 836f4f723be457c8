/*
 * Supplies the conversion tests with a service object, with inputs whose values reveal a shifted,
 * swapped or missing copy, and with checks on the blocks and text fields that come back. The UUID
 * makers work as a pair: one gives the input, the other the legacy result, so their formulas must
 * stay in step.
 */
#include "ConversionTestSupport.h"

#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <log/log.h>

namespace earshot_test {

namespace {

void discardLog(const struct __android_log_message*) {}

}  // namespace

sp<SoundTriggerHalImpl> makeUnboundImpl() {
    char folder[] = "/tmp/earshot-convert-test-XXXXXX";
    const bool haveFolder = mkdtemp(folder) != nullptr;
    EXPECT_TRUE(haveFolder);
    // Must precede the constructor, which does the module search; the folder can go once the
    // object exists.
    if (haveFolder) setenv("EARSHOT_MODULE_PATH", folder, 1);
    __android_log_set_logger(discardLog);
    sp<SoundTriggerHalImpl> impl = new SoundTriggerHalImpl();
    __android_log_set_logger(nullptr);
    if (haveFolder) rmdir(folder);
    return impl;
}

Uuid makeUuid(uint32_t seed) {
    Uuid uuid{};
    uuid.timeLow = 0x11223300u + seed;
    uuid.timeMid = static_cast<uint16_t>(0x4400 + seed);
    uuid.versionAndTimeHigh = static_cast<uint16_t>(0x5500 + seed);
    uuid.variantAndClockSeqHigh = static_cast<uint16_t>(0x6600 + seed);
    // Steps of 0x10 leave room for seeds 0 to 15: seed 16 would give node[0] the value 0x80, which
    // seed 0 gives node[1].
    for (size_t i = 0; i < 6; ++i) uuid.node[i] = static_cast<uint8_t>(0x70 + 0x10 * i + seed);
    return uuid;
}

audio_uuid_t makeHalUuid(uint32_t seed) {
    audio_uuid_t halUuid;
    memset(&halUuid, 0, sizeof(halUuid));
    halUuid.timeLow = 0x11223300u + seed;
    halUuid.timeMid = static_cast<uint16_t>(0x4400 + seed);
    halUuid.timeHiAndVersion = static_cast<uint16_t>(0x5500 + seed);
    halUuid.clockSeq = static_cast<uint16_t>(0x6600 + seed);
    for (size_t i = 0; i < 6; ++i) halUuid.node[i] = static_cast<uint8_t>(0x70 + 0x10 * i + seed);
    return halUuid;
}

hidl_vec<uint8_t> makeBytes(size_t n, uint8_t seed) {
    hidl_vec<uint8_t> bytes(n);
    // 7 * i alone repeats every 256 bytes; the i >> 8 term makes byte 256 seed + 1 instead of
    // seed, so a copy shifted by 256 shows.
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(seed + 7 * i + (i >> 8));
    return bytes;
}

std::string makeText(size_t n) {
    std::string text;
    for (size_t i = 0; i < n; ++i) text += static_cast<char>('!' + i % 90);
    return text;
}

int32_t legacyType(const sound_trigger_sound_model_type_t& field) {
    int32_t value;
    memcpy(&value, &field, sizeof(value));
    return value;
}

void setLegacyType(sound_trigger_sound_model_type_t* field, int32_t value) {
    memcpy(field, &value, sizeof(value));
}

void expectBlockData(const void* block, size_t recordSize, const hidl_vec<uint8_t>& data) {
    const size_t blockSize = malloc_usable_size(const_cast<void*>(block));
#ifdef EARSHOT_TEST_ASAN
    EXPECT_EQ(blockSize, recordSize + data.size());
#else
    EXPECT_GE(blockSize, recordSize + data.size());
#endif
    if (data.size() == 0) return;
    const auto* placed = static_cast<const uint8_t*>(block) + recordSize;
    EXPECT_NE(placed, data.data());
    EXPECT_EQ(memcmp(placed, data.data(), data.size()), 0);
}

std::string fieldText(const char* field, size_t fieldSize) {
    // The search stays within the field, so the unbounded string construction below runs only once
    // a terminator is known to be there.
    const void* terminator = memchr(field, '\0', fieldSize);
    EXPECT_NE(terminator, nullptr) << "field holds no terminator";
    if (terminator == nullptr) return std::string(field, fieldSize);
    return std::string(field);
}

}  // namespace earshot_test
