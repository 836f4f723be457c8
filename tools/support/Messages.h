// Messages: how the tool speaks of itself on standard error. Every line a command writes about
// itself starts "earshot COMMAND: "; what concerns the tool as a whole starts "earshot: ".
#ifndef EARSHOT_TOOLS_SUPPORT_MESSAGES_H
#define EARSHOT_TOOLS_SUPPORT_MESSAGES_H

#include <string>

#include "tools/support/ExitCodes.h"

namespace earshot {
namespace tool {

// "earshot COMMAND: ", or "earshot: " when command is empty.
std::string messagePrefix(const std::string& command);

// Writes message with command's prefix on standard error; returns exitCode.
int fail(const std::string& command, const std::string& message, int exitCode = kExitFailure);

}  // namespace tool
}  // namespace earshot

#endif  // EARSHOT_TOOLS_SUPPORT_MESSAGES_H
