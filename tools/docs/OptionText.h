// OptionText: what the documentation says of one CLI11 option, as --help would: its names
// ("-o, --output"), the kind of value it takes ("TEXT"; empty for a flag) and its description.
// Hidden options (no group) are left out of the documentation. Any thread.
#ifndef EARSHOT_TOOLS_DOCS_OPTION_TEXT_H
#define EARSHOT_TOOLS_DOCS_OPTION_TEXT_H

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace earshot {
namespace tool {

struct OptionText {
    std::vector<std::string> names;  // "-o", "--output"; a positional's own name.
    std::string value;               // "TEXT", "UINT"; empty for a flag.
    std::string description;
    bool positional = false;
    bool required = false;
    bool repeatable = false;
};

// The options of command that its help shows, in its order: positionals, then the others.
std::vector<OptionText> documentedOptions(const CLI::App& command);

}  // namespace tool
}  // namespace earshot

#endif  // EARSHOT_TOOLS_DOCS_OPTION_TEXT_H
