// Entries: each command's entry in the tool's table, defined in the command's own file beside
// its options and what runs it.
#ifndef EARSHOT_TOOLS_COMMANDS_ENTRIES_H
#define EARSHOT_TOOLS_COMMANDS_ENTRIES_H

#include "tools/support/Command.h"

namespace earshot {
namespace tool {

Command propertiesCommand();
Command enrollCommand();
Command modelCommand();
Command listenCommand();
Command plotCommand();
Command devicesCommand();
Command demoCommand();
Command checkModuleCommand();
Command serveCommand();

}  // namespace tool
}  // namespace earshot

#endif  // EARSHOT_TOOLS_COMMANDS_ENTRIES_H
