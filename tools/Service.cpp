#include "Service.h"

#include <log/log.h>

#include "ModuleFile.h"

namespace earshot {
namespace tool {

namespace {

constexpr char kLogTag[] = "earshot";

}  // namespace

bool makeService(const std::string& moduleDir, BoundService* bound, std::string* error) {
    bound->service = new SoundTriggerHalImpl();
    bound->moduleFile = boundModuleFile();
    if (bound->moduleFile.empty()) {
        __android_log_print(ANDROID_LOG_INFO, kLogTag, "no device module found");
        return true;
    }
    __android_log_print(ANDROID_LOG_INFO, kLogTag, "device module %s", bound->moduleFile.c_str());
    if (!moduleDir.empty() && !isInFolder(bound->moduleFile, moduleDir)) {
        *error = "the device module bound is " + bound->moduleFile + ", not one in --module-path " +
                 moduleDir;
        return false;
    }
    return true;
}

}  // namespace tool
}  // namespace earshot
