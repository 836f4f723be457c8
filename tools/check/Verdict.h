// Verdict: the outcome of one check, as a check's body returns it in the child and as the
// parent reads it back from the child's pipe (one JSON line).
#ifndef EARSHOT_TOOLS_CHECK_VERDICT_H
#define EARSHOT_TOOLS_CHECK_VERDICT_H

#include <string>

namespace earshot {
namespace check {

enum class Outcome { kPass, kFail, kWarn, kSkip };

struct Verdict {
    Outcome outcome = Outcome::kPass;
    std::string message;   // Empty for a plain PASS.
    double seconds = 0.0;  // Filled in by the parent.
    // A SKIP because the device's API version comes before the operation the check tests: the
    // module has nothing there to test, so --strict lets it pass.
    bool beforeDeviceVersion = false;
};

Verdict pass();
// A PASS that says what it exercised ("3 recognition callbacks over 4 starts").
Verdict pass(std::string message);
Verdict warn(std::string message);
Verdict skip(std::string message);
// The SKIP of a check whose operation the device's API version does not have.
Verdict skipBeforeVersion(std::string message);
Verdict fail(std::string message);
// "in CALL: expected EXPECTED, but the module DID".
Verdict fail(const std::string& call, const std::string& expected, const std::string& did);

// "PASS", "FAIL", "WARN", "SKIP".
const char* outcomeName(Outcome outcome);

// One line of JSON without the newline, and its reverse. False when the line is not a verdict.
std::string encodeVerdict(const Verdict& verdict);
bool decodeVerdict(const std::string& line, Verdict* verdict);

}  // namespace check
}  // namespace earshot

#endif  // EARSHOT_TOOLS_CHECK_VERDICT_H
