#include "Paths.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace earshot {
namespace tool {

namespace {

constexpr char kModulePathVariable[] = "EARSHOT_MODULE_PATH";

// True when this executable is the one the build wrote, not an installed copy.
bool runningFromBuildTree() {
    std::error_code error;
    auto self = std::filesystem::canonical("/proc/self/exe", error);
    if (error) return false;
    auto built = std::filesystem::weakly_canonical(EARSHOT_TOOL_BUILD_DIR, error);
    if (error) return false;
    return self.parent_path() == built;
}

}  // namespace

void configureModulePath(const std::string& dir) {
    if (!dir.empty()) {
        setenv(kModulePathVariable, dir.c_str(), 1);
        return;
    }
    if (runningFromBuildTree()) setenv(kModulePathVariable, EARSHOT_TOOL_BUILD_MODULE_DIR, 0);
}

std::string defaultDataDir() {
    return runningFromBuildTree() ? EARSHOT_TOOL_SOURCE_DATA_DIR : EARSHOT_TOOL_INSTALL_DATA_DIR;
}

}  // namespace tool
}  // namespace earshot
