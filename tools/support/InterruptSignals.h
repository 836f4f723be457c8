// InterruptSignals: the signals that ask the tool to stop what it is doing, SIGINT (Ctrl-C) and
// SIGTERM. A listen takes them to end listening, the server to stop serving, and a file being
// replaced holds them back until it is whole or gone.
#ifndef EARSHOT_TOOLS_SUPPORT_INTERRUPT_SIGNALS_H
#define EARSHOT_TOOLS_SUPPORT_INTERRUPT_SIGNALS_H

#include <signal.h>

namespace earshot {
namespace tool {

inline constexpr int kInterruptSignals[] = {SIGINT, SIGTERM};

// kInterruptSignals as a signal set.
sigset_t interruptSignals();

}  // namespace tool
}  // namespace earshot

#endif  // EARSHOT_TOOLS_SUPPORT_INTERRUPT_SIGNALS_H
