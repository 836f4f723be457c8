// Runs the built `earshot check-module` against the reference device and against small modules
// that each break one rule, and reads its text, JSON and JUnit reports back.

#include <hardware/sound_trigger.h>

#include <tinyxml2.h>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ScratchFolder.h"
#include "ToolProcess.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kSanitizerScale = 4;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr int kSanitizerScale = 4;
#else
constexpr int kSanitizerScale = 1;
#endif
#else
constexpr int kSanitizerScale = 1;
#endif

// The call timeout only ends a hang: far above what any call of a working device takes, even on
// a busy machine. A module that never answers is given up on after the shorter one, still far
// above what the test modules' calls take (they are not built with sanitizers).
const std::string kHangGuardMs = std::to_string(60000 * kSanitizerScale);
const std::string kNeverAnswersMs = std::to_string(5000 * kSanitizerScale);
// One second of timed checks keeps every run short.
const std::string kQuickArgs = " --seconds 1 --timeout-ms " + kHangGuardMs;
const std::string kNeverAnswersArgs = " --seconds 1 --timeout-ms " + kNeverAnswersMs;

const std::vector<std::string> kCheckNames = {"module.record",
                                              "device.open",
                                              "properties",
                                              "load.generic",
                                              "load.keyphrase",
                                              "blocks.lent",
                                              "callbacks.window",
                                              "recognition.control",
                                              "recognition.phrases",
                                              "concurrency",
                                              "close",
                                              "leaks",
                                              "state.query",
                                              "parameters",
                                              "properties.extended",
                                              "start.extended"};

// The checks of what device API 1.2 and 1.3 add, and the device version each needs.
const std::map<std::string, uint32_t> kLaterApiChecks = {
    {"state.query", SOUND_TRIGGER_DEVICE_API_VERSION_1_2},
    {"parameters", SOUND_TRIGGER_DEVICE_API_VERSION_1_3},
    {"properties.extended", SOUND_TRIGGER_DEVICE_API_VERSION_1_3},
    {"start.extended", SOUND_TRIGGER_DEVICE_API_VERSION_1_3},
};

// The device version of each test module below 1.3; the rest are 1.3 (or claim a later one).
const std::map<std::string, uint32_t> kOlderModules = {
    {"no_stop_all", SOUND_TRIGGER_DEVICE_API_VERSION_1_1},
    {"stop_all_at_0100", SOUND_TRIGGER_DEVICE_API_VERSION_1_0},
    {"version_0102", SOUND_TRIGGER_DEVICE_API_VERSION_1_2},
};

// True when check needs a later device version than module has: it is then a SKIP.
bool skippedFor(const std::string& module, const std::string& check) {
    auto older = kOlderModules.find(module);
    auto later = kLaterApiChecks.find(check);
    return older != kOlderModules.end() && later != kLaterApiChecks.end() &&
           older->second < later->second;
}

using earshot::testing::readFile;
using earshot::testing::runToolInShell;
using earshot::testing::ScratchFolder;
using earshot::testing::ToolRun;

std::string moduleDir(const std::string& name) {
    return name == "reference" ? EARSHOT_REFERENCE_MODULE_DIR
                               : std::string(EARSHOT_CHECK_MODULE_ROOT) + "/" + name;
}

std::string checkModule(const std::string& module, const std::string& args = "",
                        const std::string& budget = kQuickArgs) {
    return "check-module --module-path " + moduleDir(module) + budget + " " + args;
}

struct Verdicts {
    std::map<std::string, std::string> verdict;
    std::map<std::string, std::string> message;
    json summary;
};

// Reads the --json report: one object a check, then the summary.
Verdicts readJson(const std::string& text) {
    Verdicts verdicts;
    std::stringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        json object = json::parse(line);
        if (object["kind"] == "summary") {
            verdicts.summary = object;
            continue;
        }
        EXPECT_EQ(object["kind"], "check") << line;
        verdicts.verdict[object["name"]] = object["verdict"];
        verdicts.message[object["name"]] = object["message"];
    }
    return verdicts;
}

