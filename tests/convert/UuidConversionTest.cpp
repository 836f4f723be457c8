/*
 * Checks the UUID conversion in both directions against pairs of values that belong together. Each
 * case runs through convertUuidFromHal and convertUuidToHal separately, so an error in one
 * direction cannot be undone by the other. A last test uses literal numbers in place of the shared
 * helper pairs to pin down which field goes where.
 */
#include <cstring>

#include <gtest/gtest.h>

#include "ConversionTestSupport.h"

namespace earshot_test {
namespace {

static_assert(sizeof(audio_uuid_t) == 16, "the legacy UUID has no padding, so memcmp is exact");

struct UuidCase {
    const char* name;
    Uuid uuid;
    audio_uuid_t halUuid;
};

// With every bit set, a conversion that masks or narrows a field loses bits and fails.
UuidCase allBitsSet() {
    UuidCase c{"AllBitsSet", {}, {}};
    c.uuid.timeLow = 0xFFFFFFFFu;
    c.uuid.timeMid = 0xFFFF;
    c.uuid.versionAndTimeHigh = 0xFFFF;
    c.uuid.variantAndClockSeqHigh = 0xFFFF;
    for (size_t i = 0; i < 6; ++i) c.uuid.node[i] = 0xFF;
    memset(&c.halUuid, 0xFF, sizeof(c.halUuid));
    return c;
}

class UuidConversionTest : public ::testing::TestWithParam<UuidCase> {
  protected:
    sp<SoundTriggerHalImpl> mImpl = makeUnboundImpl();
};

TEST_P(UuidConversionTest, FromHalMapsEveryField) {
    Uuid uuid = makeUuid(9);  // something else first, so every field must be written
    mImpl->convertUuidFromHal(&uuid, &GetParam().halUuid);
    EXPECT_EQ(uuid, GetParam().uuid);
}

TEST_P(UuidConversionTest, ToHalMapsEveryField) {
    // Starts from another UUID, so a field left unwritten differs in the memcmp, which covers all
    // 16 bytes; for the Zero case a zeroed target would hide it.
    audio_uuid_t halUuid = makeHalUuid(9);
    mImpl->convertUuidToHal(&halUuid, &GetParam().uuid);
    EXPECT_EQ(memcmp(&halUuid, &GetParam().halUuid, sizeof(halUuid)), 0);
}

INSTANTIATE_TEST_SUITE_P(Conversion, UuidConversionTest,
                         ::testing::Values(UuidCase{"Zero", Uuid{}, audio_uuid_t{}},
                                           UuidCase{"Distinct1", makeUuid(1), makeHalUuid(1)},
                                           UuidCase{"Distinct2", makeUuid(2), makeHalUuid(2)},
                                           allBitsSet()),
                         CaseName());

// The mapping by name, spelled out once: a swap of the two 16-bit fields or of node bytes that
// is consistent in both directions would still pass a round trip.
TEST(UuidFieldNames, VersionAndClockSequenceGoToTheirNamedCounterparts) {
    sp<SoundTriggerHalImpl> impl = makeUnboundImpl();
    audio_uuid_t halUuid{};
    // The two numbers share no byte, so swapped fields and swapped bytes both show. The node bytes
    // 1 to 6 do the same for their order.
    halUuid.timeHiAndVersion = 0x1234;
    halUuid.clockSeq = 0xABCD;
    const uint8_t node[6] = {1, 2, 3, 4, 5, 6};
    memcpy(halUuid.node, node, sizeof(node));

    Uuid uuid{};
    impl->convertUuidFromHal(&uuid, &halUuid);

    EXPECT_EQ(uuid.versionAndTimeHigh, 0x1234);
    EXPECT_EQ(uuid.variantAndClockSeqHigh, 0xABCD);
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(uuid.node[i], node[i]) << "node byte " << i;
}

}  // namespace
}  // namespace earshot_test
