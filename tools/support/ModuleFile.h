// ModuleFile: which device module file the service binds, and the check that --module-path DIR
// really binds a module from DIR. The loader looks for "sound_trigger.primary.so" and then
// "sound_trigger.default.so"; the first one it finds in its folders is the one the service binds.
#ifndef EARSHOT_TOOLS_SUPPORT_MODULE_FILE_H
#define EARSHOT_TOOLS_SUPPORT_MODULE_FILE_H

#include <string>

namespace earshot {
namespace tool {

// Whether dir holds a module file the loader would take. False with *error naming dir when it
// holds neither file (or is no folder at all). Call before the service object is created.
bool checkModuleFolder(const std::string& dir, std::string* error);

// The file of the module the loader hands out for the service's class and instance, or empty
// when it finds none. A loaded module stays loaded and the loader returns the same record for
// it, so once the service has bound, this is the file it bound. Main thread, before any
// recognition starts (the lookup's own messages are dropped).
std::string boundModuleFile();

// Whether file lies directly in dir, compared by the folders' identity rather than by name.
bool isInFolder(const std::string& file, const std::string& dir);

}  // namespace tool
}  // namespace earshot

#endif  // EARSHOT_TOOLS_SUPPORT_MODULE_FILE_H
