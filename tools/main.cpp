// earshot: a command-line service host for the sound trigger service. It serves one client,
// itself: it creates the service object over the device module and calls its operations. This
// is the driver: the options every command takes, the table of commands and the dispatch.

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "tools/Commands.h"
#include "tools/support/Logging.h"
#include "tools/support/Messages.h"
#include "tools/support/ModuleFile.h"
#include "tools/support/Paths.h"
#include "tools/support/UsageErrors.h"

using namespace earshot::tool;

namespace {

struct GlobalOptions {
    std::string modulePath;
    bool verbose = false;
};

void addGlobalOptions(CLI::App* command, GlobalOptions* global) {
    command->add_option("--module-path", global->modulePath,
                        "folder the device module must be bound from (its "
                        "sound_trigger.primary.so, else sound_trigger.default.so)");
    command->add_flag("-v,--verbose", global->verbose, "show informational log messages too");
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
    CLI::App app{"earshot: run the sound trigger service against a device module"};
    app.set_version_flag("--version", "earshot " EARSHOT_VERSION);
    app.require_subcommand(1);
    app.failure_message(usageErrorMessage);

    GlobalOptions global;
    std::vector<std::pair<CLI::App*, CommandRun>> commands;
    for (const Command& command : commandTable()) {
        CLI::App* subcommand = app.add_subcommand(command.name, command.summary);
        CommandRun run = command.declare(subcommand);
        addGlobalOptions(subcommand, &global);
        commands.emplace_back(subcommand, std::move(run));
    }
    int exitCode = kExitUsage;
    if (!parse(app, argc, argv, &exitCode)) return exitCode;

    configureLogging(global.verbose);
    std::string error;
    if (!global.modulePath.empty() && !checkModuleFolder(global.modulePath, &error)) {
        return fail("", error);
    }
    configureModulePath(global.modulePath);
    for (const auto& [subcommand, run] : commands) {
        if (*subcommand) return run({subcommand->get_name(), global.modulePath});
    }
    return kExitUsage;
}
