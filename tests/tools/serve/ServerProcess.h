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

class ServerProcess {
  public:
    ServerProcess() = default;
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

    // Everything it wrote to standard error so far.
    std::string errorText() EXCLUDES(mLock);

    // Its peak resident memory, in KiB (VmHWM), or -1.
    long peakMemoryKb() const;

  private:
    void drain(int fd) EXCLUDES(mLock);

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
