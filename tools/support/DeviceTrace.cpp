/*
 * Moves the trace from a pipe to a file and to standard error. prepare() makes the pipe and
 * publishes its write end in the environment, start() withdraws both and launches read() on its
 * own thread, and finish() joins that thread before handing the gathered text to replaceFile().
 */
#include "tools/support/DeviceTrace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "modules/reference/format/Environment.h"
#include "tools/support/AtomicFile.h"
#include "tools/support/LevelLine.h"

namespace earshot {
namespace tool {

namespace {

constexpr size_t kReadBytes = 4096;

// Resetting to -1 makes a repeated call harmless, as when the destructor follows finish().
void closeFd(int* fd) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
}

// Shows a level line on standard error: in place on a terminal, one line each otherwise.
void showLevels(const std::string& line, bool terminal) {
    // The carriage return goes back to the start of the line, and the escape sequence erases what
    // a longer earlier line left behind.
    const std::string text = terminal ? "\r" + line + "\033[K" : line + "\n";
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

}  // namespace

DeviceTrace::DeviceTrace(TraceOptions options) : mOptions(std::move(options)) {}

DeviceTrace::~DeviceTrace() {
    // The write end goes first: the reader stops only once no write end is open, so joining before
    // this could wait forever. The device must have let go of its own too.
    closeFd(&mWriteFd);
    if (mReader.joinable()) mReader.join();
    closeFd(&mReadFd);
}

bool DeviceTrace::prepare(std::string* error) {
    int fds[2];
    // Close-on-exec keeps programs started later from inheriting a write end and holding the trace
    // open.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        *error = std::string("cannot make the trace's pipe: ") + std::strerror(errno);
        return false;
    }
    mReadFd = fds[0];
    mWriteFd = fds[1];
    const std::string where = "fd:" + std::to_string(mWriteFd);
    setenv(reference::kTraceVariable, where.c_str(), 1);
    return true;
}

void DeviceTrace::start() {
    // The device has its own duplicate by now; with another device nobody writes, and the
    // reader sees the end at once.
    unsetenv(reference::kTraceVariable);
    // While the tool held this end, read() would never see the end of the pipe.
    closeFd(&mWriteFd);
    mReader = std::thread(&DeviceTrace::read, this);
}

void DeviceTrace::read() {
    const bool terminal = isatty(STDERR_FILENO) == 1;
    LevelLine levels;
    std::string pending;
    std::vector<char> buffer(kReadBytes);
    bool shown = false;
    while (true) {
        const ssize_t got = ::read(mReadFd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        // Zero is the end of the trace; any error other than an interrupted call ends reading as
        // well.
        if (got <= 0) break;
        if (!mOptions.file.empty()) mText.append(buffer.data(), static_cast<size_t>(got));
        if (!mOptions.levels) continue;
        pending.append(buffer.data(), static_cast<size_t>(got));
        size_t begin = 0;
        // Reads can stop mid-line. With "a\nb\nc" pending, "a" and "b" are taken and "c" waits for
        // the next read.
        for (size_t end = pending.find('\n'); end != std::string::npos;
             end = pending.find('\n', begin)) {
            std::string line;
            if (levels.take(pending.substr(begin, end - begin), &line)) {
                showLevels(line, terminal);
                shown = true;
            }
            begin = end + 1;
        }
        pending.erase(0, begin);
    }
    // Moves the cursor off the level line, which was drawn without a line break.
    if (shown && terminal) std::fputs("\n", stderr);
}

bool DeviceTrace::finish(std::string* error) {
    // Only after the join may this thread use mText or close the descriptor being read.
    if (mReader.joinable()) mReader.join();
    closeFd(&mReadFd);
    // Nothing heard, nothing written: an empty file would not be a trace.
    if (mOptions.file.empty() || mText.empty()) return true;
    return replaceFile(mOptions.file, std::vector<uint8_t>(mText.begin(), mText.end()), error);
}

}  // namespace tool
}  // namespace earshot
