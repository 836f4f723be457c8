/*
 * Writes results as JSON for a program to read: one object per check and one for the whole run,
 * told apart by their kind field. Each object is dumped without indentation on a line of its own
 * and flushed at once, so a reader can take the output line by line without waiting for a buffer
 * to fill.
 */
#include <nlohmann/json.hpp>

#include "tools/check/Report.h"

namespace earshot {
namespace check {

void printJsonResult(std::ostream& out, const CheckResult& result) {
    nlohmann::json json = {{"kind", "check"},
                           {"name", result.check->name},
                           {"verdict", outcomeName(result.verdict.outcome)},
                           {"message", result.verdict.message},
                           {"seconds", result.verdict.seconds}};
    out << json.dump() << std::endl;
}

void printJsonSummary(std::ostream& out, const Summary& summary) {
    nlohmann::json json = {{"kind", "summary"},
                           {"passed", summary.passed},
                           {"failed", summary.failed},
                           {"warned", summary.warned},
                           {"skipped", summary.skipped},
                           {"skipped_before_device_version", summary.skippedBeforeVersion},
                           {"seconds", summary.seconds},
                           {"strict", summary.strict},
                           {"run_failed", summary.runFailed()},
                           {"text", summaryLine(summary)}};
    // Set to null first so that the key is present in every summary; a non-empty interruptedDuring
    // then replaces it.
    json["interrupted_during"] = nullptr;
    if (!summary.interruptedDuring.empty()) json["interrupted_during"] = summary.interruptedDuring;
    out << json.dump() << std::endl;
}

}  // namespace check
}  // namespace earshot
