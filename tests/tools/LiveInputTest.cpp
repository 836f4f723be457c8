// earshot listen with live and streamed inputs: an ALSA capture PCM (ALSA's file plugin reading
// a raw recording, no sound hardware needed), raw PCM on standard input, and every bad input.

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "HangGuard.h"
#include "JsonLines.h"
#include "ScratchFolder.h"
#include "ToolProcess.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

constexpr double kToleranceMs = 150;
constexpr int kSampleRate = 16000;
constexpr size_t kBytesPerSample = 2;
constexpr char kSystemAlsaConf[] = "/usr/share/alsa/alsa.conf";
constexpr char kTestPcm[] = "earshot_test_capture";

using earshot::testing::dataFile;
using earshot::testing::jsonLines;
using earshot::testing::readFile;
using earshot::testing::runTool;
using earshot::testing::ScratchFolder;
using earshot::testing::ToolRun;

// The bundled stream as raw s16le 16 kHz mono, from its WAV file's data chunk.
std::string streamPcm() {
    std::string wav = readFile(dataFile("stream.wav"));
    size_t at = 12;
    while (at + 8 <= wav.size()) {
        uint32_t size = 0;
        std::memcpy(&size, wav.data() + at + 4, 4);
        if (wav.compare(at, 4, "data") == 0) return wav.substr(at + 8, size);
        at += 8 + size;
    }
    ADD_FAILURE() << "stream.wav has no data chunk";
    return "";
}

class LiveInputTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        sFolder = new ScratchFolder;
        ASSERT_FALSE(sFolder->path().empty());
        sDir = sFolder->path();
        sModel = (sDir / "phrase.model").string();
        ToolRun run =
            runTool({{"enroll", "-o", sModel, dataFile("enroll/hey-earshot-1.wav"),
                      dataFile("enroll/hey-earshot-2.wav"), dataFile("enroll/hey-earshot-3.wav"),
                      "--phrase", "5:hey earshot:en"}},
                    sDir);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        sTruth = json::parse(readFile(dataFile("stream.json")))["occurrences"];
    }
    static void TearDownTestSuite() {
        delete sFolder;
        sFolder = nullptr;
    }

    void SetUp() override { ASSERT_FALSE(mFolder.path().empty()); }

    // The detections among lines, checked against the bundled stream's phrases.
    static void expectTheTwoPhrases(const std::vector<json>& lines) {
        std::vector<json> found;
        for (const json& e : lines) {
            if (e["kind"] == "event" && e["status"] == "SUCCESS") found.push_back(e);
        }
        ASSERT_EQ(found.size(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_NEAR(found[i]["match"]["start_ms"].get<double>(),
                        sTruth[i]["start_ms"].get<double>(), kToleranceMs);
            EXPECT_NEAR(found[i]["match"]["end_ms"].get<double>(),
                        sTruth[i]["end_ms"].get<double>(), kToleranceMs);
        }
    }

    // The suite's folder, holding its model, and each test's own.
    static ScratchFolder* sFolder;
    static fs::path sDir;
    static std::string sModel;
    static json sTruth;
    ScratchFolder mFolder;
    const fs::path mDir = mFolder.path();
};

ScratchFolder* LiveInputTest::sFolder = nullptr;
fs::path LiveInputTest::sDir;
std::string LiveInputTest::sModel;
json LiveInputTest::sTruth;

// An ALSA configuration, read after the system's, that defines a capture PCM reading pcmFile.
std::pair<std::string, std::string> alsaConfig(const fs::path& dir, const std::string& pcmFile) {
    const fs::path conf = dir / "asound.conf";
    std::ofstream out(conf);
    out << "pcm." << kTestPcm << " {\n"
        << "  type file\n"
        << "  slave.pcm null\n"
        << "  file \"/dev/null\"\n"
        << "  infile \"" << pcmFile << "\"\n"
        << "  format raw\n"
        << "  hint { show on description \"earshot test capture\" }\n"
        << "}\n";
    return {"ALSA_CONFIG_PATH", std::string(kSystemAlsaConf) + ":" + conf.string()};
}

