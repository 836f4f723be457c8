/*
 * Runs the built command-line tool as a separate process and checks what its user would see: exit
 * code, standard output, standard error and the files left behind. The fixture enrolls a
 * key-phrase model once for a test suite and shares its path through static members, which is why
 * phrase id 5 and users 21 and 22 come back in later expectations. Runs normally go through a
 * helper that puts shell text before the command; two tests fork and exec the tool themselves
 * because they deal in signals. Cases that differ in arguments and expected results are table rows
 * fed to one parameterized test, with placeholders standing for paths known at run time.
 */
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "JsonLines.h"
#include "ScratchFolder.h"
#include "ToolProcess.h"

namespace {

using nlohmann::json;

using earshot::testing::dataFile;
using earshot::testing::jsonLines;
using earshot::testing::readFile;
using earshot::testing::ScratchFolder;
using earshot::testing::ToolRun;

// Runs the tool with args (already quoted for the shell), reading recordings as fast as they can
// be read. shell runs first, in the same shell.
ToolRun runTool(const std::string& args, const std::string& shell = "") {
    // The assignment stands directly before the command, so the shell sets the variable for that
    // command. Text in shell must therefore end so that an assignment may follow it, as
    // kSmallFiles does with "; ".
    return earshot::testing::runToolInShell(args, shell + "EARSHOT_REFERENCE_PACE=fast ");
}

// text with every placeholder (a pair's first) replaced by its value.
std::string expand(std::string text,
                   const std::vector<std::pair<std::string, std::string>>& values) {
    // The pairs are applied one after the other, so text put in by an earlier pair is searched
    // again for the names of later ones. A name must not be empty: find would match at each
    // position and the inner loop would not end.
    for (const auto& [name, value] : values) {
        for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at)) {
            text.replace(at, name.size(), value);
            // Going on behind the inserted value keeps a value that contains its own name from
            // being expanded again. With MODEL replaced by /tmp/MODEL, searching from the same
            // place would find the name inside the new text forever.
            at += value.size();
        }
    }
    return text;
}

namespace fs = std::filesystem;

// The names in dir, sorted.
std::vector<std::string> namesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    // A directory iterator gives entries in no specified order, so two listings of an unchanged
    // folder compare equal only after sorting.
    std::sort(names.begin(), names.end());
    return names;
}

// The test name of a table row: its name field.
template <typename Case>
std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    // GoogleTest appends this to the test's name, so within a table the names must be unique and
    // made of letters, digits and underscores.
    return info.param.name;
}

// Base of the fixtures here that need an enrolled model. GoogleTest calls the static setup and
// teardown once for a suite, and a derived fixture is a suite of its own, so each derived class
// enrolls the model anew into the same two static members. Suites run one after another within a
// process, which is what lets them share those members.
class ToolTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Held by pointer so that the folder lives exactly from suite setup to suite teardown, not
        // until static objects are destroyed at process exit.
        sFolder = new ScratchFolder;
        sModel = sFolder->file("phrase.model");
        // The phrase argument reads ID:TEXT:LOCALE:USERS. Tests that listen with this model expect
        // id 5 and the users 21 and 22 in this order, so a change here must be carried into their
        // expectations and into the table row that gives the same phrase for --model-data.
        ToolRun run =
            runTool("enroll -o " + sModel + " " + dataFile("enroll/hey-earshot-1.wav") + " " +
                    dataFile("enroll/hey-earshot-2.wav") + " " +
                    dataFile("enroll/hey-earshot-3.wav") + " --phrase '5:hey earshot:en:21,22'");
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.out.find("key-phrase model"), std::string::npos) << run.out;
    }
    static void TearDownTestSuite() {
        // sModel keeps its old text after this, but the next suite's setup assigns a new path
        // before its tests run.
        delete sFolder;
        sFolder = nullptr;
    }

    // Holds the suite's model; a test's own files go in a ScratchFolder of the test's.
    static ScratchFolder* sFolder;
    static std::string sModel;
};

ScratchFolder* ToolTest::sFolder = nullptr;
std::string ToolTest::sModel;

// Compares the demo's two detections with the occurrences written in stream.json, then checks that
// the recognition ended with an ABORT event and that the summary agrees with the events.
TEST_F(ToolTest, DemoJsonReportsBothDetectionsFieldByField) {
    ToolRun run = runTool("demo --json");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<json> lines = jsonLines(run.out);
    json truth = json::parse(readFile(dataFile("stream.json")));
    // Two detections, the ABORT when the input ends, and the summary make four lines. The check is
    // fatal because the code below indexes lines up to 3.
    ASSERT_EQ(lines.size(), 4u) << run.out;
    for (size_t i = 0; i < 2; ++i) {
        const json& e = lines[i];
        SCOPED_TRACE(e.dump());
        EXPECT_EQ(e["kind"], "event");
        EXPECT_EQ(e["status"], "SUCCESS");
        EXPECT_EQ(e["type"], "KEYPHRASE");
        EXPECT_GE(e["model"].get<int>(), 1);
        EXPECT_EQ(e["data_size"], 16);
        EXPECT_EQ(e["verdict"], "true");
        ASSERT_EQ(e["phrases"].size(), 1u);
        const json& phrase = e["phrases"][0];
        EXPECT_EQ(phrase["id"], 1);
        // One confidence value must appear in three places: on the phrase, on its single user's
        // level and in the match. It is read once here and the other two are compared with it.
        int confidence = phrase["confidence"].get<int>();
        EXPECT_GE(confidence, 55);
        EXPECT_LE(confidence, 100);
        ASSERT_EQ(phrase["levels"].size(), 1u);
        EXPECT_EQ(phrase["levels"][0]["user"], 1);
        EXPECT_EQ(phrase["levels"][0]["level"], confidence);
        EXPECT_EQ(e["match"]["confidence"], confidence);
        // Times may be off by 150 ms either way: for a true start of 2000 ms, a reported start
        // from 1850 to 2150 passes.
        EXPECT_NEAR(e["match"]["start_ms"].get<double>(),
                    truth["occurrences"][i]["start_ms"].get<double>(), 150);
        EXPECT_NEAR(e["match"]["end_ms"].get<double>(),
                    truth["occurrences"][i]["end_ms"].get<double>(), 150);
    }
    // Both detections must carry the same model number, since the demo listens on with one loaded
    // model.
    EXPECT_EQ(lines[0]["model"], lines[1]["model"]);
    EXPECT_EQ(lines[2]["status"], "ABORT");
    EXPECT_EQ(lines[2]["data_size"], 0);
    // An ABORT has no detection behind it, so the match must be null rather than an object of
    // zeros, and the phrase list must be present but empty.
    EXPECT_TRUE(lines[2]["match"].is_null());
    EXPECT_TRUE(lines[2]["phrases"].empty());
    const json& summary = lines[3];
    EXPECT_EQ(summary["kind"], "summary");
    EXPECT_EQ(summary["phrase"], truth["phrase"]);
    EXPECT_EQ(summary["expected"], 2);
    EXPECT_EQ(summary["true_detections"], 2);
    EXPECT_EQ(summary["false_detections"], 0);
    EXPECT_EQ(summary["input_ended"], true);
    EXPECT_EQ(summary["ok"], true);
}