// What the JUnit report says of each check: PASS, FAIL (a failure), SKIP (skipped) or WARN (a
// pass whose output starts with "WARN: "); *outputs gets each PASS's output.
std::map<std::string, std::string> readJunit(const std::string& path, int* failures,
                                             std::map<std::string, std::string>* outputs) {
    std::map<std::string, std::string> verdicts;
    tinyxml2::XMLDocument document;
    EXPECT_EQ(document.LoadFile(path.c_str()), tinyxml2::XML_SUCCESS) << path;
    const tinyxml2::XMLElement* suite =
        document.FirstChildElement("testsuites")->FirstChildElement("testsuite");
    EXPECT_NE(suite, nullptr);
    if (suite == nullptr) return verdicts;
    *failures = suite->IntAttribute("failures", -1);
    for (const tinyxml2::XMLElement* c = suite->FirstChildElement("testcase"); c != nullptr;
         c = c->NextSiblingElement("testcase")) {
        std::string verdict = "PASS";
        if (c->FirstChildElement("failure") != nullptr) verdict = "FAIL";
        if (c->FirstChildElement("skipped") != nullptr) verdict = "SKIP";
        const tinyxml2::XMLElement* out = c->FirstChildElement("system-out");
        if (out != nullptr && std::strncmp(out->GetText(), "WARN: ", 6) == 0) verdict = "WARN";
        if (verdict == "PASS" && out != nullptr) (*outputs)[c->Attribute("name")] = out->GetText();
        verdicts[c->Attribute("name")] = verdict;
    }
    return verdicts;
}

// A module that breaks one rule (or, for a WARN, does what is legal but likely wrong), the one
// check that must say so, and what its message names. The checks in skips (comma-separated, or
// "*" for all but its own) must SKIP, for a module that takes only some kinds of model or none;
// every other check must PASS. A module that never answers a call is given up on sooner.
struct BrokenModule {
    const char* module;
    const char* check;
    const char* verdict;
    const char* names;
    const char* skips = "";
    bool neverAnswers = false;
};

constexpr char kKeyPhraseChecks[] = "load.keyphrase,recognition.phrases";
constexpr char kEveryModelCheck[] =
    "load.generic,load.keyphrase,blocks.lent,callbacks.window,recognition.control,"
    "recognition.phrases,concurrency,leaks,state.query,parameters,start.extended";

// The verdict name expects of a check.
std::string expectedVerdict(const BrokenModule& broken, const std::string& name) {
    if (broken.check != nullptr && name == broken.check) return broken.verdict;
    const std::string skips = broken.skips;
    if (skips == "*") return "SKIP";
    if (("," + skips + ",").find("," + name + ",") != std::string::npos) return "SKIP";
    if (skippedFor(broken.module, name)) return "SKIP";
    return "PASS";
}

