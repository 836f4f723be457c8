// `earshot model show`: a model's every field as the device's reader reads it, in text and
// JSON, for the versions that exist; and a clear refusal of what is not a model.
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "JsonLines.h"
#include "ScratchFolder.h"
#include "ToolProcess.h"
#include "modules/reference/format/ModelFormat.h"
#include "tests/reference/format/ConstantExample.h"

namespace {

using nlohmann::json;

using earshot::reference::FeatureKind;
using earshot::reference::kFeatureDims;
using earshot::reference::kLegacyFeatureDims;
using earshot::reference::PhraseTemplate;
using earshot::reference::ReferenceModel;
using earshot::testing::constantExample;
using earshot::testing::dataFile;
using earshot::testing::runToolInShell;
using earshot::testing::ScratchFolder;
using earshot::testing::ToolRun;

// Two phrases, the second with users and examples of 120 and 75 frames.
ReferenceModel twoPhrases() {
    ReferenceModel model;
    PhraseTemplate first;
    // The identifiers, 3 here and 9 below, differ from the phrases' positions 0 and 1, so output
    // that showed a position in place of an identifier would fail the tests.
    first.phraseId = 3;
    first.recognitionModes = 1;
    first.defaultConfidence = 55;
    first.locale = "en-US";
    first.text = "hey earshot";
    // A frame counts as 10 ms: these 81 frames are expected as 0.81 s in the text and 810 ms in
    // the JSON.
    first.examples = {constantExample(81, kFeatureDims)};
    first.words = {{"hey", "HH EY"}, {"earshot", "IH R SH AA T"}};
    // Copying the first phrase carries over every field not set again below. The words must
    // therefore be cleared, or "bonjour" would be shown with the words of "hey earshot".
    PhraseTemplate second = first;
    second.words.clear();
    second.phraseId = 9;
    second.recognitionModes = 3;
    second.defaultConfidence = 70;
    second.users = {21, 22};
    second.locale = "fr";
    second.text = "bonjour";
    second.examples = {constantExample(120, kFeatureDims), constantExample(75, kFeatureDims)};
    // The order matters: the tests that need a single phrase cut this list to its first entry, and
    // the damaged model relies on the wordless phrase coming last.
    model.templates = {first, second};
    return model;
}

// Writes an encoded model into the scratch folder and returns its path. The string is built from
// the byte range, so zero bytes are kept. A failed write is recorded with EXPECT_TRUE, since
// ASSERT_TRUE cannot be used in a function that returns a value; the path is returned even then.
std::string writeModel(const ScratchFolder& dir, const std::string& name,
                       const std::vector<uint8_t>& bytes) {
    EXPECT_TRUE(dir.write(name, std::string(bytes.begin(), bytes.end())));
    return dir.file(name);
}

TEST(ModelCommandTest, ShowsEveryPhraseWithItsExamples) {
    ScratchFolder dir;
    const std::string file =
        writeModel(dir, "two.model", earshot::reference::encodeModel(twoPhrases()));
    ToolRun run = runToolInShell("model show " + file);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The whole output is compared, so a changed label, column or line order fails here.
    // Recognition modes have no line in the text form; their values 1 and 3 are checked in the
    // JSON test.
    EXPECT_EQ(run.out, "file:            " + file +
                           "\n"
                           "format version:  3\n"
                           "kind:            key phrase\n"
                           "phrase 3:        \"hey earshot\"\n"
                           "  locale:        en-US\n"
                           "  users:         none\n"
                           "  default level: 55\n"
                           "  examples:      1 (0.81 s)\n"
                           "  words:         hey (HH EY), earshot (IH R SH AA T)\n"
                           "phrase 9:        \"bonjour\"\n"
                           "  locale:        fr\n"
                           "  users:         21 22\n"
                           "  default level: 70\n"
                           "  examples:      2 (1.20 s, 0.75 s)\n"
                           "  words:         none\n");
    EXPECT_EQ(run.err, "");
}

TEST(ModelCommandTest, JsonHoldsTheSameFields) {
    ScratchFolder dir;
    const std::string file =
        writeModel(dir, "two.model", earshot::reference::encodeModel(twoPhrases()));
    ToolRun run = runToolInShell("model show --json " + file);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Parsed values are compared: the order of keys is free, but a missing or extra field fails,
    // as does a changed order of phrases, users, examples or words. Empty lists are written as
    // json::array(), because an empty pair of braces would not make an array.
    json expected = {
        {"file", file},
        {"format_version", 3},
        {"kind", "keyphrase"},
        {"phrases",
         {{{"id", 3},
           {"text", "hey earshot"},
           {"locale", "en-US"},
           {"users", json::array()},
           {"recognition_modes", 1},
           {"default_level", 55},
           {"examples", {{{"frames", 81}, {"duration_ms", 810}}}},
           {"words",
            {{{"word", "hey"}, {"phones", "HH EY"}},
             {{"word", "earshot"}, {"phones", "IH R SH AA T"}}}}},
          {{"id", 9},
           {"text", "bonjour"},
           {"locale", "fr"},
           {"users", {21, 22}},
           {"recognition_modes", 3},
           {"default_level", 70},
           {"examples",
            {{{"frames", 120}, {"duration_ms", 1200}}, {{"frames", 75}, {"duration_ms", 750}}}},
           {"words", json::array()}}}}};
    std::vector<json> lines = earshot::testing::jsonLines(run.out);
    // Both phrases belong to one object on one line, not to a line each.
    ASSERT_EQ(lines.size(), 1u) << run.out;
    EXPECT_EQ(lines[0], expected);
}

TEST(ModelCommandTest, ShowsAVersionOneModel) {
    ReferenceModel model = twoPhrases();
    model.templates.resize(1);
    // The feature kind and the width of the example's frames change together, since the older kind
    // has its own number of values per frame.
    model.templates[0].featureKind = FeatureKind::kLegacy;
    model.templates[0].examples = {constantExample(40, kLegacyFeatureDims)};
    ScratchFolder dir;
    const std::string file =
        writeModel(dir, "old.model", earshot::reference::encodeLegacyModel(model));
    ToolRun run = runToolInShell("model show --json " + file);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    json shown = json::parse(run.out);
    EXPECT_EQ(shown["format_version"], 1);
    // The whole list is compared, so exactly one example must come back. A frame lasts 10 ms in
    // this version too: 40 frames make 400 ms.
    EXPECT_EQ(shown["phrases"][0]["examples"], json::parse(R"([{"frames":40,"duration_ms":400}])"));
}

// A phrase enrolled from its text alone has words and no examples.
TEST(ModelCommandTest, ShowsAPhraseHeardByItsWordsAlone) {
    ReferenceModel model = twoPhrases();
    model.templates.resize(1);
    // Only the examples go; the words stay, and they are what the phrase is left with.
    model.templates[0].examples.clear();
    ScratchFolder dir;
    const std::string file = writeModel(dir, "text.model", earshot::reference::encodeModel(model));
    ToolRun run = runToolInShell("model show " + file);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Both lines are sought as one string, so the words must directly follow the empty examples
    // line.
    EXPECT_NE(run.out.find("  examples:      none\n"
                           "  words:         hey (HH EY), earshot (IH R SH AA T)\n"),
              std::string::npos)
        << run.out;
}

// A model `earshot enroll` wrote: a generic one shows its sound.
TEST(ModelCommandTest, ShowsAnEnrolledGenericModel) {
    ScratchFolder dir;
    const std::string file = dir.file("sound.model");
    // No --phrase is given, which is what makes the enrolled model generic. No level is given
    // either, yet 55 is expected below.
    ToolRun enroll =
        runToolInShell("enroll -o " + file + " " + dataFile("enroll/hey-earshot-1.wav"));
    ASSERT_EQ(enroll.exitCode, 0) << enroll.err;
    ToolRun run = runToolInShell("model show " + file);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The match stops at the opening bracket, because the duration depends on the recording and is
    // not fixed here.
    EXPECT_NE(run.out.find("kind:            generic\nsound:\n  default level: 55\n"
                           "  examples:      1 ("),
              std::string::npos)
        << run.out;
}

struct RefusalCase {
    const char* name;
    std::string args;  // FILE stands for a scratch file holding bytes.
    std::string bytes;
    // 1 when the file is refused or cannot be opened, 2 when the command line is incomplete.
    int exitCode;
    std::string err;  // FILE replaced as in args.
};

// GoogleTest finds this overload through the argument's namespace and prints the row's name in
// place of the struct's raw bytes.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class ModelCommandRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(ModelCommandRefusalTest, SaysWhatIsWrong) {
    const RefusalCase& c = GetParam();
    ScratchFolder dir;
    // The file is written for every row, even those that name none. The row with FILE.none appends
    // to this file's path and so asks for one that was not created.
    ASSERT_TRUE(dir.write("input", c.bytes));
    // Puts the scratch path in place of each FILE, in the arguments and in the expected message
    // alike, as the path is known only once the test runs. The search resumes at the start of the
    // inserted path, which must therefore not contain FILE itself.
    auto expand = [&](std::string text) {
        for (size_t at = text.find("FILE"); at != std::string::npos; at = text.find("FILE", at)) {
            text.replace(at, 4, dir.file("input"));
        }
        return text;
    };
    ToolRun run = runToolInShell(expand(c.args));
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.err, expand(c.err));
    // A refusal goes to standard error alone.
    EXPECT_EQ(run.out, "");
}

