#include "InstalledModuleFolder.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#ifndef EARSHOT_MODULE_DIR_FROM_LIBDIR
#error "EARSHOT_MODULE_DIR_FROM_LIBDIR must name the module folder relative to the library folder"
#endif

namespace earshot {
namespace host {

namespace {

// An object of this library, whose address dladdr maps back to the library's file.
const char kAnchor = 0;

std::string findFolder() {
    Dl_info info;
    if (dladdr(&kAnchor, &info) == 0 || info.dli_fname == nullptr || info.dli_fname[0] == '\0') {
        return std::string();
    }
    // The name the dynamic linker found the library under may be relative, or a link from
    // another folder: the folder that counts is the one the file really is in.
    char resolved[PATH_MAX];
    const std::string library =
        realpath(info.dli_fname, resolved) != nullptr ? resolved : info.dli_fname;
    const size_t slash = library.rfind('/');
    if (slash == std::string::npos) return std::string();
    return library.substr(0, slash + 1) + EARSHOT_MODULE_DIR_FROM_LIBDIR;
}

}  // namespace

const std::string& installedModuleFolder() {
    // Never destroyed, so a lookup made while the process exits still finds it.
    static const std::string* const folder = new std::string(findFolder());
    return *folder;
}

}  // namespace host
}  // namespace earshot
