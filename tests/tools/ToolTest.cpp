#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

struct ToolRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

std::string data(const std::string& name) {
    return std::string(EARSHOT_TOOL_DATA_DIR) + "/" + name;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs the tool with args (already quoted for the shell), reading recordings as fast as they can
// be read.
ToolRun runTool(const std::string& args) {
    char errPath[] = "/tmp/earshot-tool-test-XXXXXX";
    int fd = mkstemp(errPath);
    close(fd);
    std::string command = "EARSHOT_REFERENCE_PACE=fast " + std::string(EARSHOT_TOOL_PATH) + " " +
                          args + " 2>" + errPath;
    ToolRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
    int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.err = readFile(errPath);
    unlink(errPath);
    return run;
}

std::vector<json> jsonLines(const std::string& text) {
    std::vector<json> lines;
    std::stringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty()) lines.push_back(json::parse(line));
    }
    return lines;
}

class ToolTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        sModel = "/tmp/earshot-tool-test-" + std::to_string(getpid()) + ".model";
        ToolRun run =
            runTool("enroll -o " + sModel + " " + data("enroll/hey-earshot-1.wav") + " " +
                    data("enroll/hey-earshot-2.wav") + " " + data("enroll/hey-earshot-3.wav") +
                    " --phrase '5:hey earshot:en:21,22'");
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.out.find("key-phrase model"), std::string::npos) << run.out;
    }
    static void TearDownTestSuite() { unlink(sModel.c_str()); }

    static std::string sModel;
};

std::string ToolTest::sModel;

TEST_F(ToolTest, DemoJsonReportsBothDetectionsFieldByField) {
    ToolRun run = runTool("demo --json");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<json> lines = jsonLines(run.out);
    json truth = json::parse(readFile(data("stream.json")));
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
        int confidence = phrase["confidence"].get<int>();
        EXPECT_GE(confidence, 55);
        EXPECT_LE(confidence, 100);
        ASSERT_EQ(phrase["levels"].size(), 1u);
        EXPECT_EQ(phrase["levels"][0]["user"], 1);
        EXPECT_EQ(phrase["levels"][0]["level"], confidence);
        EXPECT_EQ(e["match"]["confidence"], confidence);
        EXPECT_NEAR(e["match"]["start_ms"].get<double>(),
                    truth["occurrences"][i]["start_ms"].get<double>(), 150);
        EXPECT_NEAR(e["match"]["end_ms"].get<double>(),
                    truth["occurrences"][i]["end_ms"].get<double>(), 150);
    }
    EXPECT_EQ(lines[0]["model"], lines[1]["model"]);
    EXPECT_EQ(lines[2]["status"], "ABORT");
    EXPECT_EQ(lines[2]["data_size"], 0);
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
    for (size_t at = run.out.find("[true detection]"); at != std::string::npos;
         at = run.out.find("[true detection]", at + 1)) {
        ++trueLines;
    }
    EXPECT_EQ(trueLines, 2u) << run.out;
    EXPECT_EQ(run.out.find("FALSE"), std::string::npos) << run.out;
    std::string last = run.out.substr(run.out.rfind('\n', run.out.size() - 2) + 1);
    EXPECT_EQ(last, "demo passed: 2 of 2 phrases detected, 0 false detections, input ended\n");
}

struct ListenCase {
    const char* name;
    std::string args;
    size_t detections;
};

void PrintTo(const ListenCase& c, std::ostream* os) { *os << c.name; }

class ToolListenTest : public ToolTest, public ::testing::WithParamInterface<ListenCase> {};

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
        if (e["status"] != "SUCCESS") continue;
        ++detections;
        EXPECT_EQ(e["phrases"][0]["id"], 5);
        ASSERT_EQ(e["phrases"][0]["levels"].size(), 2u);
        EXPECT_EQ(e["phrases"][0]["levels"][0]["user"], 21);
        EXPECT_EQ(e["phrases"][0]["levels"][1]["user"], 22);
    }
    EXPECT_EQ(detections, GetParam().detections) << run.out;
    // With --restart, or when nothing is found, listening goes on until the input ends.
    if (GetParam().args.find("--restart") != std::string::npos || GetParam().detections == 0) {
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back()["status"], "ABORT");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, ToolListenTest,
    ::testing::Values(ListenCase{"StreamWithRestart", "--restart --input " + data("stream.wav"), 2},
                      ListenCase{"StreamStopsAtTheFirst", "--input " + data("stream.wav"), 1},
                      ListenCase{"OtherVoice", "--restart --input " + data("other-voice.wav"), 1},
                      ListenCase{"NoPhrase", "--restart --input " + data("no-phrase.wav"), 0},
                      ListenCase{"AboveEveryMatch",
                                 "--restart --confidence 100 --input " + data("stream.wav"), 0}),
    [](const ::testing::TestParamInfo<ListenCase>& param) {
        return std::string(param.param.name);
    });