TEST_F(ToolTest, DemoTextEndsWithItsSummary) {
    ToolRun run = runTool("demo");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    size_t trueLines = 0;
    // Searching again from at + 1 is enough to move past the marker just found, because the marker
    // cannot overlap itself.
    for (size_t at = run.out.find("[true detection]"); at != std::string::npos;
         at = run.out.find("[true detection]", at + 1)) {
        ++trueLines;
    }
    EXPECT_EQ(trueLines, 2u) << run.out;
    EXPECT_EQ(run.out.find("FALSE"), std::string::npos) << run.out;
    // Cuts out the last line together with its newline. The search starts one character before the
    // final newline, so that newline is not the one found: in "a\nb\n", of size 4, it starts at
    // index 2, finds the newline at 1 and leaves "b\n". With no earlier newline, npos + 1 wraps to
    // 0 and the whole output is compared.
    std::string last = run.out.substr(run.out.rfind('\n', run.out.size() - 2) + 1);
    EXPECT_EQ(last, "demo passed: 2 of 2 phrases detected, 0 false detections, input ended\n");
}

// One listening run: args are appended after the suite's --model option, and detections is the
// number of SUCCESS events the run must print.
struct ListenCase {
    const char* name;
    std::string args;
    size_t detections;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// its type. It makes a parameter show up by name in messages instead of as a dump of the struct's
// bytes.
void PrintTo(const ListenCase& c, std::ostream* os) { *os << c.name; }

// ToolTest supplies the enrolled model and WithParamInterface supplies GetParam(). The same
// pairing is used for the other parameterized fixtures below.
class ToolListenTest : public ToolTest, public ::testing::WithParamInterface<ListenCase> {};

// Splits the output into events and a closing summary, counts the events with status SUCCESS, and
// checks that each of them names the phrase and users given at enrollment.
TEST_P(ToolListenTest, PrintsOneJsonObjectPerEvent) {
    ToolRun run = runTool("listen --json --model " + sModel + " " + GetParam().args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<json> events = jsonLines(run.out);
    // The closing summary follows the events.
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back()["kind"], "summary");
    events.pop_back();
    size_t detections = 0;
    for (const json& e : events) {
        // value() with a default is used because it yields the empty string when an event has no
        // status, where operator[] on a const object requires the key to be there.
        if (e.value("status", "") != "SUCCESS") continue;
        ++detections;
        EXPECT_EQ(e["phrases"][0]["id"], 5);
        ASSERT_EQ(e["phrases"][0]["levels"].size(), 2u);
        EXPECT_EQ(e["phrases"][0]["levels"][0]["user"], 21);
        EXPECT_EQ(e["phrases"][0]["levels"][1]["user"], 22);
    }
    EXPECT_EQ(detections, GetParam().detections) << run.out;
    // With --restart, or when nothing is found, listening goes on until the input ends.
    if (GetParam().args.find("--restart") != std::string::npos || GetParam().detections == 0) {
        // Removing the summary may have left the list empty, so it is checked again before back()
        // is used.
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back()["status"], "ABORT");
    }
}

// The rows for stream.wav show the options against one another: 2 detections with --restart, 1
// without. --confidence 100 alone gives 0, and adding --threshold-factor 50 brings back 2, so a
// positive factor lowers the level needed. A factor of -50 raises the default level until nothing
// is found. Noise suppression, on or off, must leave the count at 2.
INSTANTIATE_TEST_SUITE_P(
    Recordings, ToolListenTest,
    ::testing::Values(
        ListenCase{"StreamWithRestart", "--restart --input " + dataFile("stream.wav"), 2},
        ListenCase{"StreamStopsAtTheFirst", "--input " + dataFile("stream.wav"), 1},
        ListenCase{"OtherVoice", "--restart --input " + dataFile("other-voice.wav"), 1},
        ListenCase{"NoPhrase", "--restart --input " + dataFile("no-phrase.wav"), 0},
        ListenCase{"AboveEveryMatch",
                   "--restart --confidence 100 --input " + dataFile("stream.wav"), 0},
        // The threshold factor moves the level asked (or the model's default) by its points.
        ListenCase{
            "FactorLowersTheLevel",
            "--restart --confidence 100 --threshold-factor 50 --input " + dataFile("stream.wav"),
            2},
        ListenCase{"FactorRaisesTheLevel",
                   "--restart --threshold-factor -50 --input " + dataFile("stream.wav"), 0},
        ListenCase{"WithNoiseSuppression",
                   "--restart --noise-suppression on --input " + dataFile("stream.wav"), 2},
        ListenCase{"WithoutNoiseSuppression",
                   "--restart --noise-suppression off --input " + dataFile("stream.wav"), 2}),
    caseName<ListenCase>);

// Enrolling a recording without --phrase gives a generic model, which the text output must report
// as GENERIC. This run also covers listening without --json.
TEST_F(ToolTest, GenericModelListensToo) {
    std::string model = sModel + ".generic";
    ToolRun enroll = runTool("enroll -o " + model + " " + dataFile("enroll/hey-earshot-1.wav"));
    ASSERT_EQ(enroll.exitCode, 0) << enroll.err;
    ToolRun run =
        runTool("listen --restart --model " + model + " --input " + dataFile("stream.wav"));
    // Removed before the run is checked, because a failing ASSERT returns from the test at once
    // and would leave the file in the folder the suite shares.
    unlink(model.c_str());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("SUCCESS GENERIC"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("detections, input ended"), std::string::npos) << run.out;
}

