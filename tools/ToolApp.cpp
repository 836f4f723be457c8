/*
 * Builds the command line from the command table: each entry becomes a CLI11 subcommand, paired in
 * table order with the function that runs it. Parsing and running are left to the caller.
 */
#include "tools/ToolApp.h"

#include "tools/Commands.h"
#include "tools/support/UsageErrors.h"

namespace earshot {
namespace tool {

namespace {

// CLI11 keeps references to these fields and writes them while parsing, so global must outlive
// command. All subcommands share one GlobalOptions.
void addGlobalOptions(CLI::App* command, GlobalOptions* global) {
    command->add_option("--module-path", global->modulePath,
                        "folder the device module must be bound from (its "
                        "sound_trigger.primary.so, else sound_trigger.default.so)");
    command->add_flag("-v,--verbose", global->verbose, "show informational log messages too");
}

}  // namespace

ToolApp::ToolApp() : mApp("earshot: run the sound trigger service against a device module") {
    mApp.set_version_flag("--version", "earshot " EARSHOT_VERSION);
    mApp.require_subcommand(1);
    mApp.failure_message(usageErrorMessage);
    for (const Command& command : commandTable()) {
        CLI::App* subcommand = mApp.add_subcommand(command.name, command.summary);
        CommandRun run = command.declare(subcommand);
        addGlobalOptions(subcommand, &mGlobal);
        mCommands.emplace_back(subcommand, std::move(run));
    }
}

}  // namespace tool
}  // namespace earshot