// Drops the encoded model's last byte. The second phrase has no words, so its word count is the
// last thing in the file and is cut short: hence "template 1", counted from zero, and "truncated
// word count". Giving that phrase words or adding another after it would change the expected
// message.
std::string truncatedModel() {
    std::vector<uint8_t> bytes = earshot::reference::encodeModel(twoPhrases());
    return std::string(bytes.begin(), bytes.end() - 1);
}

// The row names become part of the test names, so each must be unique and made of letters, digits
// or underscores. The arguments, truncatedModel() included, are evaluated before any test body
// runs.
INSTANTIATE_TEST_SUITE_P(
    Cases, ModelCommandRefusalTest,
    ::testing::Values(
        RefusalCase{"NotAModel", "model show FILE", "{\"phrase\": 1}", 1,
                    "earshot model: FILE: not a reference model\n"},
        RefusalCase{"Damaged", "model show FILE", truncatedModel(), 1,
                    "earshot model: FILE: damaged reference model: template 1: truncated word "
                    "count\n"},
        RefusalCase{"Missing", "model show FILE.none", "", 1,
                    "earshot model: cannot open model file FILE.none: No such file or "
                    "directory\n"},
        RefusalCase{"NoSubcommand", "model", "", 2,
                    "earshot model: a subcommand is required\nRun with --help for more "
                    "information.\n"},
        RefusalCase{"NoFile", "model show", "", 2,
                    "earshot model: file is required\nRun with --help for more "
                    "information.\n"}),
    [](const ::testing::TestParamInfo<RefusalCase>& row) { return std::string(row.param.name); });

}  // namespace