// A phrase enrolled from its text alone is heard in a recording of another voice; the same
// phrase enrolled from a recording of a word the dictionary lacks says it is heard by the
// recording alone.
TEST_F(ToolTest, EnrollFromTextAloneThenListen) {
    ScratchFolder dir;
    const std::string model = dir.file("hello.model");
    ToolRun enroll = runTool("enroll -o " + model + " --phrase '4:hello computer:en-US'");
    ASSERT_EQ(enroll.exitCode, 0) << enroll.err;
    // Comparing find with 0 asks for output that begins with this text. The rest of the line is
    // left open, so the test does not depend on what follows the comma.
    EXPECT_EQ(enroll.out.find("wrote " + model +
                              ": key-phrase model, 1 template from the "
                              "phrases' text, "),
              0u)
        << enroll.out;
    ToolRun run = runTool("listen --json --restart --model " + model + " --input " +
                          dataFile("speech/hello-computer.wav"));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<json> events = jsonLines(run.out);
    size_t detections = 0;
    for (const json& e : events) {
        if (e.value("status", "") == "SUCCESS") ++detections;
    }
    // The recording holds the phrase once. --restart keeps the tool listening to the end, so a
    // second, false detection would be counted too.
    EXPECT_EQ(detections, 1u) << run.out;

    ToolRun recorded =
        runTool("enroll -o " + dir.file("zorbit.model") + " " +
                dataFile("enroll/hey-earshot-1.wav") + " --phrase '1:hey zorbit:en'");
    // Enrolling still succeeds here, because the recording can stand in for the missing
    // pronunciation, and the tool merely says so on standard error. Without a recording the same
    // word is an error with exit code 1, as the table row EnrollTextWithAWordNotInTheDictionary
    // expects.
    ASSERT_EQ(recorded.exitCode, 0) << recorded.err;
    EXPECT_NE(recorded.err.find("earshot enroll: phrase 1 (\"hey zorbit\") is heard by its "
                                "recordings alone: \"zorbit\" is not in the pronouncing "
                                "dictionary "),
              std::string::npos)
        << recorded.err;
}

TEST_F(ToolTest, PropertiesJson) {
    ToolRun run = runTool("properties --json");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    json p = json::parse(run.out);
    EXPECT_EQ(p["implementor"], "earshot");
    EXPECT_EQ(p["max_key_phrases"], 10);
    EXPECT_EQ(p["max_users"], 10);
    // The modes are a bit mask: 1 | 2 | 8 is 11, so the bit with value 4 must not be set.
    EXPECT_EQ(p["recognition_modes"], 1 | 2 | 8);
    // Only the length is checked, not the value: the usual text form of a UUID has 32 hexadecimal
    // digits and 4 hyphens, 36 characters in all.
    EXPECT_EQ(p["uuid"].get<std::string>().size(), 36u);
    // What the 1.3 device adds.
    EXPECT_EQ(p["supported_model_arch"], "earshot-reference ESHM 3");
    EXPECT_EQ(p["audio_capabilities"], 2);
}

TEST_F(ToolTest, PropertiesTextNamesTheModelArchitectureAndAudioCapabilities) {
    ToolRun run = runTool("properties");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("\nmodel architecture:   earshot-reference ESHM 3\n"), std::string::npos)
        << run.out;
    // The newline at both ends makes the match cover a whole line, so an additional capability
    // named after noise_suppression would fail the test. The JSON form gives the same property as
    // the number 2.
    EXPECT_NE(run.out.find("\naudio capabilities:   noise_suppression\n"), std::string::npos)
        << run.out;
}

// Expects a run of GET_STATE_RESPONSE events, then one ABORT, then the summary. It calls
// runToolInShell directly because runTool would set the fast pace.
TEST_F(ToolTest, StateEveryPrintsEachAnswerAsAnEventWhileRecognitionGoesOn) {
    // In real time, so that the recording lasts long enough for answers; it holds no phrase,
    // so the recognition runs until the recording ends.
    ToolRun run =
        earshot::testing::runToolInShell("listen --json --state-every 0.1 --model " + sModel +
                                         " --input " + dataFile("no-phrase.wav"));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<json> events = jsonLines(run.out);
    // Three is the least that can pass: one answer, the ABORT and the summary. The check also
    // makes the index size() - 2 below valid.
    ASSERT_GE(events.size(), 3u) << run.out;
    EXPECT_EQ(events.back()["kind"], "summary");
    EXPECT_EQ(events.back()["ended_by"], "input ended");
    EXPECT_EQ(events[events.size() - 2]["status"], "ABORT");
    uint32_t lastEnd = 0;
    size_t answers = 0;
    // The bound leaves out the last two entries, ABORT and summary. With 5 events, i takes the
    // values 0, 1 and 2.
    for (size_t i = 0; i + 2 < events.size(); ++i) {
        const json& e = events[i];
        SCOPED_TRACE(e.dump());
        ASSERT_EQ(e["status"], "GET_STATE_RESPONSE");
        EXPECT_EQ(e["model"], 1);
        ASSERT_EQ(e["phrases"].size(), 1u);
        EXPECT_EQ(e["phrases"][0]["id"], 5);
        const uint32_t end = e["match"]["end_ms"];
        // The position in the recording may stand still between two answers but must not go back,
        // hence a comparison that admits equal times.
        EXPECT_GE(end, lastEnd);
        lastEnd = end;
        ++answers;
    }
    EXPECT_GE(answers, 1u);
}

// One command line with the exit code and a piece of the text it must lead to. The text is
// searched for as a substring, so a row can pin the end of a message by including its newline.
struct ExitCase {
    const char* name;
    std::string args;  // MODEL stands for the enrolled model's file, OUT for a file to write.
    int exitCode;
    std::string says;  // On standard output or error.
};

void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }

class ToolExitTest : public ToolTest, public ::testing::WithParamInterface<ExitCase> {};

// Runs a row's command line with its placeholders filled in. Each run has its own scratch folder,
// so a file written by one row cannot influence another.
TEST_P(ToolExitTest, ExitsWithItsCode) {
    ScratchFolder dir;
    // OUT becomes out.model in the test's folder, and text behind the placeholder stays: OUT.png
    // becomes out.model.png. That is why the row PlotToAnotherFormat, which passes plain OUT,
    // expects a message about out.model.
    ToolRun run =
        runTool(expand(GetParam().args, {{"MODEL", sModel}, {"OUT", dir.file("out.model")}}));
    EXPECT_EQ(run.exitCode, GetParam().exitCode) << run.out << run.err;
    // Both streams are searched as one text, so a row need not say whether its words come as help
    // on standard output or as a complaint on standard error.
    EXPECT_NE((run.out + run.err).find(GetParam().says), std::string::npos) << run.out << run.err;
}

