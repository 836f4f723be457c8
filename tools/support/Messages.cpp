/*
 * Composes the tool's message prefix and writes prefixed lines to standard error. fail() hands
 * back the exit code it was given, so a caller can report and return in one statement.
 */
#include "tools/support/Messages.h"

#include <iostream>

namespace earshot {
namespace tool {

namespace {

constexpr char kToolName[] = "earshot";

}  // namespace

std::string messagePrefix(const std::string& command) {
    return command.empty() ? std::string(kToolName) + ": "
                           : std::string(kToolName) + " " + command + ": ";
}

int fail(const std::string& command, const std::string& message, int exitCode) {
    std::cerr << messagePrefix(command) << message << "\n";
    return exitCode;
}

}  // namespace tool
}  // namespace earshot
