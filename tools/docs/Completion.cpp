/*
 * Builds the completion script as one string in a single walk over the subcommands, which yields
 * both the word list for the first argument and a case branch of options for each command. Option
 * names come from documentedOptions, so hidden options are not offered.
 */
#include "tools/docs/Completion.h"

#include "tools/docs/OptionText.h"

namespace earshot {
namespace tool {

namespace {

// The option names of command, space-separated.
std::string optionWords(const CLI::App& command) {
    std::string words;
    for (const OptionText& option : documentedOptions(command)) {
        // A positional has no dashed name to offer; the script completes its place with file
        // names.
        if (option.positional) continue;
        for (const std::string& name : option.names) words += (words.empty() ? "" : " ") + name;
    }
    return words;
}

}  // namespace

std::string bashCompletion(const CLI::App& app) {
    std::string commands;
    std::string cases;
    // An empty filter makes CLI11 return every subcommand, not just those parsed.
    for (const CLI::App* command : app.get_subcommands({})) {
        commands += (commands.empty() ? "" : " ") + command->get_name();
        // A command x with options -a and --bc gives the branch: x) options="-a --bc" ;;
        cases +=
            "        " + command->get_name() + ") options=\"" + optionWords(*command) + "\" ;;\n";
    }
    return "# bash completion for earshot; made from its command line when it is built.\n"
           "_earshot() {\n"
           "    local cur prev words cword\n"
           "    _init_completion || return\n"
           "    if [[ $cword -eq 1 ]]; then\n"
           "        COMPREPLY=($(compgen -W \"" +
           commands + " " + optionWords(app) +
           "\" -- \"$cur\"))\n"
           "        return\n"
           "    fi\n"
           "    local options=\"\"\n"
           "    case \"${words[1]}\" in\n" +
           cases +
           "    esac\n"
           "    if [[ $cur == -* ]]; then\n"
           "        COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
           "        return\n"
           "    fi\n"
           "    _filedir\n"
           "}\n"
           "complete -F _earshot earshot\n";
}

}  // namespace tool
}  // namespace earshot