// Code 2 marks a command line that is refused, code 1 a failure in the work itself, such as a file
// that is not a model. Some rows also fix the order of checks: ConfidenceOutOfRange names
// stream.json as its model and still expects 2, though NotAModel gets 1 for the same file, so
// options must be checked before the model is read. The length rows sit at or near the limits: 64
// bytes of text against 63, and "en-GB-x" with 7 bytes against 5.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToolExitTest,
    ::testing::Values(
        ExitCase{"Help", "--help", 0, "Subcommands"},
        ExitCase{"CommandHelp", "listen --help", 0, "--restart"},
        ExitCase{"Version", "--version", 0, "earshot 0."},
        ExitCase{"ListenHelpNamesWhatItReads", "listen --help", 0,
                 "Environment:\n  EARSHOT_MODULE_PATH       folders (colon-separated) searched"},
        ExitCase{"EnrollHelpSaysItReadsNothing", "enroll --help", 0,
                 "Environment:\n  (none)\n\nExit codes:\n  0  success\n  1  a recording could "
                 "not be read or was refused, or the model could not be written\n  2  usage "
                 "error"},
        ExitCase{
            "NoCommand", "", 2,
            "earshot: a subcommand is required: properties, enroll, model, listen, plot, devices, "
            "demo, check-module, serve\nRun with --help for more information.\n"},
        ExitCase{"UnknownCommand", "fly", 2, "subcommand"},
        ExitCase{"ListenWithoutModel", "listen", 2, "--model"},
        ExitCase{"ConfidenceOutOfRange",
                 "listen --model " + dataFile("stream.json") + " --confidence 101", 2,
                 "--confidence: must be a whole number from 0 to 100\n"},
        ExitCase{"EnrollWithoutSamples", "enroll -o OUT", 2,
                 "earshot enroll: samples: at least one recording is required\n"},
        ExitCase{"EnrollTextWithAWordNotInTheDictionary",
                 "enroll -o OUT --phrase '1:hey zorbit:en-US'", 1,
                 "earshot enroll: cannot enroll phrase 1 (\"hey zorbit\") from its text: "
                 "\"zorbit\" is not in the pronouncing dictionary "},
        ExitCase{"EnrollTextInALanguageNotServed", "enroll -o OUT --phrase '1:hallo rechner:de-DE'",
                 1,
                 "earshot enroll: cannot enroll phrase 1 (\"hallo rechner\") from its text: the "
                 "speech model serves en-US, not de-DE; give recordings of it\n"},
        ExitCase{"BadPhrase",
                 "enroll -o OUT " + dataFile("enroll/hey-earshot-1.wav") + " --phrase nonsense", 2,
                 "ID:TEXT:LOCALE"},
        ExitCase{"NotAModel", "listen --model " + dataFile("stream.json"), 1,
                 "not a reference model"},
        ExitCase{"ForNotANumber", "listen --model MODEL --for abc", 2,
                 "--for: must be a positive number of seconds\n"},
        ExitCase{"ForZero", "listen --model MODEL --for 0", 2,
                 "--for: must be a positive number of seconds\n"},
        ExitCase{"ForBeyondTheClock", "listen --model MODEL --for 1e300", 2,
                 "--for: must be at most 1000000000 seconds\n"},
        ExitCase{"ConfidenceNotANumber", "listen --model MODEL --confidence abc", 2,
                 "--confidence: must be a whole number from 0 to 100\n"},
        ExitCase{"ConfidenceNotWhole", "listen --model MODEL --confidence 50.5", 2,
                 "--confidence: must be a whole number from 0 to 100\n"},
        ExitCase{"ServeConfidenceNotWhole", "serve --model MODEL --confidence 50.5", 2,
                 "--confidence: must be a whole number from 0 to 100\n"},
        ExitCase{
            "DefaultConfidenceOutOfRange",
            "enroll -o OUT " + dataFile("enroll/hey-earshot-1.wav") + " --default-confidence 101",
            2, "--default-confidence: must be a whole number from 0 to 100\n"},
        ExitCase{"DuplicatePhraseId",
                 "enroll -o OUT " + dataFile("enroll/hey-earshot-1.wav") + " " +
                     dataFile("enroll/hey-earshot-2.wav") + " --phrase 1:a:en --phrase 1:b:en",
                 2, "phrase id 1 is given twice"},
        ExitCase{"OneSampleForTwoPhrases",
                 "enroll -o OUT " + dataFile("enroll/hey-earshot-1.wav") +
                     " --phrase 1:a:en --phrase 2:b:en",
                 1, "earshot enroll: 1 sample does not split evenly among 2 phrases\n"},
        ExitCase{"TextTooLong",
                 "enroll -o OUT " + dataFile("enroll/hey-earshot-1.wav") +
                     " --phrase 1:" + std::string(64, 'a') + ":en",
                 2, "has a text too long: 64 bytes, at most 63\n"},
        ExitCase{"LocaleTooLong",
                 "enroll -o OUT " + dataFile("enroll/hey-earshot-1.wav") + " --phrase 1:a:en-GB-x",
                 2, "\"1:a:en-GB-x\" has a locale too long: 7 bytes, at most 5\n"},
        ExitCase{"TraceOverTheModel", "listen --model MODEL --trace MODEL", 2,
                 "; name another file\n"},
        ExitCase{"TraceInAMissingFolder", "listen --model MODEL --trace /nonexistent/t.csv", 2,
                 "cannot write the trace /nonexistent/t.csv: no folder /nonexistent\n"},
        ExitCase{"PlotNotATrace", "plot " + dataFile("stream.json") + " -o OUT.png", 1,
                 "stream.json: line 1 is not a trace's header"},
        ExitCase{"PlotToAnotherFormat", "plot " + dataFile("stream.json") + " -o OUT", 2,
                 "out.model must end in .png or .svg\n"},
        ExitCase{"PlotTooNarrow", "plot " + dataFile("stream.json") + " -o OUT.png --width 10", 2,
                 "--width: Value 10 not in range 300 to 10000"},
        ExitCase{"DuplicateUser",
                 "enroll -o OUT " + dataFile("enroll/hey-earshot-1.wav") + " --phrase 1:a:en:7,7",
                 2, "names user 7 twice"},
        ExitCase{"ListenWithoutModelSource", "listen --for 1", 2,
                 "earshot listen: --model or --model-data is required\n"},
        ExitCase{"ModelAndModelData", "listen --model MODEL --model-data MODEL --kind generic", 2,
                 "--model excludes --model-data"},
        ExitCase{"ModelDataWithoutKind", "listen --model-data MODEL", 2,
                 "--model-data requires --kind"},
        ExitCase{"UnknownKind", "listen --model-data MODEL --kind other", 2,
                 "--kind: must be generic or keyphrase\n"},
        ExitCase{"PhraseWithoutModelData", "listen --model MODEL --phrase 1:a:en", 2,
                 "--phrase requires --model-data"},
        ExitCase{"KeyPhraseWithoutPhrase", "listen --model-data MODEL --kind keyphrase", 2,
                 "a key-phrase model needs at least one --phrase"},
        ExitCase{"GenericWithPhrase", "listen --model-data MODEL --kind generic --phrase 1:a:en", 2,
                 "a generic model takes no --phrase"},
        ExitCase{"ModelDataNotAFile", "listen --model-data /dev/null --kind generic", 1,
                 "cannot read model file /dev/null: not a regular file"},
        ExitCase{"ThresholdFactorOutsideTheRange",
                 "listen --model MODEL --threshold-factor 60 --input " + dataFile("stream.wav"), 1,
                 "earshot listen: setParameter failed: -22 (invalid request): --threshold-factor "
                 "60 is outside the model's range, -50 to 50\n"},
        ExitCase{"NoiseSuppressionNeitherOnNorOff", "listen --model MODEL --noise-suppression yes",
                 2, "--noise-suppression: must be on or off\n"},
        ExitCase{"StateEveryZero", "listen --model MODEL --state-every 0", 2,
                 "--state-every: must be a positive number of seconds\n"},
        ExitCase{"DuplicateModelDataPhrase",
                 "listen --model-data MODEL --kind keyphrase --phrase 1:a:en --phrase 1:b:en", 2,
                 "phrase id 1 is given twice"},
        // --format has no effect but on a raw PCM stream.
        ExitCase{
            "FormatOfARecording",
            "listen --model MODEL --input " + dataFile("stream.wav") + " --format s16le:48000:2", 2,
            "earshot listen: --format applies to a raw PCM stream (--input - or fd:N) only; "
            "the recording " +
                dataFile("stream.wav") + " says its own layout\n"},
        ExitCase{"FormatOfAnAlsaDevice",
                 "listen --model MODEL --input alsa:default --format s16le:48000:2", 2,
                 "earshot listen: --format applies to a raw PCM stream (--input - or fd:N) only; "
                 "alsa:default agrees its layout with the device\n"},
        ExitCase{"FormatOfNoInput", "listen --model MODEL --format s16le:48000:2", 2,
                 "earshot listen: --format applies to a raw PCM stream (--input - or fd:N) only, "
                 "and no input is named\n"},
        ExitCase{"UnknownPace", "listen --model MODEL --pace slow", 2,
                 "--pace: must be realtime or fast\n"}),
    caseName<ExitCase>);

