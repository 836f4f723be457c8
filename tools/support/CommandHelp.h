// CommandHelp: the part of a command's --help after its options: the environment variables it
// reads and its exit codes (ExitCodes.h). It is the command's CLI11 footer, in sections the
// manual pages are made from (tools/docs), so that both say the same:
//
//   Environment:
//     NAME  what it does
//
//   Exit codes:
//     0  ...
#ifndef EARSHOT_TOOLS_SUPPORT_COMMAND_HELP_H
#define EARSHOT_TOOLS_SUPPORT_COMMAND_HELP_H

#include <CLI/CLI.hpp>

#include <string>
#include <utility>
#include <vector>

namespace earshot {
namespace tool {

struct EnvironmentVariable {
    std::string name;
    std::string meaning;
};

// The variables the tool and the device it binds read, by name.
EnvironmentVariable modulePathVariable();
EnvironmentVariable referenceInputVariable();
EnvironmentVariable referenceFormatVariable();
EnvironmentVariable referencePaceVariable();
EnvironmentVariable referenceTraceVariable();

// The section titles of the footer.
constexpr char kEnvironmentSection[] = "Environment:";
constexpr char kExitCodesSection[] = "Exit codes:";

// Adds to command's footer (after what it holds already) the variables it reads (or that it
// reads none) and its exit codes, where failureMeans says what exit code 1 stands for in it.
void describeCommand(CLI::App* command, const std::vector<EnvironmentVariable>& variables,
                     const std::string& failureMeans);

// A footer's sections: each title with its entries (name, meaning; an entry whose name and
// meaning are not set apart by two spaces is all name).
using HelpSection = std::pair<std::string, std::vector<std::pair<std::string, std::string>>>;
std::vector<HelpSection> parseFooter(const std::string& footer);

}  // namespace tool
}  // namespace earshot

#endif  // EARSHOT_TOOLS_SUPPORT_COMMAND_HELP_H
