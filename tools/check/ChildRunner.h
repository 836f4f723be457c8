// ChildRunner: runs one check's body in a child process of its own, so that the module's code
// is never loaded into the checker's own process and a module that crashes, aborts or hangs
// costs only that check.
//
// The child (a fork of the single-threaded checker, made before anything loads the module)
// reports its verdict as one JSON line on a pipe. The parent watches the child's CallTracker:
// a device call in flight longer than --timeout-ms, or a child that outlives its whole budget,
// is killed and reported as "no answer in N ms"; a child ended by a signal is reported with the
// signal and the calls it was in. Call from the checker's main thread only, with no other
// thread running, and with the interrupt signals (tools/support/InterruptSignals.h) blocked:
// the children inherit the mask, and the runner polls for them.
#ifndef EARSHOT_TOOLS_CHECK_CHILD_RUNNER_H
#define EARSHOT_TOOLS_CHECK_CHILD_RUNNER_H

#include "tools/check/CheckTable.h"
#include "tools/check/Verdict.h"

namespace earshot {
namespace check {

// The check's verdict, with its seconds filled in. When an interrupt signal arrives meanwhile,
// the child is killed, the signal taken, and *interrupted set; the verdict then means nothing.
Verdict runInChild(const Check& check, const CheckContext& context, bool* interrupted);

}  // namespace check
}  // namespace earshot

#endif  // EARSHOT_TOOLS_CHECK_CHILD_RUNNER_H
