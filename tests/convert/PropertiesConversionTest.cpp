/*
 * Checks how convertPropertiesFromHal turns the legacy properties struct into
 * ISoundTriggerHw::Properties. Both suites take a zeroed legacy struct, fill in the fields under
 * test, convert it onto a target full of stale values and compare the outcome with what went in.
 * One suite follows the numbers, flags and UUID, the other the two text fields when they are
 * empty, exactly full or hold an inner NUL. The stale target has to be built before the
 * conversion, because on a default one a skipped field could pass by already holding the expected
 * value.
 */
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "ConversionTestSupport.h"

namespace earshot_test {
namespace {

// Zeroing gives a text field its terminator as long as the copied text is shorter than the field,
// and leaves no indeterminate bytes in the fields a test does not set.
struct sound_trigger_properties zeroedHalProperties() {
    struct sound_trigger_properties halProperties;
    memset(&halProperties, 0, sizeof(halProperties));
    return halProperties;
}

// A target whose every field holds something, so a field the conversion skips shows.
ISoundTriggerHw::Properties staleProperties() {
    ISoundTriggerHw::Properties properties{};
    properties.implementor = "stale implementor";
    properties.description = "stale description";
    properties.version = 0xDEAD;
    properties.uuid = makeUuid(15);
    properties.maxSoundModels = properties.maxKeyPhrases = properties.maxUsers = 0xDEAD;
    properties.recognitionModes = properties.maxBufferMs = properties.powerConsumptionMw = 0xDEAD;
    // A skipped flag stays true, so it shows in the cases that expect false: Distinct catches
    // concurrentCapture, FlagsInverted the other two.
    properties.captureTransition = properties.concurrentCapture = properties.triggerInEvent = true;
    return properties;
}

struct NumbersCase {
    const char* name;
    uint32_t base;  // every number field gets base plus its own offset; UINT32_MAX: all maximal
    bool captureTransition;
    bool concurrentCapture;
    bool triggerInEvent;
};

class PropertiesNumbersTest : public ::testing::TestWithParam<NumbersCase> {
  protected:
    sp<SoundTriggerHalImpl> mImpl = makeUnboundImpl();
};

TEST_P(PropertiesNumbersTest, CopiesEveryFieldUnchanged) {
    const NumbersCase& c = GetParam();
    // Offsets 1 to 7 give the number fields different values, so a mix-up of two fields fails:
    // base 0x1000 puts 0x1001 in version and 0x1007 in the power field. UINT32_MAX is returned
    // without its offset, since adding 1 would wrap it to 0.
    auto value = [&c](uint32_t offset) { return c.base == UINT32_MAX ? c.base : c.base + offset; };
    struct sound_trigger_properties halProperties = zeroedHalProperties();
    strcpy(halProperties.implementor, "acme");
    strcpy(halProperties.description, "reference device");
    halProperties.version = value(1);
    halProperties.uuid = makeHalUuid(3);
    halProperties.max_sound_models = value(2);
    halProperties.max_key_phrases = value(3);
    halProperties.max_users = value(4);
    halProperties.recognition_modes = value(5);
    halProperties.capture_transition = c.captureTransition;
    halProperties.max_buffer_ms = value(6);
    halProperties.concurrent_capture = c.concurrentCapture;
    halProperties.trigger_in_event = c.triggerInEvent;
    halProperties.power_consumption_mw = value(7);

    ISoundTriggerHw::Properties properties = staleProperties();
    mImpl->convertPropertiesFromHal(&properties, &halProperties);

    EXPECT_EQ(properties.implementor, "acme");
    EXPECT_EQ(properties.description, "reference device");
    EXPECT_EQ(properties.version, value(1));
    EXPECT_EQ(properties.uuid, makeUuid(3));
    EXPECT_EQ(properties.maxSoundModels, value(2));
    EXPECT_EQ(properties.maxKeyPhrases, value(3));
    EXPECT_EQ(properties.maxUsers, value(4));
    EXPECT_EQ(properties.recognitionModes, value(5));
    EXPECT_EQ(properties.captureTransition, c.captureTransition);
    EXPECT_EQ(properties.maxBufferMs, value(6));
    EXPECT_EQ(properties.concurrentCapture, c.concurrentCapture);
    EXPECT_EQ(properties.triggerInEvent, c.triggerInEvent);
    EXPECT_EQ(properties.powerConsumptionMw, value(7));
}

INSTANTIATE_TEST_SUITE_P(Conversion, PropertiesNumbersTest,
                         ::testing::Values(NumbersCase{"Distinct", 0x1000, true, false, true},
                                           NumbersCase{"FlagsInverted", 0x2000, false, true, false},
                                           NumbersCase{"Largest", UINT32_MAX, true, true, true},
                                           NumbersCase{"Zero", 0, false, false, false}),
                         CaseName());

// The texts are std::string because a case may contain a NUL; the explicit length in
// std::string("ab\0cd", 5) keeps the bytes behind it, which a plain literal would lose.
struct TextCase {
    const char* name;
    std::string implementorBytes;  // put into the field as they are; 64 bytes leave no NUL
    std::string descriptionBytes;
    std::string implementor;
    std::string description;
};

class PropertiesTextTest : public ::testing::TestWithParam<TextCase> {
  protected:
    sp<SoundTriggerHalImpl> mImpl = makeUnboundImpl();
};

TEST_P(PropertiesTextTest, TakesTheBytesUpToTheFirstNulWithinTheField) {
    const TextCase& c = GetParam();
    struct sound_trigger_properties halProperties = zeroedHalProperties();
    // The fields are fixed arrays, so an oversized case must stop here, before memcpy writes past
    // the end.
    ASSERT_LE(c.implementorBytes.size(), sizeof(halProperties.implementor));
    ASSERT_LE(c.descriptionBytes.size(), sizeof(halProperties.description));
    // A shorter text is ended by the zeroed bytes behind it, while 64 bytes fill the field and
    // leave no terminator.
    memcpy(halProperties.implementor, c.implementorBytes.data(), c.implementorBytes.size());
    memcpy(halProperties.description, c.descriptionBytes.data(), c.descriptionBytes.size());
    // The bytes after description read as "ABC": a read past a full field would append them.
    halProperties.version = 0x00434241;

    ISoundTriggerHw::Properties properties = staleProperties();
    mImpl->convertPropertiesFromHal(&properties, &halProperties);

    EXPECT_EQ(std::string(properties.implementor), c.implementor);
    EXPECT_EQ(std::string(properties.description), c.description);
}

// As long as the fields themselves, so the converter has to stop at the field size and not at a
// NUL. The different letters show which field a stray byte came from.
const std::string kFull(64, 'i');
const std::string kFullDescription(64, 'd');

INSTANTIATE_TEST_SUITE_P(
    Conversion, PropertiesTextTest,
    ::testing::Values(
        TextCase{"Empty", "", "", "", ""},
        TextCase{"Short", "acme", "reference device", "acme", "reference device"},
        TextCase{"SixtyThree", makeText(63), makeText(62) + "d", makeText(63), makeText(62) + "d"},
        TextCase{"FullImplementor", kFull, "desc", kFull, "desc"},
        TextCase{"FullDescription", "acme", kFullDescription, "acme", kFullDescription},
        TextCase{"EmbeddedNul", std::string("ab\0cd", 5), std::string("x\0yz", 4), "ab", "x"}),
    CaseName());

}  // namespace
}  // namespace earshot_test
