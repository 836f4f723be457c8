// ToolProcess: runs the built earshot tool as a process of its own and collects its exit code,
// standard output and standard error, for the suites that test the tool from outside. Both forms
// wait for the tool to exit. runToolInShell takes arguments already quoted for the shell;
// runTool takes an argument vector, variables to set and bytes to feed on standard input. Call
// them from one thread at a time: runTool ignores SIGPIPE for the whole process, so that a tool
// that stops reading does not end the test.
#ifndef EARSHOT_TESTS_SUPPORT_TOOL_PROCESS_H
#define EARSHOT_TESTS_SUPPORT_TOOL_PROCESS_H

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace earshot {
namespace testing {

// How one run of the tool ended; exitCode is -1 when it did not exit normally or could not run.
struct ToolRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// One run of the tool for runTool.
struct ToolCall {
    using Env = std::vector<std::pair<std::string, std::string>>;
    ToolCall(std::vector<std::string> a, Env e = {}, const std::string* in = nullptr,
             size_t pace = 0)
        : args(std::move(a)), env(std::move(e)), stdinBytes(in), bytesPerSecond(pace) {}

    std::vector<std::string> args;
    // Set in the tool's environment, on top of the test's own.
    Env env;
    // Written to the tool's standard input, bytesPerSecond at a time (0: at once); the write
    // end is closed after it. Null: the tool's standard input is /dev/null. Not owned; must
    // outlive the run.
    const std::string* stdinBytes;
    size_t bytesPerSecond;
};

// The path of name in the data folder bundled with the sources.
std::string dataFile(const std::string& name);

// Runs `shell<tool> args` in the shell (shell, if given, comes first in the same command line,
// e.g. "cd x && " or "VAR=value "), reading its standard output through a pipe and its
// standard error through a file in a scratch folder of its own.
ToolRun runToolInShell(const std::string& args, const std::string& shell = "");

// Runs the tool as call says; its output is collected in the files "out" and "err" of dir,
// which must exist.
ToolRun runTool(const ToolCall& call, const std::string& dir);

}  // namespace testing
}  // namespace earshot

#endif  // EARSHOT_TESTS_SUPPORT_TOOL_PROCESS_H
