#include "tools/support/ModuleFile.h"

#include <dlfcn.h>
#include <unistd.h>

#include <hardware/hardware.h>
#include <hardware/sound_trigger.h>

#include <filesystem>
#include <system_error>

#include "tools/support/Logging.h"

namespace earshot {
namespace tool {

namespace fs = std::filesystem;

namespace {

// The instance the service binds; the loader falls back to "default".
constexpr char kModuleInstance[] = "primary";
constexpr char kDefaultInstance[] = "default";

std::string moduleFileName(const char* instance) {
    return std::string(SOUND_TRIGGER_HARDWARE_MODULE_ID) + "." + instance + ".so";
}

}  // namespace

bool checkModuleFolder(const std::string& dir, std::string* error) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
        *error =
            "--module-path " + dir + ": " + (ec ? ec.message() : std::string("not a directory"));
        return false;
    }
    // Readable, as the loader itself requires of a file it takes.
    for (const char* instance : {kModuleInstance, kDefaultInstance}) {
        if (access((fs::path(dir) / moduleFileName(instance)).c_str(), R_OK) == 0) return true;
    }
    *error = "--module-path " + dir + ": holds neither " + moduleFileName(kModuleInstance) +
             " nor " + moduleFileName(kDefaultInstance);
    return false;
}

std::string boundModuleFile() {
    const hw_module_t* module = nullptr;
    // The service's own lookup has logged whatever went wrong; this one would only repeat it.
    LogSilence silence;
    if (hw_get_module_by_class(SOUND_TRIGGER_HARDWARE_MODULE_ID, kModuleInstance, &module) != 0) {
        return "";
    }
    Dl_info info{};
    if (dladdr(module, &info) == 0 || info.dli_fname == nullptr) return "";
    // The name is the path the loader opened, relative when its folder was; the working folder
    // has not changed since.
    std::error_code ec;
    fs::path file = fs::absolute(info.dli_fname, ec);
    return ec ? std::string(info.dli_fname) : file.string();
}

bool isInFolder(const std::string& file, const std::string& dir) {
    std::error_code ec;
    return fs::equivalent(fs::path(file).parent_path(), dir, ec);
}

}  // namespace tool
}  // namespace earshot
