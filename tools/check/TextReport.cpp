/*
 * Turns the list of check results into counts and prints the text form of the report. summarize
 * fills in only the counts and the time, so the caller must set strict and interruptedDuring
 * before printTextSummary, which reads both. Each result line is flushed as it is written, so it
 * shows even while a later check is still running.
 */
#include <cstdio>

#include "tools/check/Report.h"

namespace earshot {
namespace check {

Summary summarize(const std::vector<CheckResult>& results, double seconds) {
    Summary summary;
    summary.seconds = seconds;
    for (const CheckResult& result : results) {
        switch (result.verdict.outcome) {
            case Outcome::kPass:
                ++summary.passed;
                break;
            case Outcome::kFail:
                ++summary.failed;
                break;
            case Outcome::kWarn:
                ++summary.warned;
                break;
            case Outcome::kSkip:
                ++summary.skipped;
                // Counted in both fields, since runFailed subtracts this one from skipped. Under
                // strict, 3 skipped with 2 of them before the version leave 1, which fails the
                // run; 2 and 2 leave 0.
                if (result.verdict.beforeDeviceVersion) ++summary.skippedBeforeVersion;
                break;
        }
    }
    return summary;
}

std::string summaryLine(const Summary& summary) {
    return std::to_string(summary.passed) + " passed, " + std::to_string(summary.failed) +
           " failed, " + std::to_string(summary.warned) + " warned, " +
           std::to_string(summary.skipped) + " skipped";
}

void printTextResult(std::ostream& out, const CheckResult& result) {
    out << outcomeName(result.verdict.outcome) << " " << result.check->name;
    if (!result.verdict.message.empty()) out << ": " << result.verdict.message;
    out << std::endl;
}

void printTextSummary(std::ostream& out, const Summary& summary) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", summary.seconds);
    out << summaryLine(summary) << "\nchecked in " << seconds << " s" << std::endl;
    if (!summary.interruptedDuring.empty()) {
        out << "interrupted during " << summary.interruptedDuring
            << ": it and the checks after it did not run" << std::endl;
    }
    // With no failed check, runFailed can be true only through strict, so this line explains a
    // failing run that shows no FAIL.
    if (summary.failed == 0 && summary.runFailed()) {
        out << "--strict: the warned and skipped checks fail the run" << std::endl;
    }
}

}  // namespace check
}  // namespace earshot