TEST_F(ToolTest, GenericModelListensToo) {
    std::string model = sModel + ".generic";
    ToolRun enroll = runTool("enroll -o " + model + " " + data("enroll/hey-earshot-1.wav"));
    ASSERT_EQ(enroll.exitCode, 0) << enroll.err;
    ToolRun run = runTool("listen --restart --model " + model + " --input " + data("stream.wav"));
    unlink(model.c_str());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("SUCCESS GENERIC"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("detections, input ended"), std::string::npos) << run.out;
}

TEST_F(ToolTest, PropertiesJson) {
    ToolRun run = runTool("properties --json");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    json p = json::parse(run.out);
    EXPECT_EQ(p["implementor"], "earshot");
    EXPECT_EQ(p["max_key_phrases"], 10);
    EXPECT_EQ(p["max_users"], 10);
    EXPECT_EQ(p["recognition_modes"], 1 | 2 | 8);
    EXPECT_EQ(p["uuid"].get<std::string>().size(), 36u);
}

struct ExitCase {
    const char* name;
    std::string args;  // MODEL stands for the enrolled model's file.
    int exitCode;
    const char* says;  // On standard output or error.
};

void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }

class ToolExitTest : public ToolTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ToolExitTest, ExitsWithItsCode) {
    std::string args = GetParam().args;
    size_t at = args.find("MODEL");
    if (at != std::string::npos) args.replace(at, 5, sModel);
    ToolRun run = runTool(args);
    EXPECT_EQ(run.exitCode, GetParam().exitCode) << run.out << run.err;
    EXPECT_NE((run.out + run.err).find(GetParam().says), std::string::npos) << run.out << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ToolExitTest,
    ::testing::Values(
        ExitCase{"Help", "--help", 0, "Subcommands"},
        ExitCase{"CommandHelp", "listen --help", 0, "--restart"},
        ExitCase{"Version", "--version", 0, "earshot 0."},
        ExitCase{"NoCommand", "", 2, "subcommand"},
        ExitCase{"UnknownCommand", "fly", 2, "subcommand"},
        ExitCase{"ListenWithoutModel", "listen", 2, "--model"},
        ExitCase{"ConfidenceOutOfRange",
                 "listen --model " + data("stream.json") + " --confidence 101", 2, "101"},
        ExitCase{"EnrollWithoutSamples", "enroll -o /tmp/never.model", 2, "samples"},
        ExitCase{
            "BadPhrase",
            "enroll -o /tmp/never.model " + data("enroll/hey-earshot-1.wav") + " --phrase nonsense",
            2, "ID:TEXT:LOCALE"},
        ExitCase{"NotAModel", "listen --model " + data("stream.json"), 1, "not a reference model"},
        ExitCase{"NoDeviceBound", "properties --module-path /nonexistent-earshot", 1,
                 "-19 (no device bound)"},
        ExitCase{"ListenWithoutDevice", "listen --module-path /nonexistent-earshot --model MODEL",
                 1, "-19 (no device bound)"}),
    [](const ::testing::TestParamInfo<ExitCase>& param) { return std::string(param.param.name); });

TEST_F(ToolTest, InterruptStopsAndUnloads) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        setenv("EARSHOT_REFERENCE_PACE", "realtime", 1);
        execl(EARSHOT_TOOL_PATH, EARSHOT_TOOL_PATH, "listen", "--model", sModel.c_str(), "--input",
              data("stream.wav").c_str(), nullptr);
        _exit(127);
    }
    close(out[1]);
    FILE* in = fdopen(out[0], "r");
    std::string text;
    char line[512];
    // The tool says when it is listening; interrupt it then.
    while (fgets(line, sizeof line, in) != nullptr) {
        text += line;
        if (text.find("listening for") != std::string::npos) break;
    }
    kill(child, SIGINT);
    while (fgets(line, sizeof line, in) != nullptr) text += line;
    fclose(in);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << text;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(text.find("interrupted"), std::string::npos) << text;
}

}  // namespace
