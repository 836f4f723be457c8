// The folder the module loader searches after EARSHOT_MODULE_PATH: the installed modules'
// folder, found from where this library itself is at run time (its folder, then
// EARSHOT_MODULE_DIR_FROM_LIBDIR, the install layout's path from the library folder to the
// modules). So an installed tree works under any prefix, and after it has been moved. In a
// build tree the folder does not exist, and the build's modules are found only through
// EARSHOT_MODULE_PATH.
#ifndef EARSHOT_HOST_HARDWARE_INSTALLED_MODULE_FOLDER_H
#define EARSHOT_HOST_HARDWARE_INSTALLED_MODULE_FOLDER_H

#include <string>

namespace earshot {
namespace host {

// The folder's absolute path, or an empty string when the library cannot tell where it is.
// Worked out at the first call and kept; any thread.
const std::string& installedModuleFolder();

}  // namespace host
}  // namespace earshot

#endif  // EARSHOT_HOST_HARDWARE_INSTALLED_MODULE_FOLDER_H