// Starts the tool with fork and exec instead of through the shell helper, because the test needs
// the process id to send SIGINT while the tool is still listening.
TEST_F(ToolTest, InterruptStopsAndUnloads) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(out[1], 1);
        // Once standard output refers to the pipe, the two original descriptors are no longer
        // needed. A write end left open in the child would be inherited by the tool.
        close(out[0]);
        close(out[1]);
        // Real time keeps the tool listening long enough for the signal. At the fast pace the
        // recording could be over before the parent has read the line it waits for.
        setenv("EARSHOT_REFERENCE_PACE", "realtime", 1);
        execl(EARSHOT_TOOL_PATH, EARSHOT_TOOL_PATH, "listen", "--model", sModel.c_str(), "--input",
              dataFile("stream.wav").c_str(), nullptr);
        // Reached only if execl fails. _exit ends the child without running the exit handlers and
        // stream flushes it copied from the test process, and 127 cannot be mistaken for the
        // expected 0.
        _exit(127);
    }
    // The parent must give up its write end, or the pipe would never report end of file and the
    // reading loops would not finish.
    close(out[1]);
    FILE* in = fdopen(out[0], "r");
    std::string text;
    char line[512];
    // The tool says when it is listening; interrupt it then.
    while (fgets(line, sizeof line, in) != nullptr) {
        // Lines are collected and the whole text is searched, so the words are found even if fgets
        // delivers a long line in pieces of at most 511 characters.
        text += line;
        if (text.find("listening for") != std::string::npos) break;
    }
    // The child has not been waited for yet, so its process id cannot have been reused even if it
    // has already ended. The output is then read to its end before waitpid, since a child blocked
    // on a full pipe would never exit.
    kill(child, SIGINT);
    while (fgets(line, sizeof line, in) != nullptr) text += line;
    fclose(in);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Asks for a normal exit: a tool killed by SIGINT would fail here, so it has to catch the
    // signal, stop and return 0 on its own.
    ASSERT_TRUE(WIFEXITED(status)) << text;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(text.find("interrupted"), std::string::npos) << text;
}

// The output path is made by a function because the folder exists only once the test runs, and
// because some rows must also create a link there.
struct ClobberCase {
    const char* name;
    // Another way to name the recording at path, made in dir.
    std::function<std::string(const ScratchFolder& dir, const std::string& path)> output;
};

void PrintTo(const ClobberCase& c, std::ostream* os) { *os << c.name; }

class ToolEnrollClobberTest : public ToolTest, public ::testing::WithParamInterface<ClobberCase> {};

TEST_P(ToolEnrollClobberTest, RefusesToWriteOverItsRecording) {
    ScratchFolder dir;
    const std::string recording = dir.file("mine.wav");
    // The test works on a copy, so that a tool that does overwrite its input damages a scratch
    // file and not the shared test data.
    fs::copy_file(dataFile("enroll/hey-earshot-1.wav"), recording);
    const std::string audio = readFile(recording);
    const std::string output = GetParam().output(dir, recording);
    // The listing is taken after output() has made its link, so the link counts as part of the
    // state that must not change.
    const std::vector<std::string> names = namesIn(dir.path());

    ToolRun run = runTool("enroll -o " + output + " " + recording);
    EXPECT_EQ(run.exitCode, 2) << run.out << run.err;
    // The message must name the recording by the path given for it, even when the output was
    // spelled differently or reached through a link.
    EXPECT_NE(run.err.find("is the recording " + recording), std::string::npos) << run.err;
    EXPECT_EQ(readFile(recording), audio);
    // An equal listing shows that neither a model nor a temporary file was left behind by the
    // refused run.
    EXPECT_EQ(namesIn(dir.path()), names);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, ToolEnrollClobberTest,
    ::testing::Values(ClobberCase{"SamePath", [](const ScratchFolder&,
                                                 const std::string& path) { return path; }},
                      ClobberCase{"OtherSpelling",
                                  [](const ScratchFolder& dir, const std::string&) {
                                      // Leaves the folder and enters it again: /tmp/x becomes
                                      // /tmp/x/./../x/mine.wav. That names the same file with a
                                      // different string, so comparing the two arguments as text
                                      // would miss it. It relies on path() having no trailing
                                      // slash, since filename() would then be empty.
                                      return dir.path() + "/./../" +
                                             fs::path(dir.path()).filename().string() + "/mine.wav";
                                  }},
                      ClobberCase{"HardLink",
                                  [](const ScratchFolder& dir, const std::string& path) {
                                      // Both names of a hard link are equally real, so resolving
                                      // paths does not reveal that they are one file. It shows
                                      // only in the file's identity, its device and inode numbers.
                                      fs::create_hard_link(path, dir.file("linked.wav"));
                                      return dir.file("linked.wav");
                                  }},
                      ClobberCase{"SymbolicLink",
                                  [](const ScratchFolder& dir, const std::string& path) {
                                      // Here the output resolves to the recording, so writing
                                      // through the link would replace the recording's contents.
                                      fs::create_symlink(path, dir.file("link.wav"));
                                      return dir.file("link.wav");
                                  }}),
    caseName<ClobberCase>);

