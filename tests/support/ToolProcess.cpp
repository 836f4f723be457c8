/*
 * Runs the tool in one of two ways. runToolInShell leaves quoting and redirection to the shell and
 * reads output through a pipe; runTool forks, connects the descriptors itself and can feed
 * standard input at a set pace. Both read the collected files only after the tool has ended.
 */
#include "ToolProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "ScratchFolder.h"

namespace earshot {
namespace testing {
namespace {

// Standard input is written in pieces this size, so that pacing is smooth.
constexpr size_t kStdinChunk = 640;

// Writes bytes to fd, bytesPerSecond at a time (0: as fast as fd takes them), until done or fd
// fails (the tool may have exited without reading it all).
void feed(int fd, const std::string& bytes, size_t bytesPerSecond) {
    // Each pause is reckoned from this one start, so delays do not add up. At 32000 bytes a
    // second, the first 640 bytes are followed by a wait until 20 ms after it. A short write is
    // resumed from where it stopped.
    const auto origin = std::chrono::steady_clock::now();
    for (size_t at = 0; at < bytes.size();) {
        size_t chunk = std::min(kStdinChunk, bytes.size() - at);
        ssize_t n = write(fd, bytes.data() + at, chunk);
        if (n <= 0) return;
        at += static_cast<size_t>(n);
        if (bytesPerSecond != 0) {
            std::this_thread::sleep_until(origin +
                                          std::chrono::microseconds(at * 1000000 / bytesPerSecond));
        }
    }
}

}  // namespace

std::string dataFile(const std::string& name) {
    return std::string(EARSHOT_TOOL_DATA_DIR) + "/" + name;
}

ToolRun runToolInShell(const std::string& args, const std::string& shell) {
    ToolRun run;
    ScratchFolder dir;
    if (dir.path().empty()) return run;
    const std::string errPath = dir.file("stderr");
    std::string command = shell + EARSHOT_TOOL_PATH + " " + args + " 2>'" + errPath + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
    int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Read before the return, which destroys dir and the file with it.
    run.err = readFile(errPath);
    return run;
}

ToolRun runTool(const ToolCall& call, const std::string& dir) {
    const std::string outPath = dir + "/out", errPath = dir + "/err";
    int in[2];
    if (pipe(in) != 0) return {};
    // With the signal ignored, writing to a tool that has gone returns an error, which ends feed.
    // The tool inherits this, as execv keeps ignored signals ignored.
    signal(SIGPIPE, SIG_IGN);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(call.stdinBytes ? in[0] : open("/dev/null", O_RDONLY), 0);
        close(in[0]);
        // If the child kept its copy of the write end, the tool would hold its own input open and
        // never see its end.
        close(in[1]);
        // Output goes to files, so the tool cannot block on a full pipe while the parent is still
        // feeding it.
        dup2(open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
        dup2(open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
        for (const auto& e : call.env) setenv(e.first.c_str(), e.second.c_str(), 1);
        std::vector<char*> argv{const_cast<char*>(EARSHOT_TOOL_PATH)};
        for (const std::string& a : call.args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(EARSHOT_TOOL_PATH, argv.data());
        // _exit skips the exit handlers and buffers copied from the test process; 127 is the
        // shell's code for a command not found.
        _exit(127);
    }
    close(in[0]);
    if (call.stdinBytes != nullptr) feed(in[1], *call.stdinBytes, call.bytesPerSecond);
    // Must come before waitpid: a tool that reads to the end of its input would otherwise never
    // exit.
    close(in[1]);
    ToolRun run;
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    run.out = readFile(outPath);
    run.err = readFile(errPath);
    return run;
}

}  // namespace testing
}  // namespace earshot
