#include "tools/support/Paths.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace earshot {
namespace tool {

namespace {

constexpr char kModulePathVariable[] = "EARSHOT_MODULE_PATH";

// The folder this executable really is in; empty when the system does not say.
std::filesystem::path ownFolder() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::canonical("/proc/self/exe", error);
    if (error) return std::filesystem::path();
    return self.parent_path();
}

// True when this executable is the one the build wrote, not an installed copy.
bool runningFromBuildTree() {
    const std::filesystem::path own = ownFolder();
    if (own.empty()) return false;
    std::error_code error;
    const std::filesystem::path built =
        std::filesystem::weakly_canonical(EARSHOT_TOOL_BUILD_DIR, error);
    return !error && own == built;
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
    if (runningFromBuildTree()) return EARSHOT_TOOL_SOURCE_DATA_DIR;
    return (ownFolder() / EARSHOT_TOOL_DATA_DIR_FROM_BINDIR).lexically_normal().string();
}

}  // namespace tool
}  // namespace earshot