// One way in which writing the model must fail. output prepares the scratch folder and returns the
// path to write, reason is the end of the error message after that path, and shell can put limits
// on the process beforehand.
struct WriteFailureCase {
    const char* name;
    std::function<std::string(const ScratchFolder& dir)> output;  // Made in dir.
    const char* reason;
    const char* shell = "";  // Run before the tool.
};

// Files may grow to 1 KiB only, and writing more fails instead of stopping the process.
constexpr char kSmallFiles[] = "trap '' XFSZ; ulimit -f 2; ";

void PrintTo(const WriteFailureCase& c, std::ostream* os) { *os << c.name; }

class ToolEnrollWriteFailureTest : public ToolTest,
                                   public ::testing::WithParamInterface<WriteFailureCase> {};

// Compares the folder's listing and, where there was one, the old file's contents before and after
// a failed enrollment. The error must say why, and nothing may have changed.
TEST_P(ToolEnrollWriteFailureTest, SaysWhyAndLeavesTheOutputAsItWas) {
    ScratchFolder dir;
    const std::string output = GetParam().output(dir);
    const std::vector<std::string> names = namesIn(dir.path());
    // Only a regular file is read back. Reading the folder makes no sense and opening the pipe
    // would block, as nobody writes to it. A path below a plain file counts as not found here and
    // does not throw.
    const bool existed = fs::is_regular_file(output);
    const std::string before = existed ? readFile(output) : "";
    // For the rows with kSmallFiles, the size limit and the ignored XFSZ signal pass from the
    // shell to the tool, so a write beyond the limit returns an error the tool can report instead
    // of ending it.
    ToolRun run = runTool("enroll -o " + output + " " + dataFile("enroll/hey-earshot-1.wav"),
                          GetParam().shell);
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    // The whole of standard error is compared, so a second message or a different wording of the
    // system's reason fails the test.
    EXPECT_EQ(run.err, "earshot enroll: cannot write " + output + ": " + GetParam().reason + "\n");
    EXPECT_EQ(namesIn(dir.path()), names);
    if (existed) {
        EXPECT_EQ(readFile(output), before);
    }
}

// The first four rows name outputs that cannot be written as a file at all. The last two fail
// midway, when the model outgrows the size limit, once with no earlier file and once with one that
// has to survive.
INSTANTIATE_TEST_SUITE_P(
    Outputs, ToolEnrollWriteFailureTest,
    ::testing::Values(
        WriteFailureCase{"Folder", [](const ScratchFolder& dir) { return dir.path(); },
                         "is a directory"},
        WriteFailureCase{"MissingFolder",
                         [](const ScratchFolder& dir) { return dir.file("missing/x.model"); },
                         "No such file or directory"},
        WriteFailureCase{"UnderAFile",
                         [](const ScratchFolder& dir) {
                             // The temporary stream is destroyed at the end of this statement,
                             // which writes out and closes the file before the path is returned.
                             std::ofstream(dir.file("plain")) << "text";
                             return dir.file("plain/x.model");
                         },
                         "Not a directory"},
        WriteFailureCase{"Pipe",
                         [](const ScratchFolder& dir) {
                             // Nobody reads from this pipe, so a plain blocking open for writing
                             // would wait forever. To give the expected answer the tool has to
                             // look at the kind of file first.
                             mkfifo((dir.file("pipe")).c_str(), 0600);
                             return dir.file("pipe");
                         },
                         "not a regular file"},
        WriteFailureCase{"NoRoomForANewFile",
                         [](const ScratchFolder& dir) { return dir.file("x.model"); },
                         "File too large", kSmallFiles},
        WriteFailureCase{"NoRoomToReplaceAFile",
                         [](const ScratchFolder& dir) {
                             // This text is what the test reads as the contents before the run,
                             // and it must be found unchanged afterwards.
                             std::ofstream(dir.file("old.model")) << "the old model";
                             return dir.file("old.model");
                         },
                         "File too large", kSmallFiles}),
    caseName<WriteFailureCase>);

// Writes a model to a symbolic link and checks that the file behind it is replaced completely,
// while the link, the file's permissions and the folder's listing stay as they were.
TEST_F(ToolTest, EnrollReplacesTheFileALinkNamesWhole) {
    ScratchFolder dir;
    const std::string model = dir.file("mine.model");
    // The old file is made large so that leftovers would show: if a shorter model were written
    // over its beginning, the file would still have 100000 bytes and not the size the tool
    // reports.
    std::ofstream(model) << std::string(100000, 'x');
    // Mode 0640 differs from what a newly made file would usually get, 0600 from mkstemp or 0644
    // under a umask of 022, so permissions that were not carried over are noticed.
    fs::permissions(model, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink(model, dir.file("link.model"));

    ToolRun run = runTool("enroll -o " + (dir.file("link.model")) + " " +
                          dataFile("enroll/hey-earshot-1.wav"));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string bytes = readFile(model);
    // The message must name the link as it was given, not the file it leads to, and the size it
    // states must be the size of the file found there.
    EXPECT_EQ(run.out, "wrote " + (dir.file("link.model")) +
                           ": generic model, 1 template from 1 recording, " +
                           std::to_string(bytes.size()) + " bytes\n");
    EXPECT_EQ(bytes.substr(0, 4), "ESHM");
    // Renaming a new file onto the link's own path would have replaced the link by a regular file,
    // so the tool has to resolve the link before replacing anything.
    EXPECT_TRUE(fs::is_symlink(dir.file("link.model")));
    EXPECT_EQ(fs::status(model).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"link.model", "mine.model"}));
}

// An interruption that arrives while the model is being written (here: already pending, and held
// back from the start, so it is seen there) removes the temporary file and leaves the output.
TEST_F(ToolTest, EnrollInterruptedWhileWritingLeavesTheOutputAsItWas) {
    ScratchFolder dir;
    const std::string model = dir.file("old.model");
    std::ofstream(model) << "the old model";
    const std::string sample = dataFile("enroll/hey-earshot-1.wav");
    int err[2];
    ASSERT_EQ(pipe(err), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // This time standard error goes to the pipe, as the message about the interruption is
        // expected there.
        dup2(err[1], 2);
        close(err[0]);
        close(err[1]);
        sigset_t interrupt;
        sigemptyset(&interrupt);
        sigaddset(&interrupt, SIGINT);
        // The signal must be blocked before it is raised, or it would end the child right here.
        // Both the signal mask and the pending signal survive exec, so the tool starts with SIGINT
        // already waiting.
        sigprocmask(SIG_BLOCK, &interrupt, nullptr);
        raise(SIGINT);
        execl(EARSHOT_TOOL_PATH, EARSHOT_TOOL_PATH, "enroll", "-o", model.c_str(), sample.c_str(),
              nullptr);
        _exit(127);
    }
    // With the parent's write end closed, read returns 0 as soon as the child has ended, and the
    // loop below stops.
    close(err[1]);
    std::string text;
    char buffer[512];
    ssize_t n;
    while ((n = read(err[0], buffer, sizeof buffer)) > 0) text.append(buffer, n);
    close(err[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << text;
    // Unlike listening, where an interruption is a normal end with code 0, an interrupted
    // enrollment has not produced its model and must report failure.
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(text, "earshot enroll: cannot write " + model + ": interrupted\n");
    EXPECT_EQ(readFile(model), "the old model");
    // The old model must be the only entry left, so a temporary file made during the attempt has
    // to be gone.
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"old.model"});
}

