// Checks what reaches an installed logger, what the standard error logger writes, and how a fatal
// assertion ends the process. The capture tests hold a LogCapture for a scope and read the
// messages back as fields. Tests of the default logger redirect standard error and compare its
// text, so they print with no LogCapture alive. The death tests make the failing call in a child
// process and match its standard error. LOG_TAG is defined ahead of the log header, and the ALOG
// macros take their tag from it.
#define LOG_TAG "hosttest"

#include <log/log.h>

#include <signal.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "LogCapture.h"

namespace {

using earshot::testing::LogCapture;
using earshot::testing::LogLine;

std::string pidText() { return std::to_string(static_cast<int>(getpid())); }

// Escapes the characters a POSIX extended regular expression gives a meaning to.
std::string regexQuote(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (std::string(".[]()*+?^$\\|{}").find(c) != std::string::npos) out += '\\';
        out += c;
    }
    return out;
}

TEST(LogPrint, HandsEveryFieldOfTheMessageToTheLogger) {
    LogCapture capture;
    ALOGI("info %d", 1);
    ALOGW("warning %s", "two");
    ALOGE("error %c", '3');
    __android_log_print(ANDROID_LOG_DEBUG, "othertag", "debug %.2f", 4.0);

    struct Expected {
        int32_t priority;
        const char* tag;
        const char* message;
    };
    const Expected expected[] = {
        {ANDROID_LOG_INFO, "hosttest", "info 1"},
        {ANDROID_LOG_WARN, "hosttest", "warning two"},
        {ANDROID_LOG_ERROR, "hosttest", "error 3"},
        {ANDROID_LOG_DEBUG, "othertag", "debug 4.00"},
    };
    const std::vector<LogLine> got = capture.lines();
    ASSERT_EQ(got.size(), std::size(expected));
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].structSize, sizeof(struct __android_log_message));
        EXPECT_EQ(got[i].bufferId, LOG_ID_MAIN);
        EXPECT_EQ(got[i].priority, expected[i].priority);
        EXPECT_EQ(got[i].tag, expected[i].tag);
        EXPECT_TRUE(got[i].fileIsNull);
        EXPECT_EQ(got[i].line, 0u);
        EXPECT_EQ(got[i].message, expected[i].message);
    }
}

TEST(LogPrint, NullTagAndNullFormatBecomeEmptyTexts) {
    LogCapture capture;
    const char* noFormat = nullptr;
    __android_log_print(ANDROID_LOG_INFO, nullptr, "untagged");
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    __android_log_print(ANDROID_LOG_INFO, "tag", noFormat);
#pragma GCC diagnostic pop

    const std::vector<LogLine> got = capture.lines();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].tag, "");
    EXPECT_EQ(got[0].message, "untagged");
    EXPECT_EQ(got[1].tag, "tag");
    EXPECT_EQ(got[1].message, "");
}

TEST(LogPrint, NullLoggerRestoresStandardError) {
    {
        LogCapture capture;
        ALOGI("to the capture");
        EXPECT_EQ(capture.lines().size(), 1u);
    }
    // LogCapture's destructor installed the null logger.
    testing::internal::CaptureStderr();
    ALOGI("to stderr");
    const std::string err = testing::internal::GetCapturedStderr();
    // The brief form is priority letter, slash, tag, process id in parentheses, colon, space,
    // message and newline.
    EXPECT_EQ(err, "I/hosttest(" + pidText() + "): to stderr\n");
}

TEST(LogPrint, LongMessageIsCutSafely) {
    const std::string longText(100000, 'a');
    LogCapture capture;
    ALOGW("%s", longText.c_str());
    const std::vector<LogLine> got = capture.lines();
    ASSERT_EQ(got.size(), 1u);
    // The exact limit is left open: at least 1000 of the 100000 characters must survive, and the
    // compare requires them to be an unaltered start of the text, with no marker added at the cut.
    EXPECT_GE(got[0].message.size(), 1000u);
    EXPECT_LT(got[0].message.size(), longText.size());
    EXPECT_EQ(longText.compare(0, got[0].message.size(), got[0].message), 0);
}

