// listen --trace and --levels: the reference device's trace of the bundled stream, read back
// and held against the recording itself and where the phrase lies in it.

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "ScratchFolder.h"
#include "ToolProcess.h"
#include "modules/reference/audio/AudioFile.h"
#include "modules/reference/audio/Level.h"
#include "modules/reference/features/Features.h"
#include "modules/reference/format/TraceFormat.h"

namespace {

using earshot::reference::Trace;
using earshot::reference::TraceRow;
using earshot::testing::dataFile;
using earshot::testing::readFile;
using earshot::testing::runToolInShell;
using earshot::testing::ScratchFolder;
using earshot::testing::ToolRun;

// Runs the built tool through a shell and compares the trace it writes with the same recording
// read directly. One model is enrolled for the suite and shared by the tests, while each test
// keeps its own outputs in a fresh scratch folder. A test starts the tool, requires exit code 0,
// then parses the trace into rows and checks them by index or time. The last test feeds a trace on
// to the plot command and reads the image header back.
constexpr double kFrameS = 0.01;

class TraceTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Held until the suite ends, because each test passes the model inside it to the tool.
        sFolder = new ScratchFolder;
        sModel = sFolder->file("phrase.model");
        // The id 5 given here is the one the tests look for in the trace. The single quotes keep
        // the phrase, which has a space, one shell argument.
        ToolRun run =
            runToolInShell("enroll -o " + sModel + " " + dataFile("enroll/hey-earshot-1.wav") +
                           " " + dataFile("enroll/hey-earshot-2.wav") + " " +
                           dataFile("enroll/hey-earshot-3.wav") + " --phrase '5:hey earshot:en'");
        ASSERT_EQ(run.exitCode, 0) << run.err;
    }
    static void TearDownTestSuite() {
        delete sFolder;
        sFolder = nullptr;
    }

    // Listens to the bundled stream as fast as it can be read, restarting after each detection.
    static ToolRun listen(const std::string& extra) {
        // The second argument goes before the tool's path, so it sets the variable for this run
        // alone; its trailing space separates the two.
        return runToolInShell("listen --model " + sModel + " --input " + dataFile("stream.wav") +
                                  " --restart " + extra,
                              "EARSHOT_REFERENCE_PACE=fast ");
    }

    static Trace readTrace(const std::string& path) {
        Trace trace;
        std::istringstream in(readFile(path));
        std::string error;
        // A fatal assertion can't be used in a function that returns a value, so a parse error is
        // recorded and the caller still goes on.
        EXPECT_TRUE(earshot::reference::parseTrace(in, &trace, &error)) << error;
        return trace;
    }

    static ScratchFolder* sFolder;
    static std::string sModel;
};

ScratchFolder* TraceTest::sFolder = nullptr;
std::string TraceTest::sModel;

TEST_F(TraceTest, EveryFrameHasItsInputLevelAndConfidence) {
    ScratchFolder dir;
    // 60 differs from the level 55 used when no confidence is given, so the rows show that the
    // option took effect.
    ToolRun run = listen("--confidence 60 --trace " + dir.file("trace.csv"));
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    Trace trace = readTrace(dir.file("trace.csv"));
    ASSERT_EQ(trace.phraseIds, std::vector<uint32_t>{5});

    std::vector<float> samples;
    std::string error;
    ASSERT_TRUE(earshot::reference::readAudioFile(dataFile("stream.wav"), &samples, &error));
    std::vector<float> levels =
        earshot::reference::hopLevels(samples, earshot::reference::kHopSamples);
    // A row for every frame of the recording (a frame is a whole window), in order, each with
    // the recording's own level.
    using earshot::reference::kWindowSamples;
    // With a window of 3 hops, 10 hops of samples would give 10 - 3 + 1 = 8 frames. The
    // subtraction is unsigned, so the recording must hold at least one window.
    const size_t frames = (samples.size() - kWindowSamples) / earshot::reference::kHopSamples + 1;
    ASSERT_EQ(trace.rows.size(), frames);
    for (size_t i = 0; i < frames; ++i) {
        const TraceRow& row = trace.rows[i];
        ASSERT_NEAR(row.timeS, static_cast<double>(i) * kFrameS, 1e-6) << i;
        // The tolerance leaves room for a level rounded to one decimal, which is off by at most
        // 0.05.
        ASSERT_NEAR(row.inputDbfs, levels[i], 0.06) << row.timeS;
        ASSERT_EQ(row.levels, std::vector<uint32_t>{60}) << row.timeS;
    }
    // The phrase's confidence rises above its level where it is said, and the detections are
    // marked just after.
    nlohmann::json truth = nlohmann::json::parse(readFile(dataFile("stream.json")));
    std::vector<double> detectedAt;
    for (const TraceRow& row : trace.rows) {
        if (row.detected == std::vector<uint32_t>{5}) detectedAt.push_back(row.timeS);
        ASSERT_TRUE(row.detected.empty() || row.detected == std::vector<uint32_t>{5});
    }
    // Fatal, since the loop below indexes both entries. It pairs them with the occurrences by
    // position, so both lists must be in time order.
    ASSERT_EQ(detectedAt.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        // An end_ms of 2000 gives 2.0 s, so the detection must fall between 1.9 s and 2.5 s.
        const double endS = truth["occurrences"][i]["end_ms"].get<double>() / 1000.0;
        EXPECT_GT(detectedAt[i], endS - 0.1);
        EXPECT_LT(detectedAt[i], endS + 0.5);
        uint32_t peak = 0;
        for (const TraceRow& row : trace.rows) {
            // The detecting row itself counts. If no row falls in this span, peak stays 0 and the
            // check below fails.
            if (row.timeS > endS - 0.5 && row.timeS <= detectedAt[i]) {
                peak = std::max(peak, row.confidences[0]);
            }
        }
        EXPECT_GE(peak, 60u) << endS;
    }
    // Away from the phrase, it stays below.
    for (const TraceRow& row : trace.rows) {
        // Only the opening 1.5 s is held to this, not the gaps after it.
        if (row.timeS < 1.5) {
            ASSERT_LT(row.confidences[0], 60u) << row.timeS;
        }
    }
}

