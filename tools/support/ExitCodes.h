// ExitCodes: how every earshot command ends: 0 success, 1 failure (with the failed status and
// its meaning on standard error), 2 usage; 130 (as a shell reports a process ended by SIGINT)
// for a command that stops early, with its report so far, when interrupted.
#ifndef EARSHOT_TOOLS_SUPPORT_EXIT_CODES_H
#define EARSHOT_TOOLS_SUPPORT_EXIT_CODES_H

namespace earshot {
namespace tool {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitInterrupted = 130;

}  // namespace tool
}  // namespace earshot

#endif  // EARSHOT_TOOLS_SUPPORT_EXIT_CODES_H
