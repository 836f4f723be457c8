// Command: one of the tool's commands as the driver's table holds it. A command declares its own
// options on the subcommand the driver made for it and returns the function that runs it; the
// option values live in that function's captures, so parsing the command line sets them and
// nothing is copied or patched afterwards. The driver adds the options every command takes
// (--module-path, -v), applies -v itself and hands the module folder to the run.
#ifndef EARSHOT_TOOLS_SUPPORT_COMMAND_H
#define EARSHOT_TOOLS_SUPPORT_COMMAND_H

#include <CLI/CLI.hpp>

#include <functional>
#include <string>

#include "tools/support/ExitCodes.h"
#include "tools/support/Messages.h"

namespace earshot {
namespace tool {

// What a command runs with besides its own options.
struct CommandContext {
    std::string name;        // The command's name, which prefixes its messages.
    std::string modulePath;  // The folder the module must come from; empty for the loader's own.

    // "earshot NAME: ", for a line the command writes about itself.
    std::string prefix() const { return messagePrefix(name); }
    // Writes "earshot NAME: message" on standard error; returns exitCode.
    int fail(const std::string& message, int exitCode = kExitFailure) const {
        return tool::fail(name, message, exitCode);
    }
};

// Runs a parsed command; returns the process's exit code.
using CommandRun = std::function<int(const CommandContext& context)>;

struct Command {
    const char* name;
    const char* summary;  // One line for --help.
    // Adds the command's options to command and returns what runs it.
    CommandRun (*declare)(CLI::App* command);
};

}  // namespace tool
}  // namespace earshot

#endif  // EARSHOT_TOOLS_SUPPORT_COMMAND_H
