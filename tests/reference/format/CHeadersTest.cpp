// The installed C headers of the model file and the event data against the device's own writer
// and reader: the same constants, every field read back where the writer put it, and the same
// bytes refused.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "modules/reference/features/Features.h"
#include "modules/reference/format/EventData.h"
#include "modules/reference/format/ModelFormat.h"
#include "tests/reference/format/CFormatReader.h"
#include "tests/reference/format/ConstantExample.h"

namespace earshot {
namespace reference {
namespace {

// Compared at compile time, so a constant changed on one side alone stops the build before a test
// can run.
static_assert(EARSHOT_REFERENCE_MODEL_VERSION == kModelVersion, "current model version");
static_assert(EARSHOT_REFERENCE_MODEL_VERSION_1 == kLegacyModelVersion, "version 1");
static_assert(EARSHOT_REFERENCE_MODEL_VERSION_2 == kExamplesModelVersion, "version 2");
static_assert(EARSHOT_REFERENCE_MODEL_MAX_WORDS == kMaxWords, "words");
static_assert(EARSHOT_REFERENCE_MODEL_WORD_BYTES == kWordBytes, "word field");
static_assert(EARSHOT_REFERENCE_MODEL_PHONES_BYTES == kPhonesBytes, "pronunciation field");
static_assert(EARSHOT_REFERENCE_MODEL_HEADER_BYTES == kModelHeaderBytes, "header size");
// The device counts a template's example (or frame) count in its header.
static_assert(EARSHOT_REFERENCE_TEMPLATE_SHARED_BYTES + 4 == kTemplateHeaderBytes,
              "template header size");
static_assert(EARSHOT_REFERENCE_TEMPLATE_COUNT_OFFSET == EARSHOT_REFERENCE_TEMPLATE_SHARED_BYTES,
              "count after the shared part");
static_assert(EARSHOT_REFERENCE_MODEL_LOCALE_BYTES == kLocaleBytes, "locale field");
static_assert(EARSHOT_REFERENCE_MODEL_TEXT_BYTES == kTextBytes, "text field");
// RefusesWhatTheDeviceRefuses leans on this: the text is 64 bytes from byte 64 of the template, so
// the count after it is at byte 128 and what follows the header starts at 132.
static_assert(EARSHOT_REFERENCE_TEMPLATE_TEXT_OFFSET + EARSHOT_REFERENCE_MODEL_TEXT_BYTES ==
                  EARSHOT_REFERENCE_TEMPLATE_SHARED_BYTES,
              "text ends the shared part");
static_assert(EARSHOT_REFERENCE_MODEL_MAX_USERS == kMaxUsers, "users");
static_assert(EARSHOT_REFERENCE_MODEL_MAX_TEMPLATES == kMaxTemplates, "templates");
static_assert(EARSHOT_REFERENCE_MODEL_MAX_EXAMPLES == kMaxExamples, "examples");
static_assert(EARSHOT_REFERENCE_MODEL_MAX_FRAMES == kMaxTemplateFrames, "frames");
static_assert(EARSHOT_REFERENCE_MODEL_MAX_LEVEL == kMaxConfidence, "levels");
// Versions 1 and 2 hold different features but the same number of values a frame, so one C
// constant serves both. If either count moved, the C header would need a second constant.
static_assert(EARSHOT_REFERENCE_MODEL_FEATURE_VALUES == kFeatureDims, "version 2 features");
static_assert(EARSHOT_REFERENCE_MODEL_FEATURE_VALUES == kLegacyFeatureDims, "version 1 features");
static_assert(EARSHOT_REFERENCE_MODEL_FRAME_MS == kFrameMs, "frame length");
static_assert(EARSHOT_REFERENCE_EVENT_DATA_VERSION == kEventDataVersion, "event data version");
static_assert(EARSHOT_REFERENCE_EVENT_DATA_V1_BYTES == kEventDataBytes, "event data size");

// Templates whose every field differs from the other's, with examples of the frame counts
// given.
ReferenceModel twoPhrases(FeatureKind kind, const std::vector<size_t>& frames) {
    const size_t dims = featureDims(kind);
    ReferenceModel model;
    for (uint32_t i = 0; i < 2; ++i) {
        PhraseTemplate t;
        // Ids 7 and 37, modes 1 and 2, levels 40 and 41: a reader that took a field from its
        // neighbour, or from the other template, would return a different value.
        t.phraseId = 7 + i * 30;
        t.recognitionModes = 1 + i;
        t.defaultConfidence = 40 + i;
        // None and three users, so the count is checked both at zero and part way through the
        // field.
        t.users = i == 0 ? std::vector<uint32_t>{} : std::vector<uint32_t>{3, 4, 5};
        t.locale = i == 0 ? "en-US" : "fr";
        t.text = "phrase number " + std::to_string(i);
        t.featureKind = kind;
        // Both get the same number of examples, but the second's are a frame longer: {3, 5, 2}
        // gives 3, 5, 2 and then 4, 6, 3.
        for (size_t f : frames) t.examples.push_back(testing::constantExample(f + i, dims));
        // The first phrase has no words, which is valid only while it has an example; a caller
        // that passes no frames must add words to it.
        if (i == 1) t.words = {{"phrase", "F R EY Z"}, {"number", "N AH M B ER"}};
        model.templates.push_back(t);
    }
    return model;
}

// A failed ASSERT returns from this helper and not from the test that called it. The ASSERTs on
// counts stand before the loops because they keep the indexes within what was read.
void expectSameTemplates(const ReferenceModel& model, const c_model& read) {
    ASSERT_EQ(read.header.template_count, model.templates.size());
    for (size_t i = 0; i < model.templates.size(); ++i) {
        const PhraseTemplate& t = model.templates[i];
        const earshot_reference_template& c = read.templates[i];
        SCOPED_TRACE("template " + std::to_string(i));
        EXPECT_EQ(c.phrase_id, t.phraseId);
        EXPECT_EQ(c.recognition_modes, t.recognitionModes);
        EXPECT_EQ(c.default_level, t.defaultConfidence);
        EXPECT_EQ(std::vector<uint32_t>(c.users, c.users + c.user_count), t.users);
        EXPECT_EQ(std::string(c.locale), t.locale);
        EXPECT_EQ(std::string(c.text), t.text);
        ASSERT_EQ(c.example_count, t.examples.size());
        for (size_t e = 0; e < t.examples.size(); ++e) {
            EXPECT_EQ(c.example_frames[e], t.examples[e].frames());
        }
        ASSERT_EQ(c.word_count, t.words.size());
        for (size_t w = 0; w < t.words.size(); ++w) {
            EXPECT_EQ(std::string(c.words[w]), t.words[w].word);
            EXPECT_EQ(std::string(c.pronunciations[w]), t.words[w].phones);
        }
    }
}

// Each version the device reads, as its writer wrote it, read field for field by a C client.
TEST(CHeadersTest, ReadsEveryFieldOfAModelWhereTheWriterPutIt) {
    using Encoder = std::vector<uint8_t> (*)(const ReferenceModel&);
    struct Case {
        const char* name;
        ReferenceModel model;
        Encoder encode;
        uint32_t version;
    };
    ReferenceModel textOnly = twoPhrases(FeatureKind::kNormalised, {});
    // With no frames given, neither phrase has examples. The second has its words already; the
    // first needs one here or the model would be refused.
    textOnly.templates[0].words = {{"hello", "HH AH L OW"}};
    ReferenceModel generic = twoPhrases(FeatureKind::kNormalised, {6});
    generic.kind = ModelKind::kGeneric;
    // A generic model holds exactly one template, so the second is dropped.
    generic.templates.resize(1);
    // Versions 1 and 2 store no words. The expected model must lose them too, or a word_count of 0
    // would be compared with 2. The parameter is a copy, so the caller's model keeps its words.
    auto withoutWords = [](ReferenceModel model) {
        for (PhraseTemplate& t : model.templates) t.words.clear();
        return model;
    };
    const Case cases[] = {
        {"version 3", twoPhrases(FeatureKind::kNormalised, {3, 5, 2}), encodeModel,
         EARSHOT_REFERENCE_MODEL_VERSION_3},
        {"version 3, a phrase of words alone", textOnly, encodeModel,
         EARSHOT_REFERENCE_MODEL_VERSION_3},
        {"version 3, generic", generic, encodeModel, EARSHOT_REFERENCE_MODEL_VERSION_3},
        {"version 2", withoutWords(twoPhrases(FeatureKind::kNormalised, {3, 2})),
         encodeExamplesModel, EARSHOT_REFERENCE_MODEL_VERSION_2},
        {"version 1", withoutWords(twoPhrases(FeatureKind::kLegacy, {4})), encodeLegacyModel,
         EARSHOT_REFERENCE_MODEL_VERSION_1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = c.encode(c.model);
        c_model read{};
        const char* error = c_read_model(bytes.data(), bytes.size(), &read);
        ASSERT_EQ(error, nullptr) << error;
        EXPECT_EQ(read.header.version, c.version);
        EXPECT_EQ(read.header.kind, static_cast<uint32_t>(c.model.kind));
        EXPECT_EQ(read.header.feature_values, EARSHOT_REFERENCE_MODEL_FEATURE_VALUES);
        expectSameTemplates(c.model, read);
    }
}

bool deviceReads(const std::vector<uint8_t>& bytes) {
    ReferenceModel decoded;
    std::string error;
    return decodeModel(bytes.data(), bytes.size(), &decoded, &error);
}

// Every cut and every damage the table names is refused by both readers, and the whole model by
// neither.
TEST(CHeadersTest, RefusesWhatTheDeviceRefuses) {
    const std::vector<uint8_t> whole = encodeModel(twoPhrases(FeatureKind::kNormalised, {2, 3}));
    // Writes v over 4 bytes, lowest byte first, without changing the size: put(b, 4, 4) leaves 04
    // 00 00 00 at bytes 4 to 7.
    auto put = [](std::vector<uint8_t>* b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    const size_t first = kModelHeaderBytes;
    // After the first template's two examples, of 2 and 3 frames.
    const size_t kFirstWordCount =
        first + kTemplateHeaderBytes + (4 + 2 * kFeatureDims * 4) + (4 + 3 * kFeatureDims * 4);
    // Offsets from first are into the first template: level at 8, user count at 12, locale at 56,
    // text at 64, example count at 128, first frame count at 132. An example count of 0 is not
    // wrong in itself in version 3; here the frame count 2 is then read as the word count, and the
    // 0.5 features as the text of two words. A template count of 3 runs out of bytes, and a count
    // of 1 leaves the second template as trailing bytes.
    const std::vector<std::pair<std::string, std::function<void(std::vector<uint8_t>*)>>> damages =
        {
            {"magic", [](std::vector<uint8_t>* b) { (*b)[0] = 'X'; }},
            {"version 4", [&](std::vector<uint8_t>* b) { put(b, 4, 4); }},
            {"feature values", [&](std::vector<uint8_t>* b) { put(b, 8, 13); }},
            {"kind 2", [&](std::vector<uint8_t>* b) { put(b, 12, 2); }},
            {"no templates", [&](std::vector<uint8_t>* b) { put(b, 16, 0); }},
            {"more templates than written", [&](std::vector<uint8_t>* b) { put(b, 16, 3); }},
            {"one template of two", [&](std::vector<uint8_t>* b) { put(b, 16, 1); }},
            {"level 101", [&](std::vector<uint8_t>* b) { put(b, first + 8, 101); }},
            {"11 users", [&](std::vector<uint8_t>* b) { put(b, first + 12, 11); }},
            {"locale unterminated",
             [&](std::vector<uint8_t>* b) { std::memset(b->data() + first + 56, 'x', 8); }},
            {"text unterminated",
             [&](std::vector<uint8_t>* b) { std::memset(b->data() + first + 64, 'x', 64); }},
            {"no examples", [&](std::vector<uint8_t>* b) { put(b, first + 128, 0); }},
            {"17 examples", [&](std::vector<uint8_t>* b) { put(b, first + 128, 17); }},
            {"no frames", [&](std::vector<uint8_t>* b) { put(b, first + 132, 0); }},
            {"501 frames", [&](std::vector<uint8_t>* b) { put(b, first + 132, 501); }},
            {"17 words", [&](std::vector<uint8_t>* b) { put(b, kFirstWordCount, 17); }},
            {"a trailing byte", [](std::vector<uint8_t>* b) { b->push_back(0); }},
        };
    c_model read{};
    // The undamaged model must pass both readers first, or the refusals below would prove nothing
    // about the damage.
    ASSERT_TRUE(deviceReads(whole));
    ASSERT_EQ(c_read_model(whole.data(), whole.size(), &read), nullptr);
    for (const auto& [name, damage] : damages) {
        std::vector<uint8_t> bytes = whole;
        damage(&bytes);
        EXPECT_FALSE(deviceReads(bytes)) << name;
        EXPECT_NE(c_read_model(bytes.data(), bytes.size(), &read), nullptr) << name;
    }
    // From nothing to one byte short of the whole. These cuts go to the C reader;
    // ModelFormatTest.cpp makes cuts of the same kind for the device's decoder.
    for (size_t size = 0; size < whole.size(); ++size) {
        EXPECT_NE(c_read_model(whole.data(), size, &read), nullptr) << "cut to " << size;
    }
}

TEST(CHeadersTest, ReadsEventDataWhereTheDeviceWroteIt) {
    EventData data;
    // Both times need more than one byte (2416 is 0x0970, 3143 is 0x0C47), so a swapped byte order
    // or a swapped field would show.
    data.startMs = 2416;
    data.endMs = 3143;
    data.confidence = 77;
    auto bytes = encodeEventData(data);
    earshot_reference_event_data read{};
    // The reader answers 1 for data it accepts and 0 for data it refuses, unlike c_read_model,
    // where NULL means success.
    ASSERT_EQ(c_read_event_data(bytes.data(), bytes.size(), &read), 1);
    EXPECT_EQ(read.version, data.version);
    EXPECT_EQ(read.start_ms, data.startMs);
    EXPECT_EQ(read.end_ms, data.endMs);
    EXPECT_EQ(read.confidence, data.confidence);
}

TEST(CHeadersTest, RefusesEventDataTheDeviceRefuses) {
    const auto whole = encodeEventData(EventData{});
    std::vector<uint8_t> longer(whole.begin(), whole.end());
    longer.push_back(0);
    std::vector<uint8_t> version2(whole.begin(), whole.end());
    // The version comes first, lowest byte first, so this byte alone turns it into version 2.
    version2[0] = 2;
    const std::vector<std::vector<uint8_t>> refused = {
        {}, std::vector<uint8_t>(whole.begin(), whole.end() - 1), longer, version2};
    for (const std::vector<uint8_t>& bytes : refused) {
        EventData device;
        earshot_reference_event_data read{};
        EXPECT_FALSE(decodeEventData(bytes.data(), bytes.size(), &device)) << bytes.size();
        EXPECT_EQ(c_read_event_data(bytes.data(), bytes.size(), &read), 0) << bytes.size();
    }
    earshot_reference_event_data read{};
    // Null with a size of 0 is tried apart from the empty vector above, whose data() may or may
    // not be null.
    EXPECT_EQ(c_read_event_data(nullptr, 0, &read), 0);
}

}  // namespace
}  // namespace reference
}  // namespace earshot