TEST(StderrLogger, WritesOneBriefLinePerMessage) {
    struct Case {
        int32_t priority;
        char letter;
    };
    // Priorities without a letter of their own, including -1 and 100 outside the enum, still print
    // a line, with '?'. ANDROID_LOG_INFO, which is 4, gives "I/mytag(pid): value 4".
    const Case cases[] = {
        {ANDROID_LOG_UNKNOWN, '?'},
        {ANDROID_LOG_DEFAULT, '?'},
        {ANDROID_LOG_VERBOSE, 'V'},
        {ANDROID_LOG_DEBUG, 'D'},
        {ANDROID_LOG_INFO, 'I'},
        {ANDROID_LOG_WARN, 'W'},
        {ANDROID_LOG_ERROR, 'E'},
        {ANDROID_LOG_FATAL, 'F'},
        {ANDROID_LOG_SILENT, '?'},
        {-1, '?'},
        {100, '?'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.priority);
        testing::internal::CaptureStderr();
        __android_log_print(c.priority, "mytag", "value %d", c.priority);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, std::string(1, c.letter) + "/mytag(" + pidText() + "): value " +
                           std::to_string(c.priority) + "\n");
    }
}

TEST(StderrLogger, PrintsNullTagAndMessageAsEmpty) {
    struct __android_log_message m = {};
    m.struct_size = sizeof(m);
    m.priority = ANDROID_LOG_ERROR;
    m.tag = nullptr;
    m.message = nullptr;
    testing::internal::CaptureStderr();
    __android_log_stderr_logger(&m);
    // A null message pointer must write nothing: the expected text is the single line from the
    // call before.
    __android_log_stderr_logger(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "E/(" + pidText() + "): \n");
}

TEST(StderrLogger, OverlongLineIsCutAndStillEndsTheLine) {
    const std::string longTag(20000, 't');
    const std::string longText(20000, 'm');
    struct __android_log_message m = {};
    m.struct_size = sizeof(m);
    m.priority = ANDROID_LOG_INFO;
    m.tag = longTag.c_str();
    m.message = longText.c_str();
    testing::internal::CaptureStderr();
    __android_log_stderr_logger(&m);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_GE(err.size(), 1000u);
    // The whole output is shorter than the 20000-character tag, so the cut falls inside the tag
    // and the message is lost, yet the newline is kept as the last character.
    EXPECT_LT(err.size(), longTag.size());
    EXPECT_EQ(err.rfind("I/ttt", 0), 0u);
    EXPECT_EQ(err.back(), '\n');
    EXPECT_EQ(err.find('\n'), err.size() - 1);
}

TEST(StderrLogger, ConcurrentLinesDoNotInterleave) {
    constexpr int kThreads = 8;
    constexpr int kLines = 200;
    // Long lines make it likelier that a line written in pieces would be split by another thread.
    const std::string padding(300, 'p');
    testing::internal::CaptureStderr();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &padding] {
            for (int i = 0; i < kLines; ++i) ALOGI("%d %d %s", t, i, padding.c_str());
        });
    }
    for (std::thread& thread : threads) thread.join();
    const std::string err = testing::internal::GetCapturedStderr();

    const std::string prefix = "I/hosttest(" + pidText() + "): ";
    // Counts how often line i of thread t was seen. Each count must end at 1, so a lost line and a
    // doubled one cannot cancel out behind the right total of 1600.
    std::vector<std::vector<int>> seen(kThreads, std::vector<int>(kLines, 0));
    size_t lines = 0;
    size_t start = 0;
    while (start < err.size()) {
        const size_t end = err.find('\n', start);
        ASSERT_NE(end, std::string::npos) << "unterminated line";
        const std::string line = err.substr(start, end - start);
        start = end + 1;
        ++lines;
        int t = -1;
        int i = -1;
        // The prefix is checked first because the scan starts prefix.size() characters into the
        // line. The range check after the scan guards the indexes into seen.
        ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
        ASSERT_EQ(sscanf(line.c_str() + prefix.size(), "%d %d", &t, &i), 2) << line;
        ASSERT_TRUE(t >= 0 && t < kThreads && i >= 0 && i < kLines) << line;
        EXPECT_EQ(line, prefix + std::to_string(t) + " " + std::to_string(i) + " " + padding);
        ++seen[static_cast<size_t>(t)][static_cast<size_t>(i)];
    }
    EXPECT_EQ(lines, static_cast<size_t>(kThreads * kLines));
    for (const auto& perThread : seen) {
        for (int count : perThread) EXPECT_EQ(count, 1);
    }
}