// The frames each "capture overran: N frames (T ms) lost on INPUT" line in log counts, added up.
uint64_t framesReportedLost(const std::string& log, const std::string& input) {
    const std::string prefix = "capture overran: ";
    uint64_t frames = 0;
    for (size_t at = log.find(prefix); at != std::string::npos; at = log.find(prefix, at + 1)) {
        const size_t end = log.find('\n', at);
        const std::string line = log.substr(at, end - at);
        EXPECT_NE(line.find(" ms) lost on " + input), std::string::npos) << line;
        frames += std::strtoull(line.c_str() + prefix.size(), nullptr, 10);
    }
    return frames;
}

// The tool run as a child with the given variables set, until what it has written so far
// proves what the test waits for; then it is interrupted and read to its end. exitCode is -1
// when the proof never came (the hang guard ran out).
ToolRun interruptOnce(const std::vector<std::string>& args,
                      const std::vector<std::pair<std::string, std::string>>& env,
                      const std::function<bool(const ToolRun& soFar)>& proven) {
    ToolRun run;
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return run;
    pid_t child = fork();
    if (child == 0) {
        dup2(open("/dev/null", O_RDONLY), 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {out[0], out[1], err[0], err[1]}) close(fd);
        for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
        std::vector<char*> argv = {const_cast<char*>(EARSHOT_TOOL_PATH)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(EARSHOT_TOOL_PATH, argv.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    // Standard output is read alongside, so that the tool never waits on a full pipe.
    const auto limit =
        std::chrono::steady_clock::now() + earshot::testing::hangGuard(std::chrono::seconds(60));
    bool said = false, interrupted = false;
    std::vector<struct pollfd> fds = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        if (!said && !interrupted && std::chrono::steady_clock::now() > limit) {
            kill(child, SIGINT);
            interrupted = true;
        }
        if (poll(fds.data(), fds.size(), 100) <= 0) continue;
        for (size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                continue;
            }
            (i == 0 ? run.out : run.err).append(buffer, static_cast<size_t>(n));
        }
        if (!said && proven(run)) {
            said = true;
            kill(child, SIGINT);
        }
    }
    int status = 0;
    waitpid(child, &status, 0);
    run.exitCode = said && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Whether a --json listen has reported both phrases so far. Counted in the text, whose last line
// may not be whole yet.
bool bothPhrasesHeard(const ToolRun& soFar) {
    const std::string success = "\"status\":\"SUCCESS\"";
    size_t found = 0;
    for (size_t at = soFar.out.find(success); at != std::string::npos;
         at = soFar.out.find(success, at + 1)) {
        ++found;
    }
    return found >= 2;
}

TEST_F(LiveInputTest, AlsaCaptureFindsTheDemosTwoPhrases) {
    ASSERT_TRUE(fs::exists(kSystemAlsaConf));
    const fs::path raw = mDir / "stream.raw";
    std::ofstream(raw, std::ios::binary) << streamPcm();
    auto config = alsaConfig(mDir, raw.string());

    ToolRun devices = runTool({{"devices", "--json"}, {config}}, mDir);
    ASSERT_EQ(devices.exitCode, 0) << devices.err;
    json listed = json::parse(devices.out)["devices"];
    bool seen = false;
    for (const json& d : listed) {
        if (d["name"] != kTestPcm) continue;
        seen = true;
        EXPECT_EQ(d["input"], std::string("alsa:") + kTestPcm);
        EXPECT_EQ(d["description"], "earshot test capture");
    }
    EXPECT_TRUE(seen) << devices.out;

    // The null PCM behind the file plugin gives audio as fast as it is read, so this reads fast
    // (nothing dropped) for a while past the recording's end; it is interrupted once both phrases
    // are heard.
    ToolRun run = interruptOnce({"listen", "--json", "--restart", "--model", sModel, "--input",
                                 std::string("alsa:") + kTestPcm},
                                {config, {"EARSHOT_REFERENCE_PACE", "fast"}}, bothPhrasesHeard);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<json> lines = jsonLines(run.out);
    ASSERT_FALSE(lines.empty());
    expectTheTwoPhrases(lines);
    EXPECT_EQ(lines.back()["ended_by"], "interrupted");
    EXPECT_EQ(lines.back()["detections"], 2);
    EXPECT_EQ(lines.back()["dropped_frames"], 0);
}

// The ALSA file plugin over the null PCM gives audio as fast as it is read, far faster than
// detection: at real-time pace it stands in for a capture whose reader stalls, which overruns.
TEST_F(LiveInputTest, AlsaCaptureThatOverrunsCountsWhatItLost) {
    ASSERT_TRUE(fs::exists(kSystemAlsaConf));
    const fs::path raw = mDir / "stream.raw";
    std::ofstream(raw, std::ios::binary) << streamPcm();
    const std::string input = std::string("alsa:") + kTestPcm;
    ToolRun run =
        interruptOnce({"listen", "--json", "--restart", "--pace", "realtime", "--model", sModel,
                       "--input", input},
                      {alsaConfig(mDir, raw.string()), {"EARSHOT_REFERENCE_PACE", "fast"}},
                      [](const ToolRun& soFar) {
                          return soFar.err.find("capture overran: ") != std::string::npos;
                      });
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<json> lines = jsonLines(run.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back()["ended_by"], "interrupted");
    const uint64_t lost = framesReportedLost(run.err, input);
    EXPECT_GT(lost, 0u) << run.err;
    EXPECT_EQ(lines.back()["dropped_frames"], lost) << run.err;
}

// A stream is read at detection's pace, at either pace: ten minutes written as fast as the pipe
// takes them lose nothing, and every phrase in them is heard at its place.
TEST_F(LiveInputTest, APipeFedFasterThanRealTimeLosesNothing) {
    const std::string once = streamPcm();
    // 69 copies are ten minutes; a sanitized build, several times slower, hears fewer.
    const size_t copies = earshot::testing::kSanitizedBuild ? 6 : 69;
    std::string pcm;
    for (size_t i = 0; i < copies; ++i) pcm += once;
    ToolRun run = runTool(
        {{"listen", "--json", "--restart", "--model", sModel, "--input", "-"}, {}, &pcm}, mDir);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<json> lines = jsonLines(run.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back()["ended_by"], "input ended");
    EXPECT_EQ(lines.back()["dropped_frames"], 0);
    EXPECT_EQ(lines.back()["detections"], 2 * copies);
    std::vector<json> found;
    for (const json& e : lines) {
        if (e["kind"] == "event" && e["status"] == "SUCCESS") found.push_back(e);
    }
    ASSERT_EQ(found.size(), 2 * copies);
    const double copyMs = static_cast<double>(once.size() / kBytesPerSample) * 1000 / kSampleRate;
    for (size_t i = 0; i < found.size(); ++i) {
        EXPECT_NEAR(found[i]["match"]["start_ms"].get<double>(),
                    static_cast<double>(i / 2) * copyMs + sTruth[i % 2]["start_ms"].get<double>(),
                    kToleranceMs)
            << i;
    }
    EXPECT_EQ(run.err.find("capture overran"), std::string::npos) << run.err;
}

TEST_F(LiveInputTest, StandardInputAtRealTimePaceIsHeardUntilItsWriterCloses) {
    const std::string pcm = streamPcm();
    ToolRun run =
        runTool({{"listen", "--json", "--restart", "-v", "--model", sModel, "--input", "-"},
                 {{"EARSHOT_REFERENCE_PACE", "realtime"}},
                 &pcm,
                 32000},
                mDir);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<json> lines = jsonLines(run.out);
    expectTheTwoPhrases(lines);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2]["status"], "ABORT");
    EXPECT_EQ(lines.back()["ended_by"], "input ended");
    EXPECT_EQ(lines.back()["dropped_frames"], 0);
    // -v reports how long after each phrase ended in the input its detection came.
    size_t reports = 0;
    for (size_t at = run.err.find("after the match ended in it"); at != std::string::npos;
         at = run.err.find("after the match ended in it", at + 1)) {
        ++reports;
    }
    EXPECT_EQ(reports, 2u) << run.err;
}

