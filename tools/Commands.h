// Commands: the table of the tool's commands, in the order --help lists them.
#ifndef EARSHOT_TOOLS_COMMANDS_H
#define EARSHOT_TOOLS_COMMANDS_H

#include <vector>

#include "tools/commands/Entries.h"
#include "tools/support/Command.h"

namespace earshot {
namespace tool {

inline std::vector<Command> commandTable() {
    return {propertiesCommand(), enrollCommand(),      modelCommand(),
            listenCommand(),     plotCommand(),        devicesCommand(),
            demoCommand(),       checkModuleCommand(), serveCommand()};
}

}  // namespace tool
}  // namespace earshot

#endif  // EARSHOT_TOOLS_COMMANDS_H
