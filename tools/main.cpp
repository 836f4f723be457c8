// earshot: a command-line service host for the sound trigger service. It serves one client,
// itself: it creates the service object over the device module and calls its operations. This
// is the driver: it parses the command line (ToolApp.h) and runs the command chosen.

#include <CLI/CLI.hpp>

#include <string>

#include "tools/ToolApp.h"
#include "tools/support/Logging.h"
#include "tools/support/Messages.h"
#include "tools/support/ModuleFile.h"
#include "tools/support/Paths.h"

using namespace earshot::tool;

namespace {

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