TEST_F(LiveInputTest, StandardInputInTheFormatGiven) {
    // Float stereo: each 16-bit sample of the stream on both channels.
    const std::string mono = streamPcm();
    std::string stereo;
    for (size_t i = 0; i + 1 < mono.size(); i += 2) {
        int16_t s;
        std::memcpy(&s, mono.data() + i, 2);
        float f = static_cast<float>(s) / 32768.0f;
        stereo.append(reinterpret_cast<const char*>(&f), 4);
        stereo.append(reinterpret_cast<const char*>(&f), 4);
    }
    ToolRun run = runTool({{"listen", "--json", "--restart", "--model", sModel, "--input", "-",
                            "--format", "f32le:16000:2"},
                           {{"EARSHOT_REFERENCE_PACE", "fast"}},
                           &stereo},
                          mDir);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<json> lines = jsonLines(run.out);
    expectTheTwoPhrases(lines);
    EXPECT_EQ(lines.back()["ended_by"], "input ended");
}

struct BadInput {
    const char* name;
    std::vector<std::string> args;
    std::string says;
};

void PrintTo(const BadInput& c, std::ostream* os) { *os << c.name; }

class BadInputTest : public LiveInputTest, public ::testing::WithParamInterface<BadInput> {};

// Each is found before the model is read: the model given is not even a model.
TEST_P(BadInputTest, IsNamedWithItsReasonBeforeAnythingRuns) {
    std::vector<std::string> args = {"listen", "--model", dataFile("stream.json")};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    ToolRun run = runTool({args, {{"ALSA_CONFIG_PATH", kSystemAlsaConf}}}, mDir);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "earshot listen: " + GetParam().says + "\n");
    EXPECT_EQ(run.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Rows, BadInputTest,
    ::testing::Values(
        BadInput{"NoSuchAlsaDevice",
                 {"--input", "alsa:earshot_no_such_pcm"},
                 "cannot open input alsa:earshot_no_such_pcm: no such ALSA device"},
        BadInput{"NoAlsaName",
                 {"--input", "alsa:"},
                 "cannot open input alsa:: no ALSA device named (alsa:NAME, e.g. alsa:default)"},
        BadInput{"UnsupportedRate",
                 {"--input", "-", "--format", "s16le:1:1"},
                 "cannot open input -: format \"s16le:1:1\": rate 1 Hz is not supported (1000 to "
                 "384000 Hz)"},
        BadInput{"DescriptorNotOpen",
                 {"--input", "fd:917"},
                 "cannot open input fd:917: descriptor 917 is not open"},
        // The tool's standard output is a file opened for writing only.
        BadInput{"DescriptorNotReadable",
                 {"--input", "fd:1"},
                 "cannot open input fd:1: descriptor 1 is not open for reading"},
        BadInput{"DescriptorNotANumber",
                 {"--input", "fd:three"},
                 "cannot open input fd:three: \"three\" is not a descriptor number (fd:N, e.g. "
                 "fd:3)"},
        BadInput{"FormatMissingChannels",
                 {"--input", "-", "--format", "s16le:16000"},
                 "cannot open input -: format \"s16le:16000\" is missing its channel count "
                 "(ENCODING:RATE:CHANNELS, e.g. s16le:16000:1)"},
        BadInput{"FormatUnknownEncoding",
                 {"--input", "-", "--format", "pcm:16000:1"},
                 "cannot open input -: format \"pcm:16000:1\" has an unknown sample encoding "
                 "\"pcm\" (u8, s16le, s24le, s32le or f32le)"},
        BadInput{"NotAudio",
                 {"--input", dataFile("stream.json")},
                 "cannot open input " + dataFile("stream.json") +
                     ": not audio that can be read (Format not recognised.)"},
        BadInput{"NoSuchFile",
                 {"--input", "/nonexistent-earshot/x.wav"},
                 "cannot open input /nonexistent-earshot/x.wav: no such file"},
        BadInput{
            "AFolder", {"--input", "/"}, "cannot open input /: it is a folder, not a recording"}),
    [](const ::testing::TestParamInfo<BadInput>& param) { return std::string(param.param.name); });

