/*
 * Checks the model file's writers and its one decoder against each other. Small models are built
 * in memory, encoded by the writer of version 3, 2 or 1, sometimes cut or patched, and decoded
 * again, with the fields or the text of the error compared. The patches go to fixed offsets worked
 * out from twoPhraseModel, so its frame and word counts and the offset constants must change
 * together. Those offsets also take for granted that a template's examples come straight after its
 * header and its words after them.
 */
#include "modules/reference/format/ModelFormat.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace earshot {
namespace reference {
namespace {

// Values climb by 0.25 from first, so one that was lost or moved shows up: -3, -2.75, -2.5 and so
// on. Steps of 0.25 are exact in a float here, which lets the tests compare for equality. The log
// energies are zeros, one a frame; the file does not store them, as the size worked out in
// RoundTripKeepsEveryField shows.
FeatureMatrix makeExample(size_t frames, size_t dims, float first) {
    FeatureMatrix example;
    example.dims = dims;
    for (size_t i = 0; i < frames * dims; ++i) {
        example.values.push_back(first + static_cast<float>(i) * 0.25f);
    }
    example.logEnergy.assign(frames, 0.0f);
    return example;
}

// Two examples, of frames and frames + 1 frames.
PhraseTemplate makeTemplate(uint32_t id, size_t frames) {
    PhraseTemplate t;
    t.phraseId = id;
    t.recognitionModes = 1;
    t.defaultConfidence = 60;
    t.users = {7, 9};
    t.locale = "en";
    t.text = "phrase " + std::to_string(id);
    t.examples = {makeExample(frames, kFeatureDims, -3.0f),
                  makeExample(frames + 1, kFeatureDims, 5.0f)};
    return t;
}

// Each phrase also carries the pronunciations of two words.
ReferenceModel twoPhraseModel() {
    ReferenceModel model;
    model.kind = ModelKind::kKeyPhrase;
    model.templates = {makeTemplate(1, 3), makeTemplate(4, 2)};
    // The second word carries an apostrophe, a hyphen and a digit, which the decoder must let
    // through for the model to be read back.
    model.templates[0].words = {{"hello", "HH AH L OW"}, {"o'neil-2", "OW N IY L T UW"}};
    model.templates[1].words = {{"play", "P L EY"}, {"music", "M Y UW Z IH K"}};
    return model;
}

// A phrase known by its words alone, as text enrolment makes it.
ReferenceModel wordsOnlyModel() {
    ReferenceModel model;
    PhraseTemplate t = makeTemplate(2, 1);
    t.examples.clear();
    t.words = {{"computer", "K AH M P Y UW T ER"}};
    model.templates = {t};
    return model;
}

// Overwrites 4 bytes in place, lowest first, so 400 (0x190) becomes 90 01 00 00. The caller must
// give an offset at least 4 bytes from the end, since the vector is not grown.
void putU32(std::vector<uint8_t>* bytes, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) (*bytes)[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

TEST(ModelFormatTest, RoundTripKeepsEveryField) {
    ReferenceModel model = twoPhraseModel();
    std::vector<uint8_t> bytes = encodeModel(model);
    ReferenceModel decoded;
    std::string error;
    // Set to a wrong value first, so that the version found below can only have come from the
    // decoder.
    decoded.version = 0;
    ASSERT_TRUE(decodeModel(bytes.data(), bytes.size(), &decoded, &error)) << error;
    EXPECT_EQ(decoded.kind, ModelKind::kKeyPhrase);
    EXPECT_EQ(decoded.version, kModelVersion);
    ASSERT_EQ(decoded.templates.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const PhraseTemplate& a = model.templates[i];
        const PhraseTemplate& b = decoded.templates[i];
        EXPECT_EQ(b.phraseId, a.phraseId);
        EXPECT_EQ(b.recognitionModes, a.recognitionModes);
        EXPECT_EQ(b.defaultConfidence, a.defaultConfidence);
        EXPECT_EQ(b.users, a.users);
        EXPECT_EQ(b.locale, a.locale);
        EXPECT_EQ(b.text, a.text);
        EXPECT_EQ(b.featureKind, FeatureKind::kNormalised);
        EXPECT_EQ(b.words, a.words);
        ASSERT_EQ(b.examples.size(), a.examples.size());
        for (size_t e = 0; e < a.examples.size(); ++e) {
            EXPECT_EQ(b.examples[e].dims, kFeatureDims);
            EXPECT_EQ(b.examples[e].values, a.examples[e].values);
            EXPECT_EQ(b.examples[e].frames(), a.examples[e].frames());
        }
    }
    // Headers, then each example's frame count and (3 + 4) + (2 + 3) frames, each template's
    // word count and two words.
    EXPECT_EQ(bytes.size(), kModelHeaderBytes + 2 * kTemplateHeaderBytes + 6 * sizeof(uint32_t) +
                                (7 + 5) * kFeatureDims * sizeof(float) +
                                4 * (kWordBytes + kPhonesBytes));
    EXPECT_EQ(std::memcmp(bytes.data(), "ESHM", 4), 0);
}

TEST(ModelFormatTest, APhraseMayHaveWordsAndNoExamples) {
    ReferenceModel model = wordsOnlyModel();
    std::vector<uint8_t> bytes = encodeModel(model);
    ReferenceModel decoded;
    std::string error;
    ASSERT_TRUE(decodeModel(bytes.data(), bytes.size(), &decoded, &error)) << error;
    ASSERT_EQ(decoded.templates.size(), 1u);
    EXPECT_TRUE(decoded.templates[0].examples.empty());
    EXPECT_EQ(decoded.templates[0].words, model.templates[0].words);
    EXPECT_EQ(decoded.templates[0].text, "phrase 2");
    for (size_t size = 0; size < bytes.size(); ++size) {
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(size));
        EXPECT_FALSE(decodeModel(cut.data(), cut.size(), &decoded, &error)) << "size " << size;
    }
    // Without its word it would be a phrase nothing can hear.
    putU32(&bytes, kModelHeaderBytes + kTemplateHeaderBytes, 0);
    // The file now ends right after the word count of 0. Without the resize, the word's bytes
    // would be left over and could be refused as trailing instead.
    bytes.resize(kModelHeaderBytes + kTemplateHeaderBytes + 4);
    EXPECT_FALSE(decodeModel(bytes.data(), bytes.size(), &decoded, &error));
    EXPECT_NE(error.find("neither examples nor words"), std::string::npos) << error;
}

TEST(ModelFormatTest, WordsAndPronunciationsAreChecked) {
    const struct {
        const char* text;
        bool word;
        bool phones;
    } cases[] = {
        {"hello", true, false},      {"don't", true, false},  {"x-1", true, false},
        {"Hello", false, false},     {"", false, false},      {"two words", false, false},
        {"HH AH L OW", false, true}, {"AH", false, true},     {"HH  AH", false, false},
        {" HH", false, false},       {"HH ", false, false},   {"hh", true, false},
        {"HH1 AH", false, false},    {"K\tAH", false, false},
    };
    // A word is lower case and may hold digits, an apostrophe or a hyphen; a pronunciation is
    // upper-case phones with one space between them and none at the ends. No text in the table is
    // both.
    for (const auto& c : cases) {
        EXPECT_EQ(validWord(c.text), c.word) << c.text;
        EXPECT_EQ(validPhones(c.text), c.phones) << c.text;
    }
    // Text as long as its field leaves no room for the terminator, so a word can have at most
    // kWordBytes - 1 letters.
    EXPECT_FALSE(validWord(std::string(kWordBytes, 'a')));
    EXPECT_FALSE(validPhones(std::string(kPhonesBytes, 'A')));
}

TEST(ModelFormatTest, EncodingCutsOverlongStrings) {
    ReferenceModel model;
    model.templates = {makeTemplate(1, 1)};
    model.templates[0].text = std::string(100, 'x');
    model.templates[0].locale = "en-GB-extra";
    std::vector<uint8_t> bytes = encodeModel(model);
    ReferenceModel decoded;
    std::string error;
    ASSERT_TRUE(decodeModel(bytes.data(), bytes.size(), &decoded, &error)) << error;
    // One byte of each field goes to the terminator: 100 letters are cut to kTextBytes - 1, and
    // "en-GB-extra", 11 characters, to the 7 that fit an 8-byte locale.
    EXPECT_EQ(decoded.templates[0].text, std::string(kTextBytes - 1, 'x'));
    EXPECT_EQ(decoded.templates[0].locale, "en-GB-e");
}

TEST(ModelFormatTest, EveryTruncationIsRefused) {
    std::vector<uint8_t> bytes = encodeModel(twoPhraseModel());
    for (size_t size = 0; size < bytes.size(); ++size) {
        // A copy of exactly size bytes, so that a read past the end is caught by sanitizers.
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(size));
        ReferenceModel decoded;
        std::string error;
        EXPECT_FALSE(decodeModel(cut.data(), cut.size(), &decoded, &error)) << "size " << size;
    }
}

// One way to damage an encoded twoPhraseModel, with a piece of the message the decoder must give.
// apply may change the length as well as the bytes. It is a plain function pointer, so a lambda
// here cannot capture, and the offsets it uses have to be constants at namespace scope.
struct Corruption {
    const char* name;
    void (*apply)(std::vector<uint8_t>* bytes);
    const char* expectedError;
};

// Offsets of the first template's fields and of its first example.
constexpr size_t kFirst = kModelHeaderBytes;
constexpr size_t kFirstExample = kFirst + kTemplateHeaderBytes;
// The first template's two examples hold 3 and 4 frames; its word count and two words follow.
constexpr size_t kFirstWords = kFirstExample + 2 * 4 + (3 + 4) * kFeatureDims * 4;
// A word's text fills kWordBytes and its pronunciation the kPhonesBytes after them; the count
// takes the 4 bytes before the first word.
constexpr size_t kFirstWord = kFirstWords + 4;
constexpr size_t kWordsBytes = 4 + 2 * (kWordBytes + kPhonesBytes);
constexpr size_t kSecond = kFirstWords + kWordsBytes;
// The second template's examples hold 2 and 3 frames; its two words follow them, last.
constexpr size_t kSecondWords = kSecond + kTemplateHeaderBytes + 2 * 4 + 5 * kFeatureDims * 4;

// The number written decides which check refuses it. A template count of 11 is over the limit,
// while 3 passes that check and then runs out of bytes, and 1 leaves the second template as
// trailing bytes. Wrong word counts within the limit are put in the last template, where 3 meets
// the end of the data and 1 leaves a word over; in the first they would shift the start of the
// second template instead.
const Corruption kCorruptions[] = {
    {"wrong magic", [](std::vector<uint8_t>* b) { (*b)[0] = 'X'; }, "not a reference model"},
    {"unknown version", [](std::vector<uint8_t>* b) { putU32(b, 4, 4); }, "version"},
    {"wrong dimensions", [](std::vector<uint8_t>* b) { putU32(b, 8, 13); }, "dimensions"},
    {"unknown kind", [](std::vector<uint8_t>* b) { putU32(b, 12, 5); }, "kind"},
    {"no templates", [](std::vector<uint8_t>* b) { putU32(b, 16, 0); }, "template count"},
    {"too many templates", [](std::vector<uint8_t>* b) { putU32(b, 16, 11); }, "template count"},
    {"count above what follows", [](std::vector<uint8_t>* b) { putU32(b, 16, 3); }, "truncated"},
    {"count below what follows", [](std::vector<uint8_t>* b) { putU32(b, 16, 1); }, "trailing"},
    {"generic with two templates", [](std::vector<uint8_t>* b) { putU32(b, 12, 1); }, "generic"},
    {"confidence above 100", [](std::vector<uint8_t>* b) { putU32(b, kFirst + 8, 101); },
     "confidence"},
    {"too many users", [](std::vector<uint8_t>* b) { putU32(b, kFirst + 12, 11); }, "users"},
    {"locale not terminated",
     [](std::vector<uint8_t>* b) { std::memset(b->data() + kFirst + 56, 'a', kLocaleBytes); },
     "locale"},
    {"text not terminated",
     [](std::vector<uint8_t>* b) { std::memset(b->data() + kFirst + 64, 'a', kTextBytes); },
     "text"},
    {"too many examples",
     [](std::vector<uint8_t>* b) { putU32(b, kFirst + 128, kMaxExamples + 1); }, "example count"},
    // The last template's words left out too, so that nothing follows its examples.
    {"example count above what follows",
     [](std::vector<uint8_t>* b) {
         // With the words left in, the word count 2 would be read as the third example's frame
         // count and the words as its features. Cut off, the data ends where that frame count
         // should be.
         putU32(b, kSecond + 128, 3);
         b->resize(b->size() - kWordsBytes);
     },
     "truncated"},
    {"no frames", [](std::vector<uint8_t>* b) { putU32(b, kFirstExample, 0); }, "frame count"},
    {"too many frames",
     [](std::vector<uint8_t>* b) { putU32(b, kFirstExample, kMaxTemplateFrames + 1); },
     "frame count"},
    {"frame count past the end", [](std::vector<uint8_t>* b) { putU32(b, kFirstExample, 400); },
     "truncated"},
    {"huge frame count", [](std::vector<uint8_t>* b) { putU32(b, kFirstExample, 0xffffffffu); },
     "frame count"},
    {"feature not a number",
     [](std::vector<uint8_t>* b) { putU32(b, kFirstExample + 4, 0x7fc00000u); }, "finite"},
    {"trailing byte", [](std::vector<uint8_t>* b) { b->push_back(0); }, "trailing"},
    {"too many words", [](std::vector<uint8_t>* b) { putU32(b, kFirstWords, kMaxWords + 1); },
     "word count"},
    {"word count above what follows", [](std::vector<uint8_t>* b) { putU32(b, kSecondWords, 3); },
     "truncated"},
    {"word count below what follows", [](std::vector<uint8_t>* b) { putU32(b, kSecondWords, 1); },
     "trailing"},
    {"word not terminated",
     [](std::vector<uint8_t>* b) { std::memset(b->data() + kFirstWord, 'a', kWordBytes); },
     "word not terminated"},
    {"empty word", [](std::vector<uint8_t>* b) { (*b)[kFirstWord] = 0; }, "not a word"},
    {"a phrase of no examples and no words",
     [](std::vector<uint8_t>* b) {
         // The second template's examples and words taken out: only their counts, both 0.
         putU32(b, kSecond + 128, 0);
         b->erase(b->begin() + static_cast<long>(kSecond + kTemplateHeaderBytes), b->end());
         b->insert(b->end(), 4, 0);
     },
     "neither examples nor words"},
    {"upper-case word", [](std::vector<uint8_t>* b) { (*b)[kFirstWord] = 'H'; }, "not a word"},
    {"pronunciation not terminated",
     [](std::vector<uint8_t>* b) {
         // The letter is one a pronunciation may hold, so the missing terminator is the one thing
         // wrong with the field.
         std::memset(b->data() + kFirstWord + kWordBytes, 'A', kPhonesBytes);
     },
     "pronunciation not terminated"},
    {"lower-case phone", [](std::vector<uint8_t>* b) { (*b)[kFirstWord + kWordBytes] = 'h'; },
     "not a pronunciation"},
    {"empty pronunciation", [](std::vector<uint8_t>* b) { (*b)[kFirstWord + kWordBytes] = 0; },
     "not a pronunciation"},
};

class ModelFormatCorruptionTest : public ::testing::TestWithParam<Corruption> {};

TEST_P(ModelFormatCorruptionTest, IsRefusedWithItsReason) {
    std::vector<uint8_t> bytes = encodeModel(twoPhraseModel());
    GetParam().apply(&bytes);
    ReferenceModel decoded;
    std::string error;
    EXPECT_FALSE(decodeModel(bytes.data(), bytes.size(), &decoded, &error));
    // The message is searched, not compared whole, so its other words may change. Checking the
    // reason matters: it shows that the intended check refused the bytes, not another one.
    EXPECT_NE(error.find(GetParam().expectedError), std::string::npos) << error;
}

// GoogleTest takes only letters, digits and underscores in a parameter's name, so other characters
// become underscores: "confidence above 100" gives confidence_above_100. Two names that differ
// just in punctuation would clash. The cast is there because isalnum is undefined for a negative
// char.
std::string caseName(const ::testing::TestParamInfo<Corruption>& param) {
    std::string name = param.param.name;
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, ModelFormatCorruptionTest, ::testing::ValuesIn(kCorruptions),
                         caseName);

// Models enrolled before pronunciations were kept: examples only, and at least one of them.
TEST(ModelFormatTest, Version2ModelsAreRead) {
    ReferenceModel model = twoPhraseModel();
    std::vector<uint8_t> bytes = encodeExamplesModel(model);
    ASSERT_EQ(bytes[4], kExamplesModelVersion);
    ReferenceModel decoded;
    std::string error;
    ASSERT_TRUE(decodeModel(bytes.data(), bytes.size(), &decoded, &error)) << error;
    ASSERT_EQ(decoded.templates.size(), 2u);
    EXPECT_TRUE(decoded.templates[0].words.empty());
    EXPECT_EQ(decoded.templates[1].examples[1].values, model.templates[1].examples[1].values);
    for (size_t size = 0; size < bytes.size(); ++size) {
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(size));
        EXPECT_FALSE(decodeModel(cut.data(), cut.size(), &decoded, &error)) << "size " << size;
    }
    // An example count of 0 is fine in version 3 when words follow, but here there are no words to
    // fall back on. bytes is still whole, as the loop cut copies.
    putU32(&bytes, kFirst + 128, 0);
    EXPECT_FALSE(decodeModel(bytes.data(), bytes.size(), &decoded, &error));
    EXPECT_NE(error.find("example count"), std::string::npos) << error;
}

