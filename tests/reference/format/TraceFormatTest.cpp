/*
 * Writes a trace as CSV text and parses it back, then feeds the parser text it must refuse. The
 * round trip fixes the layout, with a confidence and a level column for each phrase, and the table
 * of bad texts fixes the line number in the error.
 */
#include "modules/reference/format/TraceFormat.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

using earshot::reference::formatTraceRow;
using earshot::reference::parseTrace;
using earshot::reference::Trace;
using earshot::reference::traceHeader;
using earshot::reference::TraceRow;

TEST(TraceFormatTest, RowsReadBackAsWritten) {
    TraceRow quiet;
    quiet.timeS = 1.23;
    // Written with one decimal, so it reads back as -31.4 and not -31.44.
    quiet.inputDbfs = -31.44f;
    quiet.confidences = {48, 3};
    quiet.levels = {55, 70};
    TraceRow detected = quiet;
    detected.timeS = 1.24;
    detected.detected = {5, 9};
    const std::string text = traceHeader({5, 9}) + formatTraceRow(quiet) + formatTraceRow(detected);
    // Confidence and level alternate phrase by phrase in the order of the ids. The detected column
    // comes last: empty but with its comma when nothing was detected, ids separated by spaces
    // otherwise.
    EXPECT_EQ(text,
              "time_s,input_dbfs,confidence_5,level_5,confidence_9,level_9,detected\n"
              "1.23,-31.4,48,55,3,70,\n"
              "1.24,-31.4,48,55,3,70,5 9\n");
    std::istringstream in(text);
    Trace trace;
    std::string error;
    ASSERT_TRUE(parseTrace(in, &trace, &error)) << error;
    EXPECT_EQ(trace.phraseIds, (std::vector<uint32_t>{5, 9}));
    ASSERT_EQ(trace.rows.size(), 2u);
    EXPECT_DOUBLE_EQ(trace.rows[1].timeS, 1.24);
    EXPECT_FLOAT_EQ(trace.rows[1].inputDbfs, -31.4f);
    EXPECT_EQ(trace.rows[1].confidences, (std::vector<uint32_t>{48, 3}));
    EXPECT_EQ(trace.rows[1].levels, (std::vector<uint32_t>{55, 70}));
    EXPECT_EQ(trace.rows[1].detected, (std::vector<uint32_t>{5, 9}));
    EXPECT_TRUE(trace.rows[0].detected.empty());
}

struct BadTrace {
    const char* name;
    std::string text;
    const char* error;
};

class TraceFormatBadTest : public ::testing::TestWithParam<BadTrace> {};

TEST_P(TraceFormatBadTest, NamesTheLine) {
    std::istringstream in(GetParam().text);
    Trace trace;
    std::string error;
    EXPECT_FALSE(parseTrace(in, &trace, &error));
    // rfind from position 0 matches at the start alone, so the message must begin with the line it
    // blames; more text may follow.
    EXPECT_EQ(error.rfind(GetParam().error, 0), 0u) << error;
}

const std::string kHeader = "time_s,input_dbfs,confidence_5,level_5,detected\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, TraceFormatBadTest,
    ::testing::Values(
        BadTrace{"Empty", "", "line 1 is not a trace's header"},
        BadTrace{"OtherCsv", "a,b,c\n", "line 1 is not a trace's header"},
        BadTrace{"LevelOfAnotherPhrase", "time_s,input_dbfs,confidence_5,level_6,detected\n",
                 "line 1 is not a trace's header"},
        BadTrace{"MissingField", kHeader + "0.00,-40.0,3,\n", "line 2 is not a row"},
        BadTrace{"ConfidenceAbove100", kHeader + "0.00,-40.0,101,55,\n", "line 2 is not a row"},
        BadTrace{"NegativeTime", kHeader + "-0.01,-40.0,1,55,\n", "line 2 is not a row"},
        BadTrace{"LevelNotANumber", kHeader + "0.00,loud,1,55,\n", "line 2 is not a row"},
        BadTrace{"DetectedNotAnId", kHeader + "0.00,-40.0,1,55,\n0.01,-40.0,1,55,x\n",
                 "line 3 is not a row"}),
    [](const ::testing::TestParamInfo<BadTrace>& c) { return std::string(c.param.name); });

}  // namespace