struct Ending {
    const char* name;
    std::vector<std::string> args;
    const char* pace;
    const char* endedBy;
    int detections;
};

void PrintTo(const Ending& c, std::ostream* os) { *os << c.name; }

class ListenEndingTest : public LiveInputTest, public ::testing::WithParamInterface<Ending> {};

TEST_P(ListenEndingTest, PrintsOneClosingObject) {
    std::vector<std::string> args = {"listen", "--json",  "--model",
                                     sModel,   "--input", dataFile("stream.wav")};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    ToolRun run = runTool({args, {{"EARSHOT_REFERENCE_PACE", GetParam().pace}}}, mDir);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<json> lines = jsonLines(run.out);
    ASSERT_FALSE(lines.empty());
    size_t summaries = 0;
    for (const json& line : lines) summaries += line["kind"] == "summary";
    EXPECT_EQ(summaries, 1u) << run.out;
    const json& last = lines.back();
    EXPECT_EQ(last["kind"], "summary");
    EXPECT_EQ(last["ended_by"], GetParam().endedBy);
    EXPECT_EQ(last["detections"], GetParam().detections);
    EXPECT_EQ(last["dropped_frames"], 0);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, ListenEndingTest,
    ::testing::Values(Ending{"InputEnded", {"--restart"}, "fast", "input ended", 2},
                      Ending{"Recognised", {}, "fast", "recognised", 1},
                      // Real time: the first phrase is more than 2 s in.
                      Ending{"TimeLimit", {"--for", "0.3"}, "realtime", "time limit", 0}),
    [](const ::testing::TestParamInfo<Ending>& param) { return std::string(param.param.name); });

