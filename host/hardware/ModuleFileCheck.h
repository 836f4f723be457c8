// The loader's check of a module file before it goes to the dynamic linker. A file that is cut
// short (an interrupted copy or install) would be mapped beyond its end and stop the whole
// process with SIGBUS inside dlopen; this check refuses it, and any file that is no shared
// object for this machine, with a description instead.
#ifndef EARSHOT_HOST_HARDWARE_MODULE_FILE_CHECK_H
#define EARSHOT_HOST_HARDWARE_MODULE_FILE_CHECK_H

#include <string>

namespace earshot {
namespace host {

// True when path names a regular file that is an ELF shared object of this machine's class,
// data encoding and machine, whose program headers and every loadable segment lie inside the
// file. Otherwise false, with *why saying what is wrong ("not an ELF file", "truncated: segment
// ends at byte N of M", ...). Reads the file with pread and never maps it. Any thread.
bool checkModuleFile(const char* path, std::string* why);

}  // namespace host
}  // namespace earshot

#endif  // EARSHOT_HOST_HARDWARE_MODULE_FILE_CHECK_H