// Models enrolled before examples and normalised features existed: one example of legacy
// features a template.
TEST(ModelFormatTest, Version1ModelsAreRead) {
    ReferenceModel model = twoPhraseModel();
    for (PhraseTemplate& t : model.templates) {
        // This version has one example a template, so the two of twoPhraseModel are replaced. Both
        // templates get the same one, which is why the decoded examples are compared with the
        // first template's below.
        t.featureKind = FeatureKind::kLegacy;
        t.examples = {makeExample(3, kLegacyFeatureDims, 1.0f)};
    }
    std::vector<uint8_t> bytes = encodeLegacyModel(model);
    // No frame count stands before the features, unlike later versions, and no word count after
    // them: the template header's own count gives the 3 frames.
    ASSERT_EQ(bytes.size(),
              kModelHeaderBytes + 2 * (kTemplateHeaderBytes + 3 * kLegacyFeatureDims * 4));
    ReferenceModel decoded;
    std::string error;
    ASSERT_TRUE(decodeModel(bytes.data(), bytes.size(), &decoded, &error)) << error;
    EXPECT_EQ(decoded.version, kLegacyModelVersion);
    ASSERT_EQ(decoded.templates.size(), 2u);
    for (const PhraseTemplate& t : decoded.templates) {
        EXPECT_EQ(t.featureKind, FeatureKind::kLegacy);
        ASSERT_EQ(t.examples.size(), 1u);
        EXPECT_EQ(t.examples[0].dims, kLegacyFeatureDims);
        EXPECT_EQ(t.examples[0].values, model.templates[0].examples[0].values);
    }
    EXPECT_EQ(decoded.templates[1].text, "phrase 4");
    // Every cut of a version 1 model is refused as well.
    for (size_t size = 0; size < bytes.size(); ++size) {
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(size));
        EXPECT_FALSE(decodeModel(cut.data(), cut.size(), &decoded, &error)) << "size " << size;
    }
}

TEST(ModelFormatTest, NullDataWithNoBytesIsRefused) {
    ReferenceModel decoded;
    std::string error;
    EXPECT_FALSE(decodeModel(nullptr, 0, &decoded, &error));
}

}  // namespace
}  // namespace reference
}  // namespace earshot
