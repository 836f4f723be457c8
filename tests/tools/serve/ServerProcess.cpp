/*
 * Runs the tool as a child process for tests and watches it through its standard error, its exit
 * status and /proc. start() forks the child and begins a thread that appends the child's standard
 * error to mError under mLock and notifies mChanged, which start() and waitForLog() sleep on.
 * wait() and signalUntilExit() collect the exit and set mExited, after which the pid is not
 * signalled again. The pid, exit and pipe fields have no lock, so one thread should drive an
 * object.
 */
#include "ServerProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>

namespace earshot {
namespace serve {
namespace test {

namespace {

constexpr auto kStartTimeout = std::chrono::seconds(30);
constexpr auto kStopTimeout = std::chrono::seconds(30);
constexpr auto kLogTimeout = std::chrono::seconds(120);
constexpr char kListening[] = "listening on ";

}  // namespace

// A server still running when its fixture goes away is killed and reaped here, so a test that
// returns early does not leave it behind.
ServerProcess::~ServerProcess() {
    if (mPid > 0 && !mExited) stop(SIGKILL);
    if (mDrain.joinable()) mDrain.join();
    if (mStdin >= 0) close(mStdin);
    if (mStdout >= 0) close(mStdout);
}

bool ServerProcess::start(const std::vector<std::string>& args, bool stdio) {
    int err[2], in[2] = {-1, -1}, out[2] = {-1, -1};
    // Close-on-exec keeps the pipe ends out of the executed tool; a stray write end there would
    // hold off end of file.
    if (pipe2(err, O_CLOEXEC) != 0) return false;
    if (stdio && (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)) return false;
    std::vector<std::string> argv = {EARSHOT_TOOL_PATH, "serve"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> rawArgv;
    // These pointers reach into the strings of argv, so argv must not change between here and the
    // exec.
    for (std::string& a : argv) rawArgv.push_back(a.data());
    rawArgv.push_back(nullptr);
    // Built before the fork: the child of a threaded process may only make async-signal-safe
    // calls until it execs.
    // An AddressSanitizer build holds freed memory back for a while; the tests that watch the
    // server's memory would see that as the server's own, so the hold is kept small.
    std::string asan = "ASAN_OPTIONS=quarantine_size_mb=4:thread_local_quarantine_size_kb=64";
    std::vector<std::string> env = {"EARSHOT_REFERENCE_PACE=fast"};
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        if (entry.rfind("EARSHOT_REFERENCE_PACE=", 0) == 0) continue;
        // An inherited LD_PRELOAD gives way only when the setup names its own library; otherwise
        // it passes through.
        if (!mSetup.preload.empty() && entry.rfind("LD_PRELOAD=", 0) == 0) continue;
        if (entry.rfind("ASAN_OPTIONS=", 0) == 0) {
            // AddressSanitizer lets a later option override an earlier one, so the appended sizes
            // win while the caller's other options stay.
            asan = entry + ":quarantine_size_mb=4:thread_local_quarantine_size_kb=64";
            continue;
        }
        env.push_back(entry);
    }
    env.push_back(asan);
    if (!mSetup.preload.empty()) env.push_back("LD_PRELOAD=" + mSetup.preload);
    std::vector<char*> rawEnv;
    for (std::string& e : env) rawEnv.push_back(e.data());
    rawEnv.push_back(nullptr);
    mPid = fork();
    if (mPid == 0) {
        if (mSetup.openFilesLimit >= 0) {
            const rlimit limit{static_cast<rlim_t>(mSetup.openFilesLimit),
                               static_cast<rlim_t>(mSetup.openFilesLimit)};
            setrlimit(RLIMIT_NOFILE, &limit);
        }
        if (mSetup.umask >= 0) ::umask(static_cast<mode_t>(mSetup.umask));
        // dup2 leaves close-on-exec unset on the copy, so the standard streams survive the exec
        // while the original pipe ends close.
        dup2(err[1], STDERR_FILENO);
        if (stdio) {
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
        }
        execve(rawArgv[0], rawArgv.data(), rawEnv.data());
        // _exit skips the exit handlers and buffered output copied from the parent. The child's
        // end of the pipe closes with it, so a failed exec reaches start() as mErrorClosed.
        _exit(127);
    }
    // The parent must drop its own write end, or read() in drain() would never report end of file
    // and joining the thread would hang.
    close(err[1]);
    if (stdio) {
        close(in[0]);
        close(out[1]);
        mStdin = in[1];
        mStdout = out[0];
    }
    if (mPid < 0) {
        close(err[0]);
        return false;
    }
    mDrain = std::thread(&ServerProcess::drain, this, err[0]);

    android::Mutex::Autolock lock(mLock);
    auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    while (true) {
        size_t at = mError.find(kListening);
        size_t end = at == std::string::npos ? at : mError.find(' ', at + sizeof kListening - 1);
        if (end != std::string::npos) {
            mUri = mError.substr(at + sizeof kListening - 1, end - at - (sizeof kListening - 1));
            return true;
        }
        // Checked after the search, so an address already received is found even if the stream has
        // closed since.
        if (mErrorClosed) return false;
        if (mChanged.wait_until(mLock, deadline) == std::cv_status::timeout) return false;
    }
}

void ServerProcess::drain(int fd) {
    char block[4096];
    while (true) {
        // The read blocks without mLock held, so readers of mError can go on while the server is
        // silent.
        ssize_t n = read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        android::Mutex::Autolock lock(mLock);
        if (n <= 0) {
            mErrorClosed = true;
            mChanged.notify_all();
            break;
        }
        mError.append(block, static_cast<size_t>(n));
        mChanged.notify_all();
    }
    close(fd);
}

void ServerProcess::takeStdio(int* toServer, int* fromServer) {
    *toServer = mStdin;
    *fromServer = mStdout;
    // Forgetting the descriptors hands them over: the destructor skips -1 and will not close what
    // the caller now owns.
    mStdin = mStdout = -1;
}

int ServerProcess::stop(int signal) {
    if (mPid <= 0 || mExited) return mExitCode;
    kill(mPid, signal);
    return wait(kStopTimeout);
}

int ServerProcess::wait(std::chrono::milliseconds timeout) {
    // Once reaped, the pid may belong to another process, so later calls return the stored code.
    if (mPid <= 0 || mExited) return mExitCode;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        int status = 0;
        // waitpid has no timeout of its own, so the exit is polled until the deadline.
        pid_t done = waitpid(mPid, &status, WNOHANG);
        if (done == mPid) {
            mExited = true;
            mExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            // Joining lets the thread read up to end of file, so errorText() is complete on
            // return. The caller must not hold mLock, which the thread needs to finish.
            if (mDrain.joinable()) mDrain.join();
            return mExitCode;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(mPid, SIGKILL);
            waitpid(mPid, &status, 0);
            mExited = true;
            mExitCode = -1;
            if (mDrain.joinable()) mDrain.join();
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

int ServerProcess::signalUntilExit(int signal) {
    if (mPid <= 0 || mExited) return mExitCode;
    auto deadline = std::chrono::steady_clock::now() + kStopTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
        // An exited child keeps its pid until waitpid collects it, so this signal cannot reach a
        // stranger.
        kill(mPid, signal);
        int status = 0;
        if (waitpid(mPid, &status, WNOHANG) == mPid) {
            mExited = true;
            mExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            if (mDrain.joinable()) mDrain.join();
            return mExitCode;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return stop(SIGKILL);
}

namespace {

size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    // Stepping by one character counts overlapping matches too: "aa" occurs twice in "aaa".
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

}  // namespace

// Counts from the start of the log, so text written before the call is included. To wait for a new
// occurrence, pass logCount() + 1.
bool ServerProcess::waitForLog(const std::string& text, size_t count) {
    android::Mutex::Autolock lock(mLock);
    auto deadline = std::chrono::steady_clock::now() + kLogTimeout;
    while (occurrences(mError, text) < count) {
        if (mErrorClosed) return false;
        if (mChanged.wait_until(mLock, deadline) == std::cv_status::timeout) return false;
    }
    return true;
}

size_t ServerProcess::logCount(const std::string& text) {
    android::Mutex::Autolock lock(mLock);
    return occurrences(mError, text);
}

bool ServerProcess::cpuTicks(long* mainThread, long* process) const {
    // Fields 14 and 15 of stat are utime and stime; the name before them is in parentheses.
    auto read = [](const std::string& path, long* ticks) {
        std::ifstream file(path);
        std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // The name may itself hold spaces or parentheses, so the last one marks its end. Two
        // characters on is field 3, where the loop starts counting: "7 (a) b) S 1" continues at
        // "S".
        size_t close = text.rfind(')');
        if (close == std::string::npos) return false;
        std::istringstream fields(text.substr(close + 2));
        std::string field;
        long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 14) utime = std::stol(field);
            if (i == 15) stime = std::stol(field);
        }
        *ticks = utime + stime;
        return true;
    };
    const std::string base = "/proc/" + std::to_string(mPid);
    // The main thread's id equals the pid. If its file cannot be read, the second read is skipped
    // and process stays unset.
    return read(base + "/task/" + std::to_string(mPid) + "/stat", mainThread) &&
           read(base + "/stat", process);
}

std::string ServerProcess::errorText() {
    android::Mutex::Autolock lock(mLock);
    return mError;
}

long ServerProcess::peakMemoryKb() const {
    std::ifstream status("/proc/" + std::to_string(mPid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // stol skips the blanks after the 6-character label and stops at the unit, so "VmHWM:
        // 5120 kB" gives 5120.
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

}  // namespace test
}  // namespace serve
}  // namespace earshot
