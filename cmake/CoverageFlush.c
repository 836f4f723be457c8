/*
 * Coverage builds only: linked into the library so that a process stopped by abort() still
 * writes the library's coverage counters. The fatal assertions end the process that way, and
 * the death tests that reach them run in child processes, whose counters would otherwise be lost
 * with them.
 */
#include <signal.h>
#include <string.h>

void __gcov_dump(void);

static void dump_then_abort(int signo) {
    __gcov_dump();
    signal(signo, SIG_DFL);
    raise(signo);
}

__attribute__((constructor)) static void install_coverage_dump(void) {
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_handler = dump_then_abort;
    sigemptyset(&action.sa_mask);
    sigaction(SIGABRT, &action, NULL);
}
