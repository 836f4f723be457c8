/*
 * Checks how sound models and their phrases become legacy records. A model of type 0 is expected
 * as a key phrase record with up to ten phrases, and the other types tried here as a plain header,
 * each followed by the model data. The layout suites compare the header byte by byte with one
 * filled in by the test, then check the phrases and the data. The phrase rule tests convert single
 * phrases onto a patterned target, which reveals both what is written and what is left alone. A
 * further test ties the two together by comparing the slots of a whole model with direct phrase
 * conversions.
 */
#include <algorithm>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "ConversionTestSupport.h"

namespace earshot_test {
namespace {

// With 16-byte UUIDs this is 4 + 32 + 8 = 44 bytes. Padding would hold bytes that no field sets,
// and the whole-header comparisons below could then fail at random.
static_assert(sizeof(struct sound_trigger_sound_model) == 4 + 2 * sizeof(audio_uuid_t) + 8,
              "the legacy model header has no padding, so memcmp compares it exactly");

constexpr uint8_t kUntouchedByte = 0x7e;
constexpr uint32_t kUntouchedWord = 0x7e7e7e7eu;

// The type is a plain int32_t so that cases can pass numbers the enum does not name, such as -1 or
// INT32_MIN. The two UUIDs differ, so a swap of uuid and vendorUuid fails.
ISoundTriggerHw::SoundModel makeSoundModel(int32_t type, size_t dataSize) {
    ISoundTriggerHw::SoundModel model{};
    model.type = static_cast<SoundModelType>(type);
    model.uuid = makeUuid(1);
    model.vendorUuid = makeUuid(2);
    model.data = makeBytes(dataSize, 0x31);
    return model;
}

// The header that makeSoundModel(type, dataSize) must become, written out by hand.
struct sound_trigger_sound_model expectedHeader(int32_t type, size_t dataSize, size_t recordSize) {
    struct sound_trigger_sound_model header;
    memset(&header, 0, sizeof(header));
    setLegacyType(&header.type, type);
    header.uuid = makeHalUuid(1);
    header.vendor_uuid = makeHalUuid(2);
    header.data_size = static_cast<uint32_t>(dataSize);
    // The data offset equals the size of the record in front of the data, which is why the caller
    // passes it in: the plain header and the key phrase record differ in size.
    header.data_offset = static_cast<uint32_t>(recordSize);
    return header;
}

// Phrase 3, slot 2 gives 0x30302, so a wrong user id shows the phrase and slot it was taken from.
uint32_t userOf(uint32_t phrase, uint32_t slot) { return 0x30000u + 0x100u * phrase + slot; }

// Phrase i: distinct numbers, 1 + i % 4 users, and texts that fit their fields.
ISoundTriggerHw::Phrase makePhrase(uint32_t i) {
    ISoundTriggerHw::Phrase phrase{};
    phrase.id = 0x1000u + i;
    phrase.recognitionModes = 0x2000u + i;
    // Phrase 6 gets 1 + 6 % 4 = 3 users. Neighbouring phrases differ in their user count, so a
    // count taken from the wrong phrase fails.
    hidl_vec<uint32_t> users(1 + i % 4);
    for (uint32_t j = 0; j < users.size(); ++j) users[j] = userOf(i, j);
    phrase.users = users;
    // Fits the 6-byte locale field up to i = 99: "xx-24" is five characters plus the terminator.
    // From 100 on it would be cut.
    phrase.locale = "xx-" + std::to_string(i);
    phrase.text = "phrase number " + std::to_string(i);
    return phrase;
}

// The meaningful parts of two legacy phrases: slots beyond num_users and bytes after a
// terminator carry no meaning.
void expectSamePhrase(const struct sound_trigger_phrase& actual,
                      const struct sound_trigger_phrase& expected) {
    EXPECT_EQ(actual.id, expected.id);
    EXPECT_EQ(actual.recognition_mode, expected.recognition_mode);
    // Both count checks must pass before the memcmp, whose length comes from num_users and must
    // stay inside the users array.
    ASSERT_EQ(actual.num_users, expected.num_users);
    ASSERT_LE(actual.num_users, SOUND_TRIGGER_MAX_USERS);
    EXPECT_EQ(memcmp(actual.users, expected.users, actual.num_users * sizeof(uint32_t)), 0);
    EXPECT_EQ(fieldText(actual.locale, sizeof(actual.locale)),
              fieldText(expected.locale, sizeof(expected.locale)));
    EXPECT_EQ(fieldText(actual.text, sizeof(actual.text)),
              fieldText(expected.text, sizeof(expected.text)));
}

// Deliberately not a gtest fixture by itself: derived classes add Test or TestWithParam. Deriving
// from Test here too would give the parameterised ones a second Test base and make its members
// ambiguous.
class SoundModelConversionTest {
  protected:
    sp<SoundTriggerHalImpl> mImpl = makeUnboundImpl();
};

struct GenericCase {
    const char* name;
    int32_t type;
    size_t dataSize;
};

class GenericLayoutTest : public SoundModelConversionTest,
                          public ::testing::TestWithParam<GenericCase> {};

TEST_P(GenericLayoutTest, BuildsHeaderThenData) {
    const GenericCase& c = GetParam();
    // This is a bare SoundModel with no phrases around it. The converter gets nothing but its
    // address, so for these types it must not look for anything beyond the model.
    const ISoundTriggerHw::SoundModel model = makeSoundModel(c.type, c.dataSize);

    Block<struct sound_trigger_sound_model> block(mImpl->convertSoundModelToHal(&model));

    ASSERT_NE(block, nullptr);
    const struct sound_trigger_sound_model expected =
        expectedHeader(c.type, c.dataSize, sizeof(struct sound_trigger_sound_model));
    EXPECT_EQ(memcmp(block.get(), &expected, sizeof(expected)), 0);
    EXPECT_EQ(legacyType(block->type), c.type);
    EXPECT_EQ(block->data_offset, sizeof(struct sound_trigger_sound_model));
    expectBlockData(block.get(), sizeof(struct sound_trigger_sound_model), model.data);
}

// 70001 bytes do not fit in 16 bits, so a size narrowed on the way would come out as 4465. The
// unnamed types must pass through with their number unchanged and still get the plain layout.
INSTANTIATE_TEST_SUITE_P(Conversion, GenericLayoutTest,
                         ::testing::Values(GenericCase{"GenericEmpty", 1, 0},
                                           GenericCase{"GenericOneByte", 1, 1},
                                           GenericCase{"GenericLarge", 1, 70001},
                                           GenericCase{"Unknown", -1, 17}, GenericCase{"Two", 2, 3},
                                           GenericCase{"Largest", INT32_MAX, 5},
                                           GenericCase{"Smallest", INT32_MIN, 0}),
                         CaseName());

struct KeyPhraseCase {
    const char* name;
    uint32_t phrases;
    size_t dataSize;
};

class KeyPhraseLayoutTest : public SoundModelConversionTest,
                            public ::testing::TestWithParam<KeyPhraseCase> {};

TEST_P(KeyPhraseLayoutTest, BuildsWholeRecordWithUpToTenPhrasesThenData) {
    const KeyPhraseCase& c = GetParam();
    ISoundTriggerHw::PhraseSoundModel request{};
    request.common = makeSoundModel(0, c.dataSize);
    hidl_vec<ISoundTriggerHw::Phrase> phrases(c.phrases);
    for (uint32_t i = 0; i < c.phrases; ++i) phrases[i] = makePhrase(i);
    request.phrases = phrases;

    // Just the address of common is passed, yet phrases are expected in the output. The converter
    // must therefore reach the enclosing PhraseSoundModel from it, so a model of type 0 has to be
    // the common part of such a request, never a standalone SoundModel.
    Block<struct sound_trigger_sound_model> block(mImpl->convertSoundModelToHal(&request.common));

    ASSERT_NE(block, nullptr);
    const auto* halModel =
        reinterpret_cast<const struct sound_trigger_phrase_sound_model*>(block.get());
    // The offset is that of the full key phrase record, even for zero phrases: the phrase array
    // has a fixed size, and the data never moves up into unused slots.
    const struct sound_trigger_sound_model expected =
        expectedHeader(0, c.dataSize, sizeof(struct sound_trigger_phrase_sound_model));
    EXPECT_EQ(memcmp(&halModel->common, &expected, sizeof(expected)), 0);
    EXPECT_EQ(halModel->common.data_offset, sizeof(struct sound_trigger_phrase_sound_model));

    const uint32_t converted = std::min<uint32_t>(c.phrases, 10);
    ASSERT_EQ(halModel->num_phrases, converted);
    for (uint32_t i = 0; i < converted; ++i) {
        SCOPED_TRACE("phrase " + std::to_string(i));
        const struct sound_trigger_phrase& slot = halModel->phrases[i];
        EXPECT_EQ(slot.id, 0x1000u + i);
        EXPECT_EQ(slot.recognition_mode, 0x2000u + i);
        ASSERT_EQ(slot.num_users, 1 + i % 4);
        for (uint32_t j = 0; j < slot.num_users; ++j) EXPECT_EQ(slot.users[j], userOf(i, j));
        EXPECT_EQ(fieldText(slot.locale, sizeof(slot.locale)), "xx-" + std::to_string(i));
        EXPECT_EQ(fieldText(slot.text, sizeof(slot.text)), "phrase number " + std::to_string(i));
    }
    expectBlockData(block.get(), sizeof(struct sound_trigger_phrase_sound_model),
                    request.common.data);
}

// Ten phrases are kept whole, 11 lose the last and 25 lose 15. NoPhrasesWithData places data
// behind a record whose slots are all unused.
INSTANTIATE_TEST_SUITE_P(
    Conversion, KeyPhraseLayoutTest,
    ::testing::Values(KeyPhraseCase{"NoPhrases", 0, 0}, KeyPhraseCase{"NoPhrasesWithData", 0, 9},
                      KeyPhraseCase{"OnePhrase", 1, 5}, KeyPhraseCase{"TenPhrases", 10, 64},
                      KeyPhraseCase{"ElevenPhrases", 11, 3}, KeyPhraseCase{"ManyPhrases", 25, 0}),
    CaseName());

// Each slot holds what the phrase rule gives for its phrase, cuts included.
TEST(KeyPhraseSlots, EqualTheDirectPhraseConversion) {
    sp<SoundTriggerHalImpl> impl = makeUnboundImpl();
    ISoundTriggerHw::PhraseSoundModel request{};
    request.common = makeSoundModel(0, 4);
    hidl_vec<ISoundTriggerHw::Phrase> phrases(10);
    // The limits are crossed at different phrases: text is still whole at i = 3 and cut from 4,
    // locale whole at 5 and cut from 6, users whole at 7 and cut from 8. One cut can thus not hide
    // another.
    for (uint32_t i = 0; i < 10; ++i) {
        phrases[i] = makePhrase(i);
        phrases[i].users = hidl_vec<uint32_t>(i + 3);  // up to 12: cut at 10
        for (uint32_t j = 0; j < i + 3; ++j) phrases[i].users[j] = userOf(i, j);
        phrases[i].locale = makeText(i);     // 6 and more: cut at 5
        phrases[i].text = makeText(60 + i);  // 64 and more: cut at 63
    }
    request.phrases = phrases;

    Block<struct sound_trigger_sound_model> block(impl->convertSoundModelToHal(&request.common));

    ASSERT_NE(block, nullptr);
    const auto* halModel =
        reinterpret_cast<const struct sound_trigger_phrase_sound_model*>(block.get());
    ASSERT_EQ(halModel->num_phrases, 10u);
    for (uint32_t i = 0; i < 10; ++i) {
        SCOPED_TRACE("phrase " + std::to_string(i));
        struct sound_trigger_phrase direct;
        // The pattern stays in the bytes the conversion skips, so the comparison below has to
        // leave out unused user slots and bytes behind a terminator.
        memset(&direct, kUntouchedByte, sizeof(direct));
        impl->convertTriggerPhraseToHal(&direct, &phrases[i]);
        expectSamePhrase(halModel->phrases[i], direct);
    }
}

class PhraseRuleTest : public SoundModelConversionTest, public ::testing::Test {
  protected:
    // Converts phrase into a legacy phrase whose bytes all held kUntouchedByte before.
    struct sound_trigger_phrase convert(const ISoundTriggerHw::Phrase& phrase) {
        struct sound_trigger_phrase halPhrase;
        memset(&halPhrase, kUntouchedByte, sizeof(halPhrase));
        mImpl->convertTriggerPhraseToHal(&halPhrase, &phrase);
        return halPhrase;
    }
};

TEST_F(PhraseRuleTest, CopiesNumbersAndCutsUsersAtTen) {
    for (uint32_t count : {0u, 1u, 9u, 10u, 11u, 12u, 40u}) {
        SCOPED_TRACE("users " + std::to_string(count));
        // Phrase 3 supplies the 0x1003 and 0x2003 expected below; its own users are replaced by a
        // list of the length under test.
        ISoundTriggerHw::Phrase phrase = makePhrase(3);
        phrase.users = hidl_vec<uint32_t>(count);
        for (uint32_t j = 0; j < count; ++j) phrase.users[j] = userOf(3, j);

        const struct sound_trigger_phrase halPhrase = convert(phrase);

        EXPECT_EQ(halPhrase.id, 0x1003u);
        EXPECT_EQ(halPhrase.recognition_mode, 0x2003u);
        const uint32_t converted = std::min(count, 10u);
        ASSERT_EQ(halPhrase.num_users, converted);
        for (uint32_t j = 0; j < converted; ++j) EXPECT_EQ(halPhrase.users[j], userOf(3, j));
        // Slots without a user must keep the pattern: a count of 9 leaves slot 9 at 0x7e7e7e7e,
        // and a count of 0 leaves the whole array untouched.
        for (uint32_t j = converted; j < SOUND_TRIGGER_MAX_USERS; ++j) {
            EXPECT_EQ(halPhrase.users[j], kUntouchedWord) << "user slot " << j;
        }
    }
}

// The value carries its own length, so the bytes after an inner NUL reach the converter, as in the
// ten bytes of "en\0US-long".
struct StringCase {
    const char* name;
    hidl_string value;
    std::string expected;
};

class PhraseStringTest : public SoundModelConversionTest,
                         public ::testing::TestWithParam<std::tuple<bool, StringCase>> {};

// Runs every case through locale (bound 6) and text (bound 64); the case texts are chosen so
// that each bound gets inputs just below, at and above it.
TEST_P(PhraseStringTest, CutsAtTheFieldAndTerminatesWithoutTouchingTheRest) {
    const bool isLocale = std::get<0>(GetParam());
    const StringCase& c = std::get<1>(GetParam());
    // The bound counts the terminator, so one character less than this can be kept.
    const size_t bound = isLocale ? SOUND_TRIGGER_MAX_LOCALE_LEN : SOUND_TRIGGER_MAX_STRING_LEN;
    ISoundTriggerHw::Phrase phrase = makePhrase(1);
    (isLocale ? phrase.locale : phrase.text) = c.value;

    struct sound_trigger_phrase halPhrase;
    memset(&halPhrase, kUntouchedByte, sizeof(halPhrase));
    mImpl->convertTriggerPhraseToHal(&halPhrase, &phrase);

    const char* field = isLocale ? halPhrase.locale : halPhrase.text;
    // For "en-USX" the locale keeps "en-US", while text keeps all six characters. substr leaves
    // shorter texts as they are.
    std::string expected = c.expected.substr(0, bound - 1);
    EXPECT_EQ(fieldText(field, bound), expected);
    // Starts one past the terminator. "en" in locale occupies bytes 0 to 2, so 3 to 5 must keep
    // the pattern, which rules out zero padding. After a cut the loop has nothing left to check.
    for (size_t i = expected.size() + 1; i < bound; ++i) {
        EXPECT_EQ(static_cast<uint8_t>(field[i]), kUntouchedByte) << "byte " << i;
    }
    // The other string is converted too, whole.
    EXPECT_EQ(fieldText(isLocale ? halPhrase.text : halPhrase.locale, isLocale ? 64 : 6),
              isLocale ? "phrase number 1" : "xx-1");
}

// Each expected text is the input up to its first NUL; the test cuts it at the field's bound,
// so the same case checks a short field and a long one.
INSTANTIATE_TEST_SUITE_P(
    Conversion, PhraseStringTest,
    ::testing::Combine(::testing::Bool(),
                       ::testing::Values(StringCase{"Empty", "", ""}, StringCase{"Two", "en", "en"},
                                         StringCase{"Five", "en-US", "en-US"},
                                         StringCase{"Six", "en-USX", "en-USX"},
                                         StringCase{"Eight", "abcdefgh", "abcdefgh"},
                                         StringCase{"SixtyTwo", makeText(62), makeText(62)},
                                         StringCase{"SixtyThree", makeText(63), makeText(63)},
                                         StringCase{"SixtyFour", makeText(64), makeText(64)},
                                         StringCase{"Long", makeText(200), makeText(200)},
                                         StringCase{"NulInside", hidl_string("en\0US-long", 10),
                                                    "en"},
                                         StringCase{"NulFirst", hidl_string("\0abc", 4), ""})),
    [](const ::testing::TestParamInfo<std::tuple<bool, StringCase>>& testInfo) {
        // The parameter is a tuple, so the name is joined from both parts, as in LocaleFive and
        // TextFive. Without the prefix the two halves would give duplicate names, which gtest
        // rejects.
        return std::string(std::get<0>(testInfo.param) ? "Locale" : "Text") +
               std::get<1>(testInfo.param).name;
    });

// The cut points spelled out, so a bound off by one in both the code and the test's
// substr cannot hide.
TEST_F(PhraseRuleTest, KeepsFiveLocaleAndSixtyThreeTextCharacters) {
    ISoundTriggerHw::Phrase phrase = makePhrase(2);
    phrase.locale = "abcdefgh";
    phrase.text = makeText(100);

    const struct sound_trigger_phrase halPhrase = convert(phrase);

    // Six bytes are compared, so the terminator right after "abcde" is checked along with the
    // letters.
    EXPECT_EQ(memcmp(halPhrase.locale, "abcde\0", 6), 0);
    EXPECT_EQ(memcmp(halPhrase.text, makeText(63).c_str(), 63), 0);
    EXPECT_EQ(halPhrase.text[63], '\0');
}

}  // namespace
}  // namespace earshot_test
