// earshot: a command-line service host for the sound trigger service. It serves one client,
// itself: it creates the service object over the device module and calls its operations. This
// is the driver: it parses the command line (ToolApp.h) and runs the command chosen.

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <CLI/CLI.hpp>

#include <cstdint>
#include <string>

#include "tools/ToolApp.h"
#include "tools/support/InterruptSignals.h"
#include "tools/support/Logging.h"
#include "tools/support/Messages.h"
#include "tools/support/ModuleFile.h"
#include "tools/support/Paths.h"

using namespace earshot::tool;

namespace {

// Libraries the tool links may start threads of their own before main runs: the speech
// recogniser's linear algebra library (OpenBLAS, where it is installed) starts its pool when it
// is loaded. Such a thread does not block SIGINT and SIGTERM, so the kernel would hand it the
// signal that serve and listen wait for, and the default action would end the process past
// their orderly stop. So the first thread blocks them before any library's constructor runs (an
// executable's preinit array runs first of all), every thread started meanwhile inherits that
// mask and keeps it, and main gives the first thread its own mask back; the commands that take
// the signals block them again (blockInterruptSignals). Nothing else in the process is ready
// that early, a sanitizer's interceptors of the signal set calls among them, so both are the
// system call itself, on the kernel's form of a signal set: one bit a signal.
using KernelSignalSet = uint64_t;
KernelSignalSet gMaskAtStart = 0;

constexpr KernelSignalSet kernelInterruptSignals() {
    KernelSignalSet set = 0;
    for (int signal : kInterruptSignals) set |= KernelSignalSet{1} << (signal - 1);
    return set;
}

void blockBeforeLibrariesStart(int, char**, char**) {
    constexpr KernelSignalSet interrupts = kernelInterruptSignals();
    syscall(SYS_rt_sigprocmask, SIG_BLOCK, &interrupts, &gMaskAtStart, sizeof(KernelSignalSet));
}

using StartFunction = void (*)(int, char**, char**);
__attribute__((section(".preinit_array"), used)) const StartFunction kBlockAtStart =
    blockBeforeLibrariesStart;

void restoreMaskAtStart() {
    syscall(SYS_rt_sigprocmask, SIG_SETMASK, &gMaskAtStart, nullptr, sizeof(KernelSignalSet));
}

// False with *exitCode when the tool must stop: after --help or --version, or a usage error.
bool parse(CLI::App& app, int argc, char** argv, int* exitCode) {
    try {
        app.parse(argc, argv);
        return true;
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        *exitCode = code == kExitSuccess ? kExitSuccess : kExitUsage;
        return false;
    }
}

}  // namespace

int main(int argc, char** argv) {
    restoreMaskAtStart();
    ToolApp tool;
    int exitCode = kExitUsage;
    if (!parse(tool.app(), argc, argv, &exitCode)) return exitCode;

    const GlobalOptions& global = tool.global();
    configureLogging(global.verbose);
    std::string error;
    if (!global.modulePath.empty() && !checkModuleFolder(global.modulePath, &error)) {
        return fail("", error);
    }
    configureModulePath(global.modulePath);
    for (const auto& [subcommand, run] : tool.commands()) {
        if (*subcommand) return run({subcommand->get_name(), global.modulePath});
    }
    return kExitUsage;
}
