// earshot enroll's judgement of its recordings, on real audio: the bundled synthesised phrase,
// sox's white and pink noise, and the phrase under a pink-noise floor.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "ScratchFolder.h"
#include "ToolProcess.h"

namespace {

using earshot::testing::dataFile;
using earshot::testing::runToolInShell;
using earshot::testing::ScratchFolder;
using earshot::testing::ToolRun;

std::string phrase(int n) { return dataFile("enroll/hey-earshot-" + std::to_string(n) + ".wav"); }

// Runs a sox command line; the test fails when it does.
void sox(const std::string& args) {
    // -R keeps sox's random numbers the same from run to run, so the noise, and the figures
    // measured on it, repeat.
    const std::string command = "sox -R " + args;
    // A fatal assertion returns only from this helper, which must be void for it; the calling test
    // is marked as failed but goes on.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Gives each test a scratch folder of its own with two files of pure noise in it, 1.5 s each at 16
// kHz, mono, 16-bit. GoogleTest builds a new fixture for each test, so no model from an earlier
// test is there.
class EnrollTest : public ::testing::Test {
  protected:
    void SetUp() override {
        sox("-n -r 16000 -c 1 -b 16 " + mDir.file("white.wav") + " synth 1.5 whitenoise vol 0.3");
        sox("-n -r 16000 -c 1 -b 16 " + mDir.file("pink.wav") + " synth 1.5 pinknoise vol 0.3");
    }

    // The phrase recording n under pink noise at volume, as loud as the recording is long.
    std::string noisy(int n, const std::string& volume) {
        const std::string noise = mDir.file("noise" + std::to_string(n) + ".wav");
        const std::string out = mDir.file("noisy" + std::to_string(n) + ".wav");
        // synth is given no length, so it takes that of the input recording. The noise file
        // therefore matches the recording it is mixed with in the next step.
        sox(phrase(n) + " " + noise + " synth pinknoise vol " + volume);
        sox("-m " + phrase(n) + " " + noise + " " + out);
        return out;
    }

    ToolRun enroll(const std::string& samples) {
        return runToolInShell("enroll -o " + mDir.file("out.model") + " " + samples);
    }

    ScratchFolder mDir;
};

// The noise is paired with a good recording, so the message must pick out the right file. One bad
// recording stops the whole enrolment: no model is written.
TEST_F(EnrollTest, NoiseAloneIsRefusedByName) {
    for (const char* name : {"white.wav", "pink.wav"}) {
        SCOPED_TRACE(name);
        ToolRun run = enroll(mDir.file(name) + " " + phrase(1));
        EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
        EXPECT_EQ(run.err, "earshot enroll: " + mDir.file(name) + ": no speech found\n");
        EXPECT_FALSE(std::ifstream(mDir.file("out.model")).good());
    }
}

TEST_F(EnrollTest, ARecordingUnlikeTheOthersIsRefusedWithItsMeasure) {
    // Speech, but not the phrase the other two say.
    ToolRun run = enroll(phrase(1) + " " + phrase(2) + " " + dataFile("no-phrase.wav"));
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    const std::string expected = "earshot enroll: " + dataFile("no-phrase.wav") +
                                 ": unlike the other recordings: they detect it at confidence ";
    // rfind from position 0 can match only there, so this asks whether the output starts with the
    // expected text.
    ASSERT_EQ(run.err.rfind(expected, 0), 0u) << run.err;
    // The number follows the prefix directly, and atoi stops at the first character that is not a
    // digit.
    int odd = std::atoi(run.err.c_str() + expected.size());
    EXPECT_LT(odd, 40) << run.err;
    EXPECT_NE(run.err.find(", while they detect each other at "), std::string::npos) << run.err;
}

TEST_F(EnrollTest, ConsistencyIsPrintedForEachRecording) {
    // The single quotes keep the phrase's space within one shell argument. Its leading 4 is the
    // number that the report's first line must show.
    ToolRun run = enroll(phrase(1) + " " + phrase(2) + " " + phrase(3) + " " +
                         dataFile("other-voice.wav") + " --phrase '4:hey earshot:en'");
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    const std::string head =
        "phrase 4: consistency (each recording's confidence against the others): ";
    ASSERT_EQ(run.out.rfind(head, 0), 0u) << run.out;
    for (const std::string& file : {phrase(1), phrase(2), phrase(3), dataFile("other-voice.wav")}) {
        // The space after the name ends the match at the whole file name; the +1 below steps over
        // it to the number.
        size_t at = run.out.find(file + " ");
        ASSERT_NE(at, std::string::npos) << file << "\n" << run.out;
        int confidence = std::atoi(run.out.c_str() + at + file.size() + 1);
        // A missing number would be read as 0 and fail here. The same phrase in another voice must
        // reach 55 as well.
        EXPECT_GE(confidence, 55) << file;
        EXPECT_LE(confidence, 100) << file;
    }
}

TEST_F(EnrollTest, SpeechCloseToItsNoiseIsEnrolledWithAWarning) {
    const std::string a = noisy(1, "0.3"), b = noisy(2, "0.3");
    ToolRun run = enroll(a + " " + b);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    for (const std::string& file : {a, b}) {
        const std::string warning = "earshot enroll: warning: " + file + ": its speech stands ";
        size_t at = run.err.find(warning);
        ASSERT_NE(at, std::string::npos) << run.err;
        // The margin in dB follows the words "its speech stands ". It must lie from 10 to 24,
        // since 25 is the limit that the warning itself quotes.
        int margin = std::atoi(run.err.c_str() + at + warning.size());
        EXPECT_GE(margin, 10) << run.err;
        EXPECT_LT(margin, 25) << run.err;
        // The search starts at this file's warning, so one printed earlier for the other file
        // cannot satisfy it.
        EXPECT_NE(run.err.find(" dB above its noise, less than 25 dB", at), std::string::npos);
    }
    // A warning does not stop the enrolment: the exit code is 0 and the tool reports what it
    // wrote.
    EXPECT_NE(run.out.find("wrote "), std::string::npos) << run.out;
}

}  // namespace
