/*
 * Creates the service object of either interface version, then finds out which module file it
 * bound and checks that against the folder asked for.
 */
#include "tools/support/Service.h"

#include <log/log.h>

#include "tools/support/ModuleFile.h"

namespace earshot {
namespace tool {

namespace {

constexpr char kLogTag[] = "earshot";

// Notes the module file the service bound and checks it against --module-path.
bool checkBoundModule(const std::string& moduleDir, std::string* moduleFile, std::string* error) {
    *moduleFile = boundModuleFile();
    // Finding no module is not an error here, even when moduleDir is given: the service stays
    // unbound and moduleFile empty.
    if (moduleFile->empty()) {
        __android_log_print(ANDROID_LOG_INFO, kLogTag, "no device module found");
        return true;
    }
    __android_log_print(ANDROID_LOG_INFO, kLogTag, "device module %s", moduleFile->c_str());
    if (!moduleDir.empty() && !isInFolder(*moduleFile, moduleDir)) {
        *error =
            "the device module bound is " + *moduleFile + ", not one in --module-path " + moduleDir;
        return false;
    }
    return true;
}

}  // namespace

bool makeService(const std::string& moduleDir, BoundService* bound, std::string* error) {
    // Storing the object in the strong pointer takes the reference that binds it, so the module
    // check has to follow. If that check fails, bound still holds the service and the file's name.
    bound->service = new SoundTriggerHalImpl();
    return checkBoundModule(moduleDir, &bound->moduleFile, error);
}

bool makeService(const std::string& moduleDir, BoundRevisionService* bound, std::string* error) {
    bound->service = new SoundTriggerHw();
    return checkBoundModule(moduleDir, &bound->moduleFile, error);
}

}  // namespace tool
}  // namespace earshot