class LogAssertDeathTest : public testing::Test {
  protected:
    // The threadsafe style runs the test binary afresh for the child rather than just forking,
    // which matters because other tests here start threads.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(LogAssertDeathTest, LogsFatalLineWithTheGivenPartsThenAborts) {
    const std::string longText(10000, 'x');
    struct Case {
        const char* cond;
        const char* message;  // formatted through "%s"; null passes a null format
        std::string expected;
        bool wholeLine;  // false: the expected text is only the line's start
    };
    // Condition and message are joined by ": ", and a null one drops out with its separator. The
    // long message may be cut, so that case gives a start and lets x* match however many further
    // characters remain.
    const Case cases[] = {
        {"x > 1", "value 3", "Assertion failed: x > 1: value 3", true},
        {nullptr, "only the message", "Assertion failed: only the message", true},
        {"only the condition", nullptr, "Assertion failed: only the condition", true},
        {nullptr, nullptr, "Assertion failed", true},
        {"long", longText.c_str(), "Assertion failed: long: xxxxxxxxxx", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // The process id is matched as digits because the line comes from the child, whose id
        // differs from pidText() here.
        const std::string pattern =
            "F/assertion\\([0-9]+\\): " + regexQuote(c.expected) + (c.wholeLine ? "\n" : "x*\n");
        // Does not return: __android_log_assert ends the process, so with a null message the
        // second call is not reached.
        const auto die = [&c] {
            if (c.message == nullptr) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
                __android_log_assert(c.cond, "assertion", c.message);
#pragma GCC diagnostic pop
            }
            __android_log_assert(c.cond, "assertion", "%s", c.message);
        };
        EXPECT_EXIT(die(), testing::KilledBySignal(SIGABRT), pattern);
    }
}

TEST_F(LogAssertDeathTest, FatalIfStopsOnlyWhenTheConditionHolds) {
    int value = 2;
    LOG_ALWAYS_FATAL_IF(value == 3, "never %d", value);
    // The macro puts the source text of the condition, "value == 2", in front of the formatted
    // message.
    EXPECT_EXIT(LOG_ALWAYS_FATAL_IF(value == 2, "value is %d", value),
                testing::KilledBySignal(SIGABRT),
                "F/hosttest\\([0-9]+\\): Assertion failed: value == 2: value is 2\n");
}

TEST_F(LogAssertDeathTest, InstalledLoggerReceivesTheFatalMessage) {
    const auto die = [] {
        // Installed within the statement that runs in the child, so the parent's logger stays as
        // it was. It writes to standard error because that is what EXPECT_EXIT matches.
        __android_log_set_logger([](const struct __android_log_message* m) {
            fprintf(stderr, "custom priority=%d tag=%s message=%s\n", m->priority, m->tag,
                    m->message);
        });
        __android_log_assert("cond", "tag", "text %d", 5);
    };
    // 7 is ANDROID_LOG_FATAL. The logger gets the assembled text, and the process must still abort
    // once the logger returns.
    EXPECT_EXIT(die(), testing::KilledBySignal(SIGABRT),
                "custom priority=7 tag=tag message=Assertion failed: cond: text 5\n");
}

}  // namespace