int countOf(const std::string& text, const std::string& part) {
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

const BrokenModule kBrokenModules[] = {
    {"good", nullptr, nullptr, nullptr},
    {"read_after_return", "blocks.lent", "FAIL",
     "the module read the sound model block after load_sound_model returned, in "
     "start_recognition, at offset 36 (of "},
    {"callback_after_unload", "recognition.control", "FAIL",
     "a recognition callback came after unload_sound_model returned"},
    {"callback_after_close", "close", "FAIL", "a recognition callback came after close returned"},
    {"wrong_handle", "callbacks.window", "FAIL",
     "a model event carried handle 101, not the stored handle 1"},
    {"unterminated_implementor", "properties", "FAIL",
     "expected implementor terminated inside its 64 bytes"},
    {"overrun_properties", "properties", "FAIL",
     "the module wrote past the end of the properties record during get_properties"},
    {"too_many_phrases", "callbacks.window", "FAIL",
     "a phrase recognition event reported num_phrases 11 (at most 10)"},
    {"version_0104", "device.open", "FAIL", "reported version 0x0104"},
    {"no_stop_all", "device.open", "FAIL", "stop_all_recognitions present at version 0x0101"},
    {"stop_all_at_0100", "device.open", "WARN",
     "stop_all_recognitions is present at version 0x0100"},
    {"crash_in_get_properties", "properties", "FAIL", "crashed with SIGSEGV in get_properties"},
    {"hang_second_start", "recognition.control", "FAIL",
     " ms from start_recognition (a second start without a stop)", "", true},
    {"deadlock_stop_in_callback", "concurrency", "FAIL",
     " ms from stop_recognition (called from the model's own recognition callback)", "", true},
    {"thread_after_close", "close", "FAIL", "left 1 thread(s) running"},
    {"leak_on_load", "leaks", "WARN", "bytes a load and unload cycle"},
    // Key-phrase starts name the model's phrases, at one phrase and at the device's maximum (the
    // test modules report 3 phrases of 2 users).
    {"crash_on_phrase_extras", "recognition.phrases", "FAIL",
     "crashed with SIGSEGV in start_recognition (with phrase extras)"},
    {"misread_phrase_extras", "recognition.phrases", "FAIL",
     "a phrase recognition event named phrase id 55, which the model does not have (its "
     "phrases: 1)"},
    {"refuse_most_phrase_extras", "recognition.phrases", "FAIL",
     "in start_recognition: expected 0 for a start with 3 phrase extras (2 user levels "
     "each), but the module returned -22 (Invalid argument)"},
    // The loader's reason, once, in module.record's line; the other checks point at it.
    {"missing_symbol", "module.record", "FAIL", "undefined symbol: checked_missing_function", "*"},
    {"wrong_id", "module.record", "FAIL", "has id sound-trigger, not sound_trigger", "*"},
    // A module that takes one kind of model has every check run with that kind.
    {"generic_only", "load.keyphrase", "SKIP",
     "the module refused the built-in key-phrase model (load_sound_model returned -22",
     "recognition.phrases"},
    {"generic_only_callback_after_close", "close", "FAIL",
     "a recognition callback came after close returned", kKeyPhraseChecks},
    {"generic_only_callback_after_unload", "recognition.control", "FAIL",
     "a recognition callback came after unload_sound_model returned", kKeyPhraseChecks},
    {"generic_only_deadlock_stop_in_callback", "concurrency", "FAIL",
     " ms from stop_recognition (called from the model's own recognition callback)",
     kKeyPhraseChecks, true},
    {"refuse_every_model", "recognition.control", "SKIP",
     "the module refused every model: the built-in key-phrase model (load_sound_model "
     "returned -22 (Invalid argument)) and the built-in generic model (load_sound_model "
     "returned -22 (Invalid argument))",
     kEveryModelCheck},
    {"version_0102", nullptr, nullptr, nullptr},
    {"state_wrong_handle", "state.query", "FAIL",
     "a state answer carried handle 101, not the stored handle 1"},
    {"state_after_unload", "state.query", "FAIL",
     "a recognition callback came after unload_sound_model returned"},
    {"parameter_out_of_range", "parameters", "FAIL",
     "in set_parameter: expected a negative error number for -11 (outside -10 to 10), but the "
     "module returned 0"},
    {"unterminated_arch", "properties.extended", "FAIL",
     "expected supported_model_arch terminated inside its 64 bytes"},
    {"extended_start_overread", "start.extended", "FAIL",
     "the module read past the end of the extended recognition configuration record during "
     "start_recognition_extended"},
};

void PrintTo(const BrokenModule& broken, std::ostream* out) { *out << broken.module; }

class BrokenModuleTest : public ::testing::TestWithParam<BrokenModule> {};

TEST_P(BrokenModuleTest, FailsExactlyItsOwnCheckInBothReports) {
    const BrokenModule& broken = GetParam();
    ScratchFolder dir;
    const std::string junit = dir.file("report.xml");
    ToolRun run = runToolInShell(checkModule(broken.module, "--json --junit " + junit,
                                             broken.neverAnswers ? kNeverAnswersArgs : kQuickArgs));
    const bool failed = broken.verdict != nullptr && std::strcmp(broken.verdict, "FAIL") == 0;
    const bool warned = broken.verdict != nullptr && std::strcmp(broken.verdict, "WARN") == 0;
    EXPECT_EQ(run.exitCode, failed ? 1 : 0) << run.out << run.err;

    Verdicts verdicts = readJson(run.out);
    int junitFailures = -1;
    std::map<std::string, std::string> junitOutputs;
    std::map<std::string, std::string> junitVerdicts =
        readJunit(junit, &junitFailures, &junitOutputs);
    ASSERT_EQ(verdicts.verdict.size(), kCheckNames.size()) << run.out;
    int skipped = 0;
    for (const std::string& name : kCheckNames) {
        SCOPED_TRACE(name + ": " + verdicts.message[name]);
        const bool own = broken.check != nullptr && name == broken.check;
        const std::string expected = expectedVerdict(broken, name);
        EXPECT_EQ(verdicts.verdict[name], expected);
        EXPECT_EQ(junitVerdicts[name], verdicts.verdict[name]);
        if (verdicts.verdict[name] == "PASS") {
            EXPECT_EQ(junitOutputs[name], verdicts.message[name]);
        }
        if (expected == "SKIP") ++skipped;
        if (own) {
            EXPECT_NE(verdicts.message[name].find(broken.names), std::string::npos);
            if (broken.neverAnswers) {
                EXPECT_EQ(
                    verdicts.message[name].rfind("no answer in " + kNeverAnswersMs + " ms", 0), 0u);
            }
        }
        if (expected == "SKIP" && skippedFor(broken.module, name)) {
            // The reason names the device's version and the one the operation came with.
            EXPECT_EQ(verdicts.message[name].rfind("the device is version 0x010", 0), 0u);
            EXPECT_NE(verdicts.message[name].find(" comes with version 0x010"), std::string::npos);
        }
    }
    EXPECT_EQ(verdicts.summary["failed"], failed ? 1 : 0);
    EXPECT_EQ(verdicts.summary["warned"], warned ? 1 : 0);
    EXPECT_EQ(verdicts.summary["skipped"], skipped);
    EXPECT_EQ(junitFailures, failed ? 1 : 0);
    // What a check fails or warns of, it names once: not again in the other checks nor in the
    // log. (A SKIP's reason may hold for several checks.)
    if (broken.names != nullptr && std::strcmp(broken.verdict, "SKIP") != 0) {
        EXPECT_EQ(countOf(run.out, broken.names), 1) << run.out;
        EXPECT_EQ(countOf(run.err, broken.names), 0) << run.err;
    }
}

INSTANTIATE_TEST_SUITE_P(CheckModule, BrokenModuleTest, ::testing::ValuesIn(kBrokenModules),
                         [](const ::testing::TestParamInfo<BrokenModule>& param) {
                             return std::string(param.param.module);
                         });

TEST(CheckModuleTest, ReferenceDevicePassesEveryCheckInTheTextReport) {
    ToolRun run = runToolInShell(checkModule("reference"));
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    std::stringstream in(run.out);
    std::string line;
    for (const std::string& name : kCheckNames) {
        ASSERT_TRUE(std::getline(in, line));
        EXPECT_TRUE(line == "PASS " + name || line.rfind("PASS " + name + ": ", 0) == 0) << line;
    }
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ(line, "16 passed, 0 failed, 0 warned, 0 skipped");
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ(line.rfind("checked in ", 0), 0u) << line;
    EXPECT_EQ(line.substr(line.size() - 2), " s") << line;
}

TEST(CheckModuleTest, ReadmeListsExactlyTheTable) {
    ToolRun run = runToolInShell("check-module --list-markdown");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const std::string& name : kCheckNames) {
        EXPECT_NE(run.out.find("| `" + name + "` |"), std::string::npos) << name;
    }
    std::string readme = readFile(std::string(EARSHOT_SOURCE_DIR) + "/README.md");
    EXPECT_NE(readme.find(run.out), std::string::npos)
        << "README.md must hold the output of `earshot check-module --list-markdown`:\n"
        << run.out;
}

