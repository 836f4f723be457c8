/*
 * Turns CLI11's option objects into plain OptionText values, sorted into positionals and named
 * options, so that the page and completion writers need not query CLI11 themselves.
 */
#include "tools/docs/OptionText.h"

namespace earshot {
namespace tool {

std::vector<OptionText> documentedOptions(const CLI::App& command) {
    std::vector<OptionText> positionals, named;
    for (const CLI::Option* option : command.get_options()) {
        if (option->get_group().empty()) continue;
        OptionText text;
        text.positional = option->get_positional();
        text.required = option->get_required();
        // An option that accepts more than one value counts as repeatable.
        text.repeatable = option->get_expected_max() > 1;
        text.description = option->get_description();
        if (text.positional) {
            text.names = {option->get_name(true)};
        } else {
            for (const std::string& s : option->get_snames()) text.names.push_back("-" + s);
            for (const std::string& l : option->get_lnames()) text.names.push_back("--" + l);
        }
        // A type size of 0 marks a flag, whose value stays empty.
        if (option->get_type_size() != 0) text.value = option->get_type_name();
        (text.positional ? positionals : named).push_back(std::move(text));
    }
    // Each group keeps its own order.
    positionals.insert(positionals.end(), named.begin(), named.end());
    return positionals;
}

}  // namespace tool
}  // namespace earshot
