// ManPage: the manual pages of the tool, in roff (man(7)), made from its command line
// (tools/ToolApp.h): earshot(1), listing the commands, and earshot-COMMAND(1) for each, with its
// options, environment and exit codes as its --help gives them. Any thread.
#ifndef EARSHOT_TOOLS_DOCS_MAN_PAGE_H
#define EARSHOT_TOOLS_DOCS_MAN_PAGE_H

#include <CLI/CLI.hpp>

#include <string>

namespace earshot {
namespace tool {

// The page of the whole tool; app is the tool's command line.
std::string toolManPage(const CLI::App& app, const std::string& version);

// The page of one command, a subcommand of app.
std::string commandManPage(const CLI::App& command, const std::string& version);

// Text made safe for roff: backslashes and hyphens escaped, a leading control character
// guarded.
std::string roffEscape(const std::string& text);

}  // namespace tool
}  // namespace earshot

#endif  // EARSHOT_TOOLS_DOCS_MAN_PAGE_H