// The reason for the refusal must be given once and not repeated by a second layer of error
// handling, and the file must be named.
TEST_F(ToolTest, NotAModelSaysSoOnce) {
    ToolRun run = runTool("listen --model " + dataFile("stream.json"));
    EXPECT_EQ(run.exitCode, 1);
    const std::string said = "not a reference model";
    size_t first = run.err.find(said);
    ASSERT_NE(first, std::string::npos) << run.err;
    // Starts one character after the first match, so it finds a repetition but not the same
    // occurrence again.
    EXPECT_EQ(run.err.find(said, first + 1), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(dataFile("stream.json")), std::string::npos) << run.err;
}

// One run of listen with its exit code, its number of SUCCESS events and the words expected on
// standard error.
struct ModelDataCase {
    const char* name;
    std::string args;  // MODEL: the enrolled model's file; FAKE: the fake module's folder.
    int exitCode;
    size_t detections;
    const char* says;  // On standard error; empty for nothing in particular.
};

void PrintTo(const ModelDataCase& c, std::ostream* os) { *os << c.name; }

class ToolModelDataTest : public ToolTest, public ::testing::WithParamInterface<ModelDataCase> {};

// Covers models passed as plain data with --model-data, for the reference device and for another
// module. Rows that expect a detection must see id 5 and user 22 again, although the phrase now
// comes from the command line.
TEST_P(ToolModelDataTest, LoadsTheBytesAsTheyAreWithTheGivenPhrases) {
    ToolRun run = runTool(
        "listen --json " +
        expand(GetParam().args, {{"MODEL", sModel}, {"FAKE", EARSHOT_TOOL_FAKE_MODULE_DIR}}));
    EXPECT_EQ(run.exitCode, GetParam().exitCode) << run.out << run.err;
    EXPECT_NE(run.err.find(GetParam().says), std::string::npos) << run.err;
    size_t detections = 0;
    for (const json& e : jsonLines(run.out)) {
        if (e.value("status", "") != "SUCCESS") continue;
        ++detections;
        EXPECT_EQ(e["phrases"][0]["id"], 5);
        ASSERT_EQ(e["phrases"][0]["levels"].size(), 2u);
        EXPECT_EQ(e["phrases"][0]["levels"][1]["user"], 22);
    }
    EXPECT_EQ(detections, GetParam().detections) << run.out;
}

// The reference device takes its own model's bytes as any device takes its data, and refuses a
// key-phrase record whose phrases do not match them.
INSTANTIATE_TEST_SUITE_P(
    Sources, ToolModelDataTest,
    ::testing::Values(
        ModelDataCase{"ReferenceModelAsData",
                      "--model-data MODEL --kind keyphrase --phrase '5:hey earshot:en:21,22' "
                      "--restart --input " +
                          dataFile("stream.wav"),
                      0, 2, ""},
        ModelDataCase{"LevelsFromAnotherDevice", "--model MODEL --levels --module-path FAKE", 2, 0,
                      "earshot listen: --levels needs the reference device; "},
        ModelDataCase{"PhrasesTheDataDoesNotHold",
                      "--model-data MODEL --kind keyphrase --phrase '6:hey earshot:en' --input " +
                          dataFile("stream.wav"),
                      1, 0, "loadPhraseSoundModel failed: -22"},
        ModelDataCase{"DataTheDeviceRefuses",
                      "--model-data " + dataFile("stream.json") + " --kind generic --input " +
                          dataFile("stream.wav"),
                      1, 0, "loadSoundModel failed: -22"},
        ModelDataCase{"AnotherDevice",
                      "--model-data " + dataFile("stream.json") +
                          " --kind keyphrase --phrase 1:a:en --phrase 2:b:de:3 --for 0.2 "
                          "--module-path FAKE",
                      0, 0, ""}),
    caseName<ModelDataCase>);

// Either module is set, and the run must succeed with that file bound, or it is empty and the run
// must fail with the words in says. The test picks its checks by whether module is empty.
struct ModulePathCase {
    const char* name;
    std::function<void(const ScratchFolder& dir)> fill;
    int exitCode;
    std::string module;          // The module file bound, in DIR; or
    std::string says;            // what standard error says (DIR: the folder).
    bool missingFolder = false;  // --module-path names a folder that is not there.
};

void PrintTo(const ModulePathCase& c, std::ostream* os) { *os << c.name; }

class ToolModulePathTest : public ToolTest, public ::testing::WithParamInterface<ModulePathCase> {};