TEST_F(TraceTest, LevelsShowsALineEachTenthOfASecond) {
    ScratchFolder dir;
    ToolRun run = listen("--levels --trace " + dir.file("trace.csv"));
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    Trace trace = readTrace(dir.file("trace.csv"));
    std::istringstream err(run.err);
    std::string line;
    size_t lines = 0;
    uint32_t best = 0;
    while (std::getline(err, line)) {
        const size_t at = line.find("  best ");
        // Other output on stderr is passed over: a level line must hold both markers.
        if (line.find(" dBFS [") == std::string::npos || at == std::string::npos) continue;
        ++lines;
        // The marker is 7 characters long, and stoul stops at the first character that is not a
        // digit, so "  best 72 (level" gives 72.
        best = std::max(best, static_cast<uint32_t>(std::stoul(line.substr(at + 7))));
        EXPECT_NE(line.find("(level 55) phrase 5"), std::string::npos) << line;
    }
    // The division drops a last group of fewer than ten rows: 864 rows call for 86 lines.
    EXPECT_EQ(lines, trace.rows.size() / 10) << run.err;
    uint32_t traced = 0;
    for (const TraceRow& row : trace.rows) traced = std::max(traced, row.confidences[0]);
    // A peak between two printed lines must still show up in one of them, so printing just the
    // latest frame's confidence would not be enough.
    EXPECT_EQ(best, traced);
}

TEST_F(TraceTest, AnInputWithNoFrameLeavesNoTraceFile) {
    ScratchFolder dir;
    ToolRun run = runToolInShell(
        "listen --model " + sModel + " --input - --trace " + dir.file("trace.csv") + " < /dev/null",
        "EARSHOT_REFERENCE_PACE=fast ");
    // Hearing nothing is not an error: the tool succeeds and gives the reason on stderr.
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.err.find("earshot listen: no trace written to " + dir.file("trace.csv") +
                           ": no frame was heard\n"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("trace.csv")));
}

// The big-endian 32-bit value at a PNG header's offset.
uint32_t pngField(const std::string& png, size_t offset) {
    uint32_t value = 0;
    // The cast matters where char is signed: a byte of 0x80 or more would otherwise extend its
    // sign over the higher bits. 640 is stored as 00 00 02 80, and 2 * 256 + 128 gives it back.
    for (size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(png[offset + i]);
    return value;
}

TEST_F(TraceTest, PlotDrawsTheTraceListenWrote) {
    ScratchFolder dir;
    ToolRun run = listen("--trace " + dir.file("trace.csv"));
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const size_t rows = readTrace(dir.file("trace.csv")).rows.size();
    run = runToolInShell("plot " + dir.file("trace.csv") + " -o " + dir.file("trace.png") +
                         " --width 640 --height 360");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "wrote " + dir.file("trace.png") + ": " + std::to_string(rows) +
                           " frames from 0 s to 8.63 s, 1 phrase\n");
    const std::string png = readFile(dir.file("trace.png"));
    // The width takes bytes 16 to 19 and the height 20 to 23, so 24 bytes must be there before
    // either is read.
    ASSERT_GE(png.size(), 24u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    EXPECT_EQ(pngField(png, 16), 640u);
    EXPECT_EQ(pngField(png, 20), 360u);
}

}  // namespace
