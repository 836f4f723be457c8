#define LOG_TAG "HAL"

#include <hardware/hardware.h>

#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include <EarshotExport.h>
#include <log/log.h>
#include <utils/Mutex.h>

#include "InstalledModuleFolder.h"
#include "ModuleFileCheck.h"

namespace {

constexpr const char kModulePathVariable[] = "EARSHOT_MODULE_PATH";

// Serialises dlopen/dlsym/dlerror and the write of a module's dso field.
android::Mutex gLoadLock;

// A class or instance name becomes one file name component, so it must not hold a '/'.
bool isPlainName(const char* name) { return name[0] != '\0' && strchr(name, '/') == nullptr; }

// Opens path and checks its module. A module that passes stays loaded for the process's life.
int load(const char* classId, const char* path, const struct hw_module_t** module) {
    std::string problem;
    if (!earshot::host::checkModuleFile(path, &problem)) {
        ALOGE("couldn't load module %s: %s", path, problem.c_str());
        return -EINVAL;
    }
    android::Mutex::Autolock lock(gLoadLock);
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        ALOGE("couldn't load module %s: %s", path, why != nullptr ? why : "unknown error");
        return -EINVAL;
    }
    auto* hmi = static_cast<struct hw_module_t*>(dlsym(handle, HAL_MODULE_INFO_SYM_AS_STR));
    if (hmi == nullptr) {
        ALOGE("couldn't find symbol %s in %s", HAL_MODULE_INFO_SYM_AS_STR, path);
        dlclose(handle);
        return -EINVAL;
    }
    if (hmi->id == nullptr || strcmp(classId, hmi->id) != 0) {
        ALOGE("module %s has id %s, not %s", path, hmi->id != nullptr ? hmi->id : "(null)",
              classId);
        dlclose(handle);
        return -EINVAL;
    }
    if (hmi->dso == handle) {
        // Loaded before: the first handle keeps it; drop the count this dlopen added.
        dlclose(handle);
    } else {
        hmi->dso = handle;
    }
    *module = hmi;
    return 0;
}

// Writes "<folder>/<classId>.<suffix>.so" into path; false if it does not fit.
bool formatPath(char (&path)[PATH_MAX], const char* folder, size_t folderLength,
                const char* classId, const char* suffix) {
    if (folderLength > INT_MAX) return false;
    const int n = snprintf(path, sizeof(path), "%.*s/%s.%s.so", static_cast<int>(folderLength),
                           folder, classId, suffix);
    return n > 0 && static_cast<size_t>(n) < sizeof(path);
}

// Stores in path "<folder>/<classId>.<inst>.so" or, when that is not there,
// "<folder>/<classId>.default.so", and returns true, if either is readable. A null inst looks
// for the default file only; an empty folder holds nothing.
bool findInFolder(const char* folder, size_t folderLength, const char* classId, const char* inst,
                  char (&path)[PATH_MAX]) {
    if (folderLength == 0) return false;
    if (inst != nullptr && formatPath(path, folder, folderLength, classId, inst) &&
        access(path, R_OK) == 0) {
        return true;
    }
    return formatPath(path, folder, folderLength, classId, "default") && access(path, R_OK) == 0;
}

// Looks in each entry of the colon-separated modulePath (may be null) in order, then in the
// install folder, and stops at the first folder that has a file for the class (see
// findInFolder): that file is the one to load, whatever it turns out to be.
bool findFile(const char* modulePath, const char* classId, const char* inst,
              char (&path)[PATH_MAX]) {
    for (const char* entry = modulePath; entry != nullptr && *entry != '\0';) {
        const char* colon = strchr(entry, ':');
        const size_t length = colon != nullptr ? static_cast<size_t>(colon - entry) : strlen(entry);
        if (findInFolder(entry, length, classId, inst, path)) return true;
        entry = colon != nullptr ? colon + 1 : nullptr;
    }
    const std::string& installed = earshot::host::installedModuleFolder();
    return findInFolder(installed.c_str(), installed.size(), classId, inst, path);
}

}  // namespace

extern "C" {

// The platform header declares these two; they are the loader's whole exported surface.
EARSHOT_EXPORT int hw_get_module_by_class(const char* class_id, const char* inst,
                                          const struct hw_module_t** module) {
    if (class_id == nullptr || module == nullptr) return -EINVAL;
    if (!isPlainName(class_id) || (inst != nullptr && !isPlainName(inst))) return -EINVAL;

    // Read at every lookup, so a process may point the loader elsewhere between lookups.
    const char* modulePath = secure_getenv(kModulePathVariable);
    char path[PATH_MAX];
    if (findFile(modulePath, class_id, inst, path)) return load(class_id, path, module);
    return -ENOENT;
}

EARSHOT_EXPORT int hw_get_module(const char* id, const struct hw_module_t** module) {
    return hw_get_module_by_class(id, nullptr, module);
}

}  // extern "C"
