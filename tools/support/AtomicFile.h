// AtomicFile: replaces a file whole or not at all. The bytes go to a temporary file in the
// destination's folder, which is synced and then renamed over the destination, so the
// destination holds either what it held before or all of the new bytes, whatever fails or
// interrupts the write.
//
// Call from a single-threaded process (it reads the umask, and holds back SIGINT, SIGTERM and
// SIGHUP while the temporary file exists, so an interruption still removes it; the signal is
// acted on once the call returns).
#ifndef EARSHOT_TOOLS_SUPPORT_ATOMIC_FILE_H
#define EARSHOT_TOOLS_SUPPORT_ATOMIC_FILE_H

#include <cstdint>
#include <string>
#include <vector>

namespace earshot {
namespace tool {

// Writes bytes as the file at path. A symbolic link is followed, so the link stays and the file
// it names is replaced; a replaced file keeps its permissions. False with *error ("cannot write
// PATH: why") when path names a directory or something else that is not a regular file, or
// when any step fails; the temporary file is then removed and path is untouched.
bool replaceFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error);

}  // namespace tool
}  // namespace earshot

#endif  // EARSHOT_TOOLS_SUPPORT_ATOMIC_FILE_H
