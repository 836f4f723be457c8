// UsageErrors: the option parser's complaints in the tool's words, "earshot COMMAND: what is
// wrong" and a hint to --help, exit code 2 like every usage error.
#ifndef EARSHOT_TOOLS_SUPPORT_USAGE_ERRORS_H
#define EARSHOT_TOOLS_SUPPORT_USAGE_ERRORS_H

#include <CLI/CLI.hpp>

#include <string>

namespace earshot {
namespace tool {

// The failure message of tool, the parser of the whole command line, for error: prefixed with
// the command being parsed, or naming the commands when none was given. Set it with
// tool.failure_message().
std::string usageErrorMessage(const CLI::App* tool, const CLI::Error& error);

// Refuses the command line with message, from a check of a command's options that the parser
// cannot make itself (run it as the command's parse callback).
[[noreturn]] void refuseUsage(const std::string& message);

}  // namespace tool
}  // namespace earshot

#endif  // EARSHOT_TOOLS_SUPPORT_USAGE_ERRORS_H
