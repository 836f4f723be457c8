// Completion: the bash completion script of the tool, made from its command line
// (tools/ToolApp.h): the commands after "earshot", each command's options after it, and file
// names elsewhere. It uses the bash-completion package's _init_completion and _filedir. Any
// thread.
#ifndef EARSHOT_TOOLS_DOCS_COMPLETION_H
#define EARSHOT_TOOLS_DOCS_COMPLETION_H

#include <CLI/CLI.hpp>

#include <string>

namespace earshot {
namespace tool {

std::string bashCompletion(const CLI::App& app);

}  // namespace tool
}  // namespace earshot

#endif  // EARSHOT_TOOLS_DOCS_COMPLETION_H
