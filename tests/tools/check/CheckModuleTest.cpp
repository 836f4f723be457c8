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

// Small budgets keep every run short; the hung modules are given up on after the timeout.
constexpr char kQuickArgs[] = " --seconds 1 --timeout-ms 2000";

const std::vector<std::string> kCheckNames = {"module.record",
                                              "device.open",
                                              "properties",
                                              "load.generic",
                                              "load.keyphrase",
                                              "blocks.lent",
                                              "callbacks.window",
                                              "recognition.control",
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

std::string checkModule(const std::string& module, const std::string& args = "") {
    return "check-module --module-path " + moduleDir(module) + kQuickArgs + " " + args;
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
// pass whose output starts with "WARN: ").
std::map<std::string, std::string> readJunit(const std::string& path, int* failures) {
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
        verdicts[c->Attribute("name")] = verdict;
    }
    return verdicts;
}

// A module that breaks one rule (or, for a WARN, does what is legal but likely wrong), the one
// check that must say so, and what its message names.
struct BrokenModule {
    const char* module;
    const char* check;
    const char* verdict;
    const char* names;
};

const BrokenModule kBrokenModules[] = {
    {"good", nullptr, nullptr, nullptr},
    {"read_after_return", "blocks.lent", "FAIL",
     "the module read the sound model block after load_sound_model returned"},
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
     "no answer in 2000 ms from start_recognition (a second start without a stop)"},
    {"deadlock_stop_in_callback", "concurrency", "FAIL",
     "no answer in 2000 ms from stop_recognition (called from the model's own recognition "
     "callback)"},
    {"thread_after_close", "close", "FAIL", "left 1 thread(s) running"},
    {"leak_on_load", "leaks", "WARN", "bytes a load and unload cycle"},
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
    ToolRun run = runToolInShell(checkModule(broken.module, "--json --junit " + junit));
    const bool failed = broken.verdict != nullptr && std::strcmp(broken.verdict, "FAIL") == 0;
    EXPECT_EQ(run.exitCode, failed ? 1 : 0) << run.out << run.err;

    Verdicts verdicts = readJson(run.out);
    int junitFailures = -1;
    std::map<std::string, std::string> junitVerdicts = readJunit(junit, &junitFailures);
    ASSERT_EQ(verdicts.verdict.size(), kCheckNames.size()) << run.out;
    for (const std::string& name : kCheckNames) {
        SCOPED_TRACE(name + ": " + verdicts.message[name]);
        const bool own = broken.check != nullptr && name == broken.check;
        const bool skipped = skippedFor(broken.module, name);
        EXPECT_EQ(verdicts.verdict[name], own ? broken.verdict : skipped ? "SKIP" : "PASS");
        EXPECT_EQ(junitVerdicts[name], verdicts.verdict[name]);
        if (own) {
            EXPECT_NE(verdicts.message[name].find(broken.names), std::string::npos);
        }
        if (skipped) {
            // The reason names the device's version and the one the operation came with.
            EXPECT_EQ(verdicts.message[name].rfind("the device is version 0x010", 0), 0u);
            EXPECT_NE(verdicts.message[name].find(" comes with version 0x010"), std::string::npos);
        }
    }
    EXPECT_EQ(verdicts.summary["failed"], failed ? 1 : 0);
    EXPECT_EQ(verdicts.summary["warned"], broken.verdict != nullptr && !failed ? 1 : 0);
    EXPECT_EQ(junitFailures, failed ? 1 : 0);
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
        EXPECT_EQ(line, "PASS " + name);
    }
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ(line, "15 passed, 0 failed, 0 warned, 0 skipped");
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
    EXPECT_EQ(run.out.substr(0, run.out.find("checked in")),
              "PASS properties\nPASS leaks\n2 passed, 0 failed, 0 warned, 0 skipped\n");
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
                                      "pass one it accepts with --model\n",
                                  0),
              0u)
        << reference.out;
}

struct UsageCase {
    const char* name;
    std::string args;
    const char* error;
};

TEST(CheckModuleTest, BadArgumentsAreUsageErrorsThatNameTheProblem) {
    ScratchFolder dir;
    const std::string shortFile = dir.file("short.block");
    const std::string badOffsets = dir.file("offsets.block");
    std::ofstream(shortFile) << "tiny";
    const uint32_t recordSize = sizeof(struct sound_trigger_sound_model);
    writeRawBlock(badOffsets, recordSize, 100, recordSize + 8);
    const std::string missing = dir.file("missing.model");
    const UsageCase cases[] = {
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
