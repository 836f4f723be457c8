// OptionChecks: the checks of the tool's option values, each failing with a message that says
// what the value must be (CLI11 prefixes it with the option's name).
#ifndef EARSHOT_TOOLS_SUPPORT_OPTION_CHECKS_H
#define EARSHOT_TOOLS_SUPPORT_OPTION_CHECKS_H

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace earshot {
namespace tool {

// The longest time limit, so that a deadline computed from it fits the clock.
constexpr double kMaxSeconds = 1e9;

// A finite number of seconds above 0 and at most kMaxSeconds.
CLI::Validator positiveSeconds();

// A confidence level: a whole number from 0 to 100.
CLI::Validator confidenceLevel();

// Permission bits as chmod takes them in octal: 0 to 777 (660 lets the group in).
CLI::Validator permissionBits();

// The bits permissionBits() accepted in text.
unsigned permissionBitsValue(const std::string& text);

// One of the words the list names (for a message "must be a or b").
CLI::Validator oneOf(const std::vector<std::string>& words);

}  // namespace tool
}  // namespace earshot

#endif  // EARSHOT_TOOLS_SUPPORT_OPTION_CHECKS_H
