/*
 * Checks how a RecognitionConfig with its phrase extras becomes one legacy record followed by the
 * opaque data. The parameterised suite builds configurations of varying size and checks the
 * header, the converted extras and the data behind the record. The rule tests call the conversion
 * of a single extra directly, then require the slots of a whole configuration to match it. Source
 * values are computed from the extra and slot index, so the builders and the expectations share
 * the same formulas. At most ten extras, and ten levels per extra, are expected to survive.
 */
#include <algorithm>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "ConversionTestSupport.h"

namespace earshot_test {
namespace {

using ::android::hardware::audio::common::V2_0::AudioDevice;

// Fill pattern for targets before a conversion; the word is four such bytes read back as one
// 32-bit slot.
constexpr uint8_t kUntouchedByte = 0x7e;
constexpr uint32_t kUntouchedWord = 0x7e7e7e7eu;

// The value tells where it came from: userOf(2, 3) is 0x40203 and levelOf(2, 3) is 0x50203. This
// stays unique while slots are below 0x100.
uint32_t userOf(uint32_t extra, uint32_t slot) { return 0x40000u + 0x100u * extra + slot; }
uint32_t levelOf(uint32_t extra, uint32_t slot) { return 0x50000u + 0x100u * extra + slot; }

// Extra i: distinct numbers and levels levels.
PhraseRecognitionExtra makeExtra(uint32_t i, uint32_t levels) {
    // The three numbers use separate ranges, so swapped fields fail: extra 7 has id 0x107, modes
    // 0x207 and confidence 0x307.
    PhraseRecognitionExtra extra{};
    extra.id = 0x100u + i;
    extra.recognitionModes = 0x200u + i;
    extra.confidenceLevel = 0x300u + i;
    extra.levels = hidl_vec<ConfidenceLevel>(levels);
    for (uint32_t j = 0; j < levels; ++j) extra.levels[j] = {userOf(i, j), levelOf(i, j)};
    return extra;
}

// Level counts the extras of a configuration cycle through: none, some, at and above the cut.
constexpr uint32_t kLevelCounts[] = {0, 1, 10, 11, 13, 3};

// The index wraps around the table: extra 3 gets 11 levels, extra 6 starts again with 0, and extra
// 9 gets 11.
uint32_t levelCountOf(uint32_t extra) { return kLevelCounts[extra % std::size(kLevelCounts)]; }

void expectExtra(const struct sound_trigger_phrase_recognition_extra& halExtra, uint32_t i,
                 uint32_t levels) {
    EXPECT_EQ(halExtra.id, 0x100u + i);
    EXPECT_EQ(halExtra.recognition_modes, 0x200u + i);
    EXPECT_EQ(halExtra.confidence_level, 0x300u + i);
    const uint32_t converted = std::min(levels, 10u);
    // The count must match before the slots are read. A failed ASSERT leaves just this helper, so
    // the calling test goes on with its next extra.
    ASSERT_EQ(halExtra.num_levels, converted);
    for (uint32_t j = 0; j < converted; ++j) {
        EXPECT_EQ(halExtra.levels[j].user_id, userOf(i, j)) << "level " << j;
        EXPECT_EQ(halExtra.levels[j].level, levelOf(i, j)) << "level " << j;
    }
}

struct ConfigCase {
    const char* name;
    uint32_t extras;
    size_t dataSize;
    bool captureRequested;
};

class RecognitionConfigTest : public ::testing::TestWithParam<ConfigCase> {
  protected:
    sp<SoundTriggerHalImpl> mImpl = makeUnboundImpl();
};

TEST_P(RecognitionConfigTest, BuildsWholeRecordWithUpToTenExtrasThenData) {
    const ConfigCase& c = GetParam();
    ISoundTriggerHw::RecognitionConfig config{};
    // A negative handle and a device with the top bit set show a lost sign or a narrowed value.
    config.captureHandle = -0x1234;
    config.captureDevice = static_cast<AudioDevice>(0x80000004u);
    config.captureRequested = c.captureRequested;
    hidl_vec<PhraseRecognitionExtra> extras(c.extras);
    for (uint32_t i = 0; i < c.extras; ++i) extras[i] = makeExtra(i, levelCountOf(i));
    config.phrases = extras;
    config.data = makeBytes(c.dataSize, 0x55);

    Block<struct sound_trigger_recognition_config> block(
        mImpl->convertRecognitionConfigToHal(&config));

    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->capture_handle, -0x1234);
    EXPECT_EQ(block->capture_device, 0x80000004u);
    EXPECT_EQ(block->capture_requested, c.captureRequested);
    EXPECT_EQ(block->data_size, c.dataSize);
    // The data starts behind the full struct whatever the number of extras, as unused slots still
    // take up room in the record.
    EXPECT_EQ(block->data_offset, sizeof(struct sound_trigger_recognition_config));
    const uint32_t converted = std::min(c.extras, 10u);
    ASSERT_EQ(block->num_phrases, converted);
    for (uint32_t i = 0; i < converted; ++i) {
        SCOPED_TRACE("extra " + std::to_string(i));
        expectExtra(block->phrases[i], i, levelCountOf(i));
    }
    expectBlockData(block.get(), sizeof(struct sound_trigger_recognition_config), config.data);
}

// Counts lie on both sides of the cut: 10 extras are all kept, 11 lose the last one, and 31 lose
// 21 while the data must still follow in full.
INSTANTIATE_TEST_SUITE_P(Conversion, RecognitionConfigTest,
                         ::testing::Values(ConfigCase{"Empty", 0, 0, false},
                                           ConfigCase{"NoExtrasWithData", 0, 33, true},
                                           ConfigCase{"OneExtra", 1, 2, true},
                                           ConfigCase{"SixExtras", 6, 0, false},
                                           ConfigCase{"TenExtras", 10, 100, true},
                                           ConfigCase{"ElevenExtras", 11, 1, false},
                                           ConfigCase{"ManyExtras", 31, 5000, true}),
                         CaseName());

class ExtraRuleTest : public ::testing::Test {
  protected:
    sp<SoundTriggerHalImpl> mImpl = makeUnboundImpl();
};

TEST_F(ExtraRuleTest, CopiesNumbersAndCutsLevelsAtTen) {
    for (uint32_t levels : {0u, 1u, 10u, 11u, 12u, 50u}) {
        SCOPED_TRACE("levels " + std::to_string(levels));
        const PhraseRecognitionExtra extra = makeExtra(7, levels);
        struct sound_trigger_phrase_recognition_extra halExtra;
        memset(&halExtra, kUntouchedByte, sizeof(halExtra));

        mImpl->convertPhraseRecognitionExtraToHal(&halExtra, &extra);

        expectExtra(halExtra, 7, levels);
        // Slots past the converted ones must keep the fill pattern: with 1 level, slot 0 is
        // written and slots 1 and up still read 0x7e7e7e7e.
        for (uint32_t j = std::min(levels, 10u); j < SOUND_TRIGGER_MAX_USERS; ++j) {
            EXPECT_EQ(halExtra.levels[j].user_id, kUntouchedWord) << "level slot " << j;
            EXPECT_EQ(halExtra.levels[j].level, kUntouchedWord) << "level slot " << j;
        }
    }
}

// The configuration applies exactly the extra rule to each slot.
TEST_F(ExtraRuleTest, ConfigurationSlotsEqualTheDirectConversion) {
    ISoundTriggerHw::RecognitionConfig config{};
    hidl_vec<PhraseRecognitionExtra> extras(10);
    // Level counts run from 3 to 12, so the extras 8 and 9, with 11 and 12 levels, are cut within
    // the configuration.
    for (uint32_t i = 0; i < 10; ++i) extras[i] = makeExtra(i, i + 3);
    config.phrases = extras;

    Block<struct sound_trigger_recognition_config> block(
        mImpl->convertRecognitionConfigToHal(&config));

    ASSERT_NE(block, nullptr);
    ASSERT_EQ(block->num_phrases, 10u);
    for (uint32_t i = 0; i < 10; ++i) {
        SCOPED_TRACE("extra " + std::to_string(i));
        struct sound_trigger_phrase_recognition_extra direct;
        memset(&direct, kUntouchedByte, sizeof(direct));
        mImpl->convertPhraseRecognitionExtraToHal(&direct, &extras[i]);
        const struct sound_trigger_phrase_recognition_extra& slot = block->phrases[i];
        EXPECT_EQ(slot.id, direct.id);
        EXPECT_EQ(slot.recognition_modes, direct.recognition_modes);
        EXPECT_EQ(slot.confidence_level, direct.confidence_level);
        ASSERT_EQ(slot.num_levels, direct.num_levels);
        // The comparison ends at num_levels because the slots behind it hold the fill pattern in
        // direct and need not do so in the block.
        EXPECT_EQ(memcmp(slot.levels, direct.levels,
                         slot.num_levels * sizeof(struct sound_trigger_confidence_level)),
                  0);
    }
}

}  // namespace
}  // namespace earshot_test
