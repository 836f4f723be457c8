// ToolApp: the tool's whole command line: every command of the table (Commands.h) with its own
// options, and the options every command takes. The driver (main.cpp) parses with it and runs
// the command chosen; the documentation generator (docs/) writes the manual pages and the shell
// completion from it, so neither can drift from --help. Made and used on one thread.
#ifndef EARSHOT_TOOLS_TOOL_APP_H
#define EARSHOT_TOOLS_TOOL_APP_H

#include <CLI/CLI.hpp>

#include <string>
#include <utility>
#include <vector>

#include "tools/support/Command.h"

namespace earshot {
namespace tool {

struct GlobalOptions {
    std::string modulePath;
    bool verbose = false;
};

class ToolApp {
  public:
    ToolApp();
    ToolApp(const ToolApp&) = delete;
    ToolApp& operator=(const ToolApp&) = delete;

    CLI::App& app() { return mApp; }
    const GlobalOptions& global() const { return mGlobal; }
    // Each command's subcommand and what runs it, in the table's order.
    const std::vector<std::pair<CLI::App*, CommandRun>>& commands() const { return mCommands; }

  private:
    CLI::App mApp;
    GlobalOptions mGlobal;
    std::vector<std::pair<CLI::App*, CommandRun>> mCommands;
};

}  // namespace tool
}  // namespace earshot

#endif  // EARSHOT_TOOLS_TOOL_APP_H