// Fills a folder, points --module-path at it and checks which module file the tool reports, or why
// it has none.
TEST_P(ToolModulePathTest, BindsAModuleFromTheFolderOrFails) {
    ScratchFolder dir;
    GetParam().fill(dir);
    // The missing folder is a path inside the scratch folder that is never created, so it cannot
    // exist by chance.
    const std::string folder = GetParam().missingFolder ? dir.file("missing") : dir.path();
    ToolRun run = runTool("properties --json -v --module-path " + folder);
    EXPECT_EQ(run.exitCode, GetParam().exitCode) << run.out << run.err;
    if (GetParam().module.empty()) {
        // DIR is replaced by the folder as it was passed, which for the row NoSuchFolder is the
        // missing one and not the scratch folder.
        EXPECT_NE(run.err.find(expand(GetParam().says, {{"DIR", folder}})), std::string::npos)
            << run.err;
        return;
    }
    const std::string file = dir.file(GetParam().module);
    // Fatal, because parsing the output of a failed run as JSON could throw and hide the actual
    // cause.
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(json::parse(run.out)["module_file"], file);
    EXPECT_NE(run.err.find("device module " + file + "\n"), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Folders, ToolModulePathTest,
    ::testing::Values(
        ModulePathCase{"OnlyADefaultModule",
                       [](const ScratchFolder& dir) {
                           // The reference module is copied under the default name, so the folder
                           // has no primary module and the tool has to fall back on the default
                           // one.
                           fs::copy_file(EARSHOT_TOOL_REFERENCE_MODULE,
                                         dir.file("sound_trigger.default.so"));
                       },
                       0, "sound_trigger.default.so", ""},
        ModulePathCase{"FakeModule",
                       [](const ScratchFolder& dir) {
                           fs::copy_file(std::string(EARSHOT_TOOL_FAKE_MODULE_DIR) +
                                             "/sound_trigger.primary.so",
                                         dir.file("sound_trigger.primary.so"));
                       },
                       0, "sound_trigger.primary.so", ""},
        ModulePathCase{"EmptyFolder", [](const ScratchFolder&) {}, 1, "",
                       "earshot: --module-path DIR: holds neither sound_trigger.primary.so nor "
                       "sound_trigger.default.so\n"},
        ModulePathCase{"NoSuchFolder", [](const ScratchFolder&) {}, 1, "",
                       "earshot: --module-path DIR: No such file or directory\n", true},
        ModulePathCase{"BrokenModule",
                       [](const ScratchFolder& dir) {
                           // The file has a name the tool looks for but cannot be loaded. The
                           // expected error is therefore that no device was bound, not that the
                           // folder holds no module.
                           std::ofstream(dir.file("sound_trigger.default.so")) << "not a module";
                       },
                       1, "", "-19 (no device bound)"}),
    caseName<ModulePathCase>);

// Every command that binds names the module file with -v; properties names it always.
TEST_F(ToolTest, EveryCommandNamesItsModuleFile) {
    ScratchFolder dir;
    const std::string file = dir.file("sound_trigger.default.so");
    fs::copy_file(EARSHOT_TOOL_REFERENCE_MODULE, file);
    // properties comes first and is singled out by its text below, where its standard output is
    // checked as well. The listen entry uses the recording without a phrase, so it runs until the
    // input ends.
    const std::vector<std::string> commands = {
        "properties", "listen --model " + sModel + " --input " + dataFile("no-phrase.wav"), "demo"};
    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        ToolRun run = runTool(command + " -v --module-path " + dir.path());
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.err.find("device module " + file + "\n"), std::string::npos) << run.err;
        if (command == "properties") {
            EXPECT_NE(run.out.find("module file:          " + file + "\n"), std::string::npos)
                << run.out;
        }
    }
}

// One command that takes a model file. The refusal has the same text for all rows, but the exit
// code differs: check-module returns 2 where the others return 1.
struct FifoModelCase {
    const char* name;
    std::string args;  // FIFO stands for a named pipe nobody writes to.
    int exitCode;
};

void PrintTo(const FifoModelCase& c, std::ostream* os) { *os << c.name; }

class ToolFifoModelTest : public ToolTest, public ::testing::WithParamInterface<FifoModelCase> {};

// A named pipe given as a model file is refused at once, before anything waits for a writer
// that never comes; `timeout` only ends a tool that would hang.
TEST_P(ToolFifoModelTest, IsRefusedWithoutWaitingForAWriter) {
    ScratchFolder dir;
    const std::string fifo = dir.file("model");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Calls runToolInShell directly because the assignment must come before timeout. Through
    // runTool it would end up behind "timeout 120", which would then take it for the name of the
    // command to run. On expiry timeout exits with 124, a code no row expects.
    ToolRun run = earshot::testing::runToolInShell(expand(GetParam().args, {{"FIFO", fifo}}),
                                                   "EARSHOT_REFERENCE_PACE=fast timeout 120 ");
    EXPECT_EQ(run.exitCode, GetParam().exitCode) << run.out << run.err;
    EXPECT_NE(run.err.find("cannot read model file " + fifo + ": not a regular file"),
              std::string::npos)
        << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Commands, ToolFifoModelTest,
    ::testing::Values(FifoModelCase{"ListenModel", "listen --model FIFO", 1},
                      FifoModelCase{"ListenModelData", "listen --model-data FIFO --kind generic",
                                    1},
                      FifoModelCase{"Serve", "serve --model FIFO --uri unix:///nonexistent/x", 1},
                      FifoModelCase{"CheckModule", "check-module --model FIFO", 2}),
    caseName<FifoModelCase>);

// With another device module, --input is read by nobody, which the tool says once.
TEST_F(ToolTest, InputGivenToAnotherModuleIsNamedAsUnread) {
    const std::string notice = "earshot listen: --input is the reference device's; " +
                               std::string(EARSHOT_TOOL_FAKE_MODULE_DIR) +
                               "/sound_trigger.primary.so listens to its own input\n";
    // --for bounds the run, since the end of stream.wav cannot end it when the module does not
    // read that file.
    ToolRun run = runTool("listen --model-data " + dataFile("stream.json") +
                          " --kind generic --for 0.2 --input " + dataFile("stream.wav") +
                          " --module-path " + EARSHOT_TOOL_FAKE_MODULE_DIR);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const size_t at = run.err.find(notice);
    ASSERT_NE(at, std::string::npos) << run.err;
    // The search from at + 1 makes sure the notice is not repeated.
    EXPECT_EQ(run.err.find(notice, at + 1), std::string::npos) << run.err;

    // The reference device reads it, and nothing is said.
    ToolRun reference = runTool("listen --model " + sModel + " --input " + dataFile("stream.wav"));
    EXPECT_EQ(reference.exitCode, 0) << reference.err;
    // Looks for the notice's tail rather than the full text, which names the other module's file
    // and would be absent here in any case.
    EXPECT_EQ(reference.err.find("listens to its own input"), std::string::npos) << reference.err;
}

// What demo is told of where the phrase lies must be read without trusting its shape.
TEST(ToolDemoDataTest, RefusesAMalformedStreamJson) {
    // The texts fail at successive depths: not JSON at all, an array at the top, a phrase that is
    // a number, occurrences that are not a list, a time that is a string, a negative end, and an
    // end that is missing.
    for (const char* text : {"not json", "[1]", R"({"phrase": 5, "occurrences": []})",
                             R"({"phrase": "x", "occurrences": {}})",
                             R"({"phrase": "x", "occurrences": [{"start_ms": "a", "end_ms": 1}]})",
                             R"({"phrase": "x", "occurrences": [{"start_ms": 1, "end_ms": -1}]})",
                             R"({"phrase": "x", "occurrences": [{"start_ms": 1}]})"}) {
        SCOPED_TRACE(text);
        ScratchFolder dir;
        // The folder holds nothing but this file, so the tool has to judge the JSON before it
        // could complain about an absent recording.
        std::ofstream(dir.file("stream.json")) << text;
        ToolRun run = runTool("demo --data " + dir.path());
        EXPECT_EQ(run.exitCode, 1);
        // Comparing all of standard error makes every malformed shape lead to the same single
        // line, with no exception text from the JSON library added to it.
        EXPECT_EQ(run.err, "earshot demo: stream.json in " + dir.path() + " is malformed\n");
    }
}

}  // namespace