TEST(CheckModuleTest, OnlyRunsTheNamedChecksInTableOrder) {
    ToolRun run = runToolInShell(checkModule("good", "--only leaks,properties"));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::stringstream in(run.out);
    std::string line;
    std::vector<std::string> lines;
    while (std::getline(in, line)) lines.push_back(line);
    ASSERT_GE(lines.size(), 3u) << run.out;
    EXPECT_EQ(lines[0], "PASS properties");
    EXPECT_EQ(lines[1].rfind("PASS leaks: 1000 load and unload cycles of the built-in key-phrase "
                             "model, the heap grew by ",
                             0),
              0u)
        << lines[1];
    EXPECT_EQ(lines[2], "2 passed, 0 failed, 0 warned, 0 skipped");
}

// Writes a raw legacy generic block: the record, then dataSize bytes.
void writeRawBlock(const std::string& path, uint32_t dataOffset, uint32_t dataSize,
                   size_t fileSize) {
    struct sound_trigger_sound_model record = {};
    record.type = SOUND_MODEL_TYPE_GENERIC;
    record.data_offset = dataOffset;
    record.data_size = dataSize;
    std::vector<char> bytes(fileSize, 'd');
    std::memcpy(bytes.data(), &record, sizeof record);
    std::ofstream(path, std::ios::binary).write(bytes.data(), bytes.size());
}

