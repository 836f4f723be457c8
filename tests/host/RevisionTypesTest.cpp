/*
 * Checks how the sound trigger HAL types of revisions 2.0 to 2.3 relate to each other, without
 * creating or calling a service. The static assertions settle inheritance and enum values while
 * the file compiles, so a mismatch there stops the build. The two tests then check at run time how
 * default records start out, how they compare, and how the optional range switches state.
 */
#include <android/hardware/soundtrigger/2.1/ISoundTriggerHw.h>
#include <android/hardware/soundtrigger/2.1/ISoundTriggerHwCallback.h>
#include <android/hardware/soundtrigger/2.2/ISoundTriggerHw.h>
#include <android/hardware/soundtrigger/2.3/ISoundTriggerHw.h>
#include <android/hardware/soundtrigger/2.3/types.h>

#include <type_traits>

#include <gtest/gtest.h>

namespace {

namespace V2_0 = android::hardware::soundtrigger::V2_0;
namespace V2_1 = android::hardware::soundtrigger::V2_1;
namespace V2_2 = android::hardware::soundtrigger::V2_2;
namespace V2_3 = android::hardware::soundtrigger::V2_3;

// Three links make a chain, so 2.0 is a base of 2.3 as well, through 2.1 and 2.2.
static_assert(std::is_base_of<V2_0::ISoundTriggerHw, V2_1::ISoundTriggerHw>::value, "");
static_assert(std::is_base_of<V2_1::ISoundTriggerHw, V2_2::ISoundTriggerHw>::value, "");
static_assert(std::is_base_of<V2_2::ISoundTriggerHw, V2_3::ISoundTriggerHw>::value, "");
static_assert(std::is_base_of<V2_0::ISoundTriggerHwCallback, V2_1::ISoundTriggerHwCallback>::value,
              "");
static_assert(static_cast<uint32_t>(V2_3::AudioCapabilities::ECHO_CANCELLATION) == 1, "");
static_assert(static_cast<uint32_t>(V2_3::AudioCapabilities::NOISE_SUPPRESSION) == 2, "");
static_assert(static_cast<int32_t>(V2_3::ModelParameter::INVALID) == -1, "");
static_assert(static_cast<int32_t>(V2_3::ModelParameter::THRESHOLD_FACTOR) == 0, "");

TEST(RevisionTypesTest, RecordsValueInitialiseToZeroAndCompareByValue) {
    V2_3::Properties properties{};
    EXPECT_TRUE(properties.supportedModelArch.empty());
    EXPECT_EQ(properties.audioCapabilities, 0u);
    V2_3::Properties other{};
    EXPECT_EQ(properties, other);
    // The changed field sits in the nested base record, so inequality here needs a comparison that
    // descends into it.
    other.base.maxUsers = 2;
    EXPECT_NE(properties, other);

    V2_3::RecognitionConfig config{};
    // Zero would be a valid descriptor, so -1 is what shows that none is held.
    EXPECT_EQ(config.base.data.fd(), -1);
    V2_3::RecognitionConfig asked{};
    asked.audioCapabilities = 2;
    EXPECT_NE(config, asked);

    V2_1::ISoundTriggerHwCallback::PhraseRecognitionEvent event{};
    EXPECT_EQ(event.common.data.size(), 0u);
    EXPECT_EQ(event, V2_1::ISoundTriggerHwCallback::PhraseRecognitionEvent{});
}

TEST(RevisionTypesTest, OptionalRangeIsNothingUntilARangeIsSet) {
    using Discriminator = V2_3::OptionalModelParameterRange::hidl_discriminator;
    V2_3::OptionalModelParameterRange optional;
    EXPECT_EQ(optional.getDiscriminator(), Discriminator::noinit);
    optional.range({-50, 50});
    EXPECT_EQ(optional.getDiscriminator(), Discriminator::range);
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(optional.range(), (V2_3::ModelParameterRange{-50, 50}));
    V2_3::OptionalModelParameterRange same;
    same.range({-50, 50});
    EXPECT_EQ(optional, same);
    // Returning to noinit leaves no trace of the earlier -50 to 50 in the comparison.
    optional.noinit();
    EXPECT_EQ(optional, V2_3::OptionalModelParameterRange{});
}

}  // namespace
