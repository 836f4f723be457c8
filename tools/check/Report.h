// Report: the check-module report in its three forms. The text and JSON lines are printed as
// each check ends; the JUnit file is written once, at the end.
#ifndef EARSHOT_TOOLS_CHECK_REPORT_H
#define EARSHOT_TOOLS_CHECK_REPORT_H

#include <ostream>
#include <string>
#include <vector>

#include "tools/check/CheckTable.h"
#include "tools/check/Verdict.h"

namespace earshot {
namespace check {

struct CheckResult {
    const Check* check;
    Verdict verdict;
};

struct Summary {
    int passed = 0;
    int failed = 0;
    int warned = 0;
    int skipped = 0;
    int skippedBeforeVersion = 0;  // Of the skipped: the device's API version lacks what they test.
    double seconds = 0.0;
    // --strict: a SKIP or WARN fails the run as a FAIL does, except a SKIP of an operation the
    // device's API version does not have.
    bool strict = false;
    // The check an interrupt ended, when one did: it and the checks after it did not run.
    std::string interruptedDuring;

    // Whether the run fails (exit 1).
    bool runFailed() const {
        return failed > 0 || (strict && warned + skipped - skippedBeforeVersion > 0);
    }
};

Summary summarize(const std::vector<CheckResult>& results, double seconds);

// "N passed, N failed, N warned, N skipped".
std::string summaryLine(const Summary& summary);

// Text: "PASS name", "FAIL name: message"; the summary line, then "checked in N.N s", then
// "interrupted during NAME ..." when an interrupt ended the run, and, when only --strict fails
// the run, a line that says so.
void printTextResult(std::ostream& out, const CheckResult& result);
void printTextSummary(std::ostream& out, const Summary& summary);

// JSON: one object a line, {"kind":"check",...} a check, then {"kind":"summary",...}, whose
// "strict" and "run_failed" say whether --strict was given and whether the run fails, and
// "interrupted_during" names the check an interrupt ended (null when none did).
void printJsonResult(std::ostream& out, const CheckResult& result);
void printJsonSummary(std::ostream& out, const Summary& summary);

// A JUnit XML report: one test suite, one test case a check (FAIL a failure, SKIP skipped,
// WARN a pass with "WARN: " and the warning as its output, a PASS's message its output). False with
// *error when the file cannot be written.
bool writeJunitReport(const std::string& path, const std::vector<CheckResult>& results,
                      const Summary& summary, std::string* error);

}  // namespace check
}  // namespace earshot

#endif  // EARSHOT_TOOLS_CHECK_REPORT_H
