// Paths: where the tool finds the device module and the bundled recordings.
//
// A tool run from its build folder uses the build tree's module folder and the source tree's
// data folder. An installed tool leaves the module search to the loader, which finds the
// installed modules beside the installed libraries, and finds the installed data from its own
// location (bin/../share/earshot), so an installed tree works under any prefix and when
// moved. EARSHOT_MODULE_PATH set by the caller always wins.
#ifndef EARSHOT_TOOLS_SUPPORT_PATHS_H
#define EARSHOT_TOOLS_SUPPORT_PATHS_H

#include <string>

namespace earshot {
namespace tool {

// Sets EARSHOT_MODULE_PATH to dir when dir is not empty; otherwise, for the build-tree tool
// only, to the build tree's module folder unless the variable is already set. Call before the
// service object is created.
void configureModulePath(const std::string& dir);

// The folder holding the bundled recordings.
std::string defaultDataDir();

}  // namespace tool
}  // namespace earshot

#endif  // EARSHOT_TOOLS_SUPPORT_PATHS_H
