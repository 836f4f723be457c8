#include "tools/check/ChildRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/check/BlockLender.h"
#include "tools/check/CallTracker.h"
#include "tools/support/InterruptSignals.h"

namespace earshot {
namespace check {

namespace {

// How often a child's output is drained while it runs.
constexpr int kDrainPollMs = 10;
// What a child may take beyond its timed phases and one timeout before it counts as hung
// outside any device call.
constexpr int64_t kBudgetSlackMs = 10000;
// The most phases of --seconds a check runs (recognition.phrases waits that long for each of
// its two starts).
constexpr int64_t kTimedPhases = 2;
constexpr int64_t kNsPerMs = 1000000;

[[noreturn]] void runChild(const Check& check, CheckContext context, CallTracker* tracker,
                           int verdictFd) {
    // A checker that is killed outright takes its child with it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The report owns standard output; whatever the module prints goes to standard error.
    dup2(STDERR_FILENO, STDOUT_FILENO);
    installGuardHandler(verdictFd, tracker);
    context.tracker = tracker;
    Verdict verdict = check.body(context);
    std::string line = encodeVerdict(verdict) + "\n";
    ssize_t ignored = write(verdictFd, line.data(), line.size());
    (void)ignored;
    // No exit handlers: the module's threads may still run, and its leaks are the leaks
    // check's business, not the process's.
    _exit(0);
}

std::string signalText(int signal) {
    const char* name = sigabbrev_np(signal);
    return name != nullptr ? std::string("SIG") + name : "signal " + std::to_string(signal);
}

std::string inCalls(const std::string& calls) {
    return calls.empty() ? " outside any device call" : " in " + calls;
}

// The verdict for a child that ended without giving one.
Verdict endedWithout(int status, const std::string& calls) {
    if (WIFSIGNALED(status)) {
        return fail("crashed with " + signalText(WTERMSIG(status)) + inCalls(calls));
    }
    return fail("the child ended with exit status " + std::to_string(WEXITSTATUS(status)) +
                " without a verdict" + inCalls(calls));
}

struct Watch {
    pid_t pid;
    int fd;
    std::string output;
    bool eof = false;
};

void drain(Watch* watch) {
    char buffer[1024];
    for (;;) {
        ssize_t n = read(watch->fd, buffer, sizeof buffer);
        if (n > 0) {
            watch->output.append(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n == 0) watch->eof = true;
        if (n < 0 && errno == EINTR) continue;
        return;
    }
}

Verdict killHung(Watch* watch, const std::string& what) {
    kill(watch->pid, SIGKILL);
    int status = 0;
    while (waitpid(watch->pid, &status, 0) < 0 && errno == EINTR) {
    }
    return fail(what);
}

// Takes a pending interrupt signal; false when none is pending.
bool takeInterrupt() {
    const sigset_t signals = tool::interruptSignals();
    const struct timespec now = {0, 0};
    return sigtimedwait(&signals, nullptr, &now) > 0;
}

// Waits for the child, killing it when it hangs or the checker is interrupted.
Verdict superviseChild(Watch* watch, const CallTracker& tracker, const CheckOptions& options,
                       bool* interrupted) {
    const int64_t timeoutNs = int64_t{options.timeoutMs} * kNsPerMs;
    const int64_t budgetNs =
        kTimedPhases * static_cast<int64_t>(options.seconds * 1000) * kNsPerMs + timeoutNs +
        kBudgetSlackMs * kNsPerMs;
    const int64_t startNs = CallTracker::nowNs();
    for (;;) {
        struct pollfd pfd = {watch->fd, POLLIN, 0};
        if (!watch->eof && poll(&pfd, 1, kDrainPollMs) > 0) drain(watch);
        if (watch->eof) usleep(kDrainPollMs * 1000);
        if (takeInterrupt()) {
            *interrupted = true;
            return killHung(watch, "interrupted");
        }
        int status = 0;
        pid_t done = waitpid(watch->pid, &status, WNOHANG);
        if (done == watch->pid) {
            // Calls still marked in flight are the ones the child died in.
            std::string calls = tracker.inFlight();
            drain(watch);
            Verdict verdict;
            std::string line = watch->output.substr(0, watch->output.find('\n'));
            if (decodeVerdict(line, &verdict)) return verdict;
            return endedWithout(status, calls);
        }
        const int64_t now = CallTracker::nowNs();
        int64_t age = 0;
        Call oldest = tracker.oldestInFlight(now, &age);
        if (oldest != Call::kNone && age > timeoutNs) {
            return killHung(watch, "no answer in " + std::to_string(options.timeoutMs) +
                                       " ms from " + callLabel(oldest));
        }
        if (now - startNs > budgetNs) {
            return killHung(watch, "no answer in " + std::to_string(budgetNs / kNsPerMs) +
                                       " ms (the check did not finish" +
                                       inCalls(tracker.inFlight()) + ")");
        }
    }
}

}  // namespace

Verdict runInChild(const Check& check, const CheckContext& context, bool* interrupted) {
    const int64_t startNs = CallTracker::nowNs();
    CallTracker* tracker = CallTracker::create();
    int fds[2];
    if (tracker == nullptr || pipe2(fds, O_CLOEXEC) != 0) {
        CallTracker::destroy(tracker);
        return fail(std::string("could not set up the check's child: ") + std::strerror(errno));
    }
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        CallTracker::destroy(tracker);
        return fail(std::string("could not start the check's child: ") + std::strerror(errno));
    }
    if (pid == 0) {
        close(fds[0]);
        runChild(check, context, tracker, fds[1]);
    }
    close(fds[1]);
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    Watch watch{pid, fds[0], {}, false};
    Verdict verdict = superviseChild(&watch, *tracker, context.options, interrupted);
    close(fds[0]);
    CallTracker::destroy(tracker);
    verdict.seconds = static_cast<double>(CallTracker::nowNs() - startNs) / 1e9;
    return verdict;
}

}  // namespace check
}  // namespace earshot