TEST(CheckModuleTest, ModelArgumentsReplaceTheBuiltInModels) {
    ScratchFolder dir;
    const std::string raw = dir.file("raw.block");
    const uint32_t recordSize = sizeof(struct sound_trigger_sound_model);
    writeRawBlock(raw, recordSize, 8, recordSize + 8);
    // The test module takes any block; the reference device refuses one that is no model of its
    // format, and the check says how to go on.
    ToolRun good = runToolInShell(checkModule("good", "--only load.generic --model " + raw));
    EXPECT_EQ(good.exitCode, 0) << good.out << good.err;
    EXPECT_EQ(good.out.rfind("PASS load.generic\n", 0), 0u) << good.out;
    ToolRun reference =
        runToolInShell(checkModule("reference", "--only load.generic --model " + raw));
    EXPECT_EQ(reference.exitCode, 0) << reference.err;
    EXPECT_EQ(reference.out.rfind("SKIP load.generic: the module refused " + raw +
                                      " (load_sound_model returned -22 (Invalid argument)): "
                                      "pass one it accepts with --model or --model-data\n",
                                  0),
              0u)
        << reference.out;
}

// --model-data, --kind and --phrase give a device's own model as `listen` takes them: the checks
// load it in place of the built-in model of its kind, with the phrases given.
TEST(CheckModuleTest, ModelDataReplacesTheBuiltInModelOfItsKind) {
    ScratchFolder dir;
    const std::string data = dir.file("vendor.bin");
    std::ofstream(data) << "a device's own model data";
    const std::string phrase =
        " --model-data " + data + " --kind keyphrase --phrase 5:beep:en-US:3";
    struct DataCase {
        const char* module;
        std::string args;
        std::string line;  // The first line of the report.
    };
    const DataCase cases[] = {
        {"good", "--only recognition.phrases" + phrase,
         "PASS recognition.phrases: started with 1 phrase extra (1 user level) of " + data +
             "; 1 recognition event named only the model's phrases and users"},
        {"misread_phrase_extras", "--only recognition.phrases" + phrase,
         "FAIL recognition.phrases: a phrase recognition event named phrase id 55, which the "
         "model does not have (its phrases: 5)"},
        {"generic_only", "--only recognition.control --model-data " + data + " --kind generic",
         "PASS recognition.control: drove " + data + " through 8 calls"},
    };
    for (const DataCase& c : cases) {
        SCOPED_TRACE(c.module);
        ToolRun run = runToolInShell(checkModule(c.module, c.args));
        EXPECT_EQ(run.out.substr(0, run.out.find('\n')), c.line) << run.out << run.err;
        EXPECT_EQ(run.exitCode, c.line.rfind("PASS", 0) == 0 ? 0 : 1);
    }
}

// Ctrl-C ends the check that runs (here one whose module never answers, so it is surely running)
// and prints the summary of the checks done before it, then the tool exits 130.
TEST(CheckModuleTest, InterruptPrintsTheChecksDoneSoFar) {
    ScratchFolder dir;
    const std::string out = dir.file("out");
    // The shell runs the tool as a job of its own, so that SIGINT reaches it as a terminal's
    // Ctrl-C would, once the report shows the check before the hanging one.
    const std::string script =
        "; set -m; $tool " + checkModule("hang_second_start") + " > '" + out +
        "' & pid=$!; until grep -q '^PASS callbacks.window' '" + out +
        "'; do sleep 0.05; done; kill -INT $pid; wait $pid; echo \"exit $?\"; cat '" + out + "'";
    ToolRun run = runToolInShell(script, "tool=");
    std::stringstream in(run.out);
    std::string line;
    ASSERT_TRUE(std::getline(in, line)) << run.out << run.err;
    EXPECT_EQ(line, "exit 130");
    std::vector<std::string> lines;
    while (std::getline(in, line)) lines.push_back(line);
    ASSERT_EQ(lines.size(), 10u) << run.out;
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(lines[i].rfind("PASS " + kCheckNames[i], 0), 0u) << lines[i];
    }
    EXPECT_EQ(lines[7], "7 passed, 0 failed, 0 warned, 0 skipped");
    EXPECT_EQ(lines[8].rfind("checked in ", 0), 0u) << lines[8];
    EXPECT_EQ(lines[9],
              "interrupted during recognition.control: it and the checks after it did "
              "not run");
}

