#include "tools/support/UsageErrors.h"

#include <cctype>
#include <vector>

#include "tools/support/Messages.h"

namespace earshot {
namespace tool {

namespace {

constexpr char kHelpHint[] = "Run with --help for more information.\n";

// "a subcommand is required: properties, enroll, ...", in the order the tool declares them.
std::string commandRequired(const CLI::App* tool) {
    std::string text = "a subcommand is required:";
    const char* separator = " ";
    for (const CLI::App* command : tool->get_subcommands([](const CLI::App*) { return true; })) {
        text += separator + command->get_name();
        separator = ", ";
    }
    return text;
}

// The parser's sentence as a clause after the prefix.
std::string clause(std::string text) {
    if (!text.empty() && std::isupper(static_cast<unsigned char>(text[0]))) {
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    }
    return text;
}

}  // namespace

std::string usageErrorMessage(const CLI::App* tool, const CLI::Error& error) {
    const std::vector<CLI::App*> parsed = tool->get_subcommands();
    if (parsed.empty()) {
        // The tool itself requires nothing but a command.
        const bool noCommand = dynamic_cast<const CLI::RequiredError*>(&error) != nullptr;
        return messagePrefix("") + (noCommand ? commandRequired(tool) : clause(error.what())) +
               "\n" + kHelpHint;
    }
    return messagePrefix(parsed.back()->get_name()) + clause(error.what()) + "\n" + kHelpHint;
}

void refuseUsage(const std::string& message) {
    throw CLI::ValidationError(message, CLI::ExitCodes::ValidationError);
}

}  // namespace tool
}  // namespace earshot
