// ServerProcess: `earshot serve` run as the built tool in a process of its own, as a user runs
// it. start() waits until it says where it listens; its standard error is drained by a thread
// of the fixture's so the server never blocks on it. stop() signals it and waits (bounded) for
// it to exit.
#ifndef EARSHOT_TESTS_SERVE_SERVER_PROCESS_H
#define EARSHOT_TESTS_SERVE_SERVER_PROCESS_H

#include <sys/types.h>
#include <utils/Mutex.h>
#include <utils/ThreadAnnotations.h>

#include <chrono>
#include <condition_variable>
#include <string>
#include <thread>
#include <vector>

namespace earshot {
namespace serve {
namespace test {

// How the server's process is set up beyond its arguments.
struct ProcessSetup {
    int openFilesLimit = -1;  // RLIMIT_NOFILE, when not -1.
    int umask = -1;           // The file mode creation mask, when not -1.
    std::string preload;      // A library loaded before the tool's own (LD_PRELOAD), if any.
};

class ServerProcess {
  public:
    ServerProcess() : ServerProcess(ProcessSetup()) {}
    explicit ServerProcess(ProcessSetup setup) : mSetup(setup) {}
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Runs the tool with args (after "serve"). For a stdio server, its standard input and
    // output become pipes, handed out by takeStdio(). False (with the tool's output in
    // errorText()) when it exits or says nothing within the time limit.
    bool start(const std::vector<std::string>& args, bool stdio = false);

    // Where it listens, as it printed it.
    const std::string& uri() const { return mUri; }

    // The write end of its standard input and the read end of its standard output; the caller
    // owns them.
    void takeStdio(int* toServer, int* fromServer);

    // Sends signal, waits for the exit and returns its exit code (-1 when it did not exit in
    // time or died of a signal).
    int stop(int signal);
    // Waits for the process to exit by itself.
    int wait(std::chrono::milliseconds timeout);
    // Sends signal again and again, a millisecond apart, until the process exits; its exit
    // code as stop() gives it.
    int signalUntilExit(int signal);

    // Waits until standard error holds text count times (or more); false when the time limit
    // passed or the process closed it first.
    bool waitForLog(const std::string& text, size_t count = 1) EXCLUDES(mLock);
    // How often standard error holds text so far.
    size_t logCount(const std::string& text) EXCLUDES(mLock);

    // CPU time (user and system) of the process's main thread and of the whole process, in
    // clock ticks.
    bool cpuTicks(long* mainThread, long* process) const;

    // Everything it wrote to standard error so far.
    std::string errorText() EXCLUDES(mLock);

    // Its peak resident memory, in KiB (VmHWM), or -1.
    long peakMemoryKb() const;

  private:
    void drain(int fd) EXCLUDES(mLock);

    const ProcessSetup mSetup;
    pid_t mPid = -1;
    std::string mUri;
    int mStdin = -1;
    int mStdout = -1;
    std::thread mDrain;
    android::Mutex mLock;
    std::condition_variable_any mChanged;
    std::string mError GUARDED_BY(mLock);
    bool mErrorClosed GUARDED_BY(mLock) = false;
    int mExitCode = -1;
    bool mExited = false;
};

}  // namespace test
}  // namespace serve
}  // namespace earshot

#endif  // EARSHOT_TESTS_SERVE_SERVER_PROCESS_H