// --strict fails the run on a SKIP or a WARN as on a FAIL, and says so when nothing failed.
TEST(CheckModuleTest, StrictFailsARunWithASkipOrAWarn) {
    ScratchFolder dir;
    const std::string raw = dir.file("raw.block");
    const uint32_t recordSize = sizeof(struct sound_trigger_sound_model);
    writeRawBlock(raw, recordSize, 8, recordSize + 8);
    struct StrictCase {
        const char* name;
        std::string command;
        int plainExit;
        int strictExit;
    };
    const StrictCase cases[] = {
        {"all pass", checkModule("good", "--only properties"), 0, 0},
        {"a warning", checkModule("stop_all_at_0100", "--only device.open"), 0, 1},
        {"a skip", checkModule("reference", "--only load.generic --model " + raw), 0, 1},
        // Nothing is left untested when the device's version has no such operation.
        {"a skip before the device's version",
         checkModule("version_0102", "--only state.query,parameters"), 0, 0},
        {"a failure", checkModule("version_0104", "--only device.open"), 1, 1},
    };
    const std::string kStrictLine = "--strict: the warned and skipped checks fail the run\n";
    for (const StrictCase& c : cases) {
        SCOPED_TRACE(c.name);
        ToolRun plain = runToolInShell(c.command);
        EXPECT_EQ(plain.exitCode, c.plainExit) << plain.out << plain.err;
        EXPECT_EQ(plain.out.find("--strict"), std::string::npos) << plain.out;
        ToolRun strict = runToolInShell(c.command + " --strict");
        EXPECT_EQ(strict.exitCode, c.strictExit) << strict.out << strict.err;
        const bool onlyStrict = c.plainExit == 0 && c.strictExit == 1;
        EXPECT_EQ(strict.out.find(kStrictLine) != std::string::npos, onlyStrict) << strict.out;
        ToolRun jsonRun = runToolInShell(c.command + " --strict --json");
        EXPECT_EQ(jsonRun.exitCode, c.strictExit) << jsonRun.out << jsonRun.err;
        Verdicts verdicts = readJson(jsonRun.out);
        EXPECT_EQ(verdicts.summary["strict"], true);
        EXPECT_EQ(verdicts.summary["run_failed"], c.strictExit == 1);
    }
}

struct UsageCase {
    const char* name;
    std::string args;
    std::string error;
};

TEST(CheckModuleTest, BadArgumentsAreUsageErrorsThatNameTheProblem) {
    ScratchFolder dir;
    const std::string shortFile = dir.file("short.block");
    const std::string badOffsets = dir.file("offsets.block");
    std::ofstream(shortFile) << "tiny";
    const uint32_t recordSize = sizeof(struct sound_trigger_sound_model);
    writeRawBlock(badOffsets, recordSize, 100, recordSize + 8);
    const std::string missing = dir.file("missing.model");
    const std::string raw = dir.file("raw.block");
    writeRawBlock(raw, recordSize, 8, recordSize + 8);
    const std::string data = dir.file("vendor.bin");
    std::ofstream(data) << "a device's own model data";
    const UsageCase cases[] = {
        {"kind without model data", "--kind generic", "--kind requires --model-data"},
        {"key-phrase data without a phrase", "--model-data " + data + " --kind keyphrase",
         "a key-phrase model needs at least one --phrase"},
        {"generic data with a phrase", "--model-data " + data + " --kind generic --phrase 1:a:en",
         "a generic model takes no --phrase"},
        {"malformed phrase", "--model-data " + data + " --kind keyphrase --phrase nonsense",
         "phrase \"nonsense\" is not ID:TEXT:LOCALE[:USERS]"},
        {"two models of a kind", "--model " + raw + " --model-data " + data + " --kind generic",
         "both " + raw + " and " + data + " are generic models"},
        {"unknown check", "--only properties,nosuch", "unknown check \"nosuch\" in --only"},
        {"short model file", "--model " + shortFile, "shorter than the record"},
        {"offsets past the file", "--model " + badOffsets, "do not describe its"},
        {"missing model file", "--model " + missing, "missing.model"},
        {"zero timeout", "--timeout-ms 0", "--timeout-ms"},
        {"endless seconds", "--seconds 1e300", "--seconds"},
    };
    for (const UsageCase& c : cases) {
        SCOPED_TRACE(c.name);
        ToolRun run =
            runToolInShell("check-module --module-path " + moduleDir("good") + " " + c.args);
        EXPECT_EQ(run.exitCode, 2) << run.out;
        EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

}  // namespace
