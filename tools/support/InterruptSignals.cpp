/*
 * Builds the set afresh on each call; sigemptyset comes first because sigaddset needs an
 * initialised set.
 */
#include "tools/support/InterruptSignals.h"

namespace earshot {
namespace tool {

sigset_t interruptSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal : kInterruptSignals) sigaddset(&signals, signal);
    return signals;
}

}  // namespace tool
}  // namespace earshot
