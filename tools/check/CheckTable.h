// CheckTable: the checks `earshot check-module` runs, in the order it runs them. The help text,
// the README section and every report are written from this one table.
#ifndef EARSHOT_TOOLS_CHECK_CHECK_TABLE_H
#define EARSHOT_TOOLS_CHECK_CHECK_TABLE_H

#include <cstdint>
#include <string>
#include <vector>

#include "tools/check/CallTracker.h"
#include "tools/check/ModelBlocks.h"
#include "tools/check/Verdict.h"

namespace earshot {
namespace check {

constexpr uint32_t kDefaultTimeoutMs = 30000;

struct CheckOptions {
    double seconds = 2.0;  // How long the timed checks run.
    // How long a device call may take before it counts as hung, and how long a check waits past
    // --seconds for the first callback: a hang guard, far above what any device needs.
    uint32_t timeoutMs = kDefaultTimeoutMs;
};

// What a check's body gets, in its child.
struct CheckContext {
    CheckOptions options;
    CheckModels models;
    CallTracker* tracker = nullptr;  // The child's tracker; never null in a body.
    // Whether module.record runs too: then the other checks leave the loader's reason to it.
    bool recordChecked = false;
};

using CheckBody = Verdict (*)(const CheckContext& context);

struct Check {
    const char* name;  // Stable: vendors' scripts and CI select and read checks by it.
    const char* what;  // What the check checks, one sentence.
    const char* how;   // How it goes about it, one sentence.
    CheckBody body;
};

const std::vector<Check>& checkTable();

// The check named name, or null.
const Check* findCheck(const std::string& name);

// "name: what" a line, for --help.
std::string checksHelp();

// The README's list of the checks, in Markdown (`check-module --list-markdown`).
std::string checksMarkdown();

}  // namespace check
}  // namespace earshot

#endif  // EARSHOT_TOOLS_CHECK_CHECK_TABLE_H