TEST_F(LiveInputTest, InterruptedJsonListenClosesWithItsSummary) {
    int in[2], out[2], err[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    ASSERT_EQ(pipe(err), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        setenv("EARSHOT_REFERENCE_PACE", "realtime", 1);
        execl(EARSHOT_TOOL_PATH, EARSHOT_TOOL_PATH, "listen", "-v", "--json", "--model",
              sModel.c_str(), "--input", "-", nullptr);
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    // Nothing is written, so the stream stays open and idle, which ends nothing. The service
    // logs its binding (-v) after the tool has made interrupts its own: interrupt it then.
    std::string log;
    char buffer[512];
    ssize_t n;
    while (log.find("onFirstRef") == std::string::npos &&
           (n = read(err[0], buffer, sizeof buffer)) > 0) {
        log.append(buffer, static_cast<size_t>(n));
    }
    kill(child, SIGINT);
    std::string text;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    close(err[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    close(in[1]);
    ASSERT_TRUE(WIFEXITED(status)) << text << log;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::vector<json> lines = jsonLines(text);
    ASSERT_EQ(lines.size(), 1u) << text;
    EXPECT_EQ(lines[0]["kind"], "summary");
    EXPECT_EQ(lines[0]["ended_by"], "interrupted");
}

TEST_F(LiveInputTest, EveryEventLineOfListenAndDemoHasTheSameFields) {
    ToolRun listen = runTool(
        {{"listen", "--json", "--restart", "--model", sModel, "--input", dataFile("stream.wav")},
         {{"EARSHOT_REFERENCE_PACE", "fast"}}},
        mDir);
    ToolRun demo = runTool({{"demo", "--json"}, {}}, mDir);
    ASSERT_EQ(listen.exitCode, 0) << listen.err;
    ASSERT_EQ(demo.exitCode, 0) << demo.err;
    std::set<std::set<std::string>> shapes;
    size_t events = 0;
    for (const std::string* out : {&listen.out, &demo.out}) {
        for (const json& line : jsonLines(*out)) {
            if (line["kind"] == "summary") continue;
            ++events;
            std::set<std::string> keys;
            for (const auto& item : line.items()) keys.insert(item.key());
            shapes.insert(keys);
        }
    }
    EXPECT_EQ(events, 6u);  // Two detections and an ABORT each.
    EXPECT_EQ(shapes.size(), 1u);
}

}  // namespace
