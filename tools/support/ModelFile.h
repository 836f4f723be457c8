// ModelFile: reading a model file, with the same rules for every command, the server and the
// checker: the file must be a regular one (a device or pipe could hand out bytes without end, or
// none: it is refused before anything waits on it), and a failure names the file and the reason.
#ifndef EARSHOT_TOOLS_SUPPORT_MODEL_FILE_H
#define EARSHOT_TOOLS_SUPPORT_MODEL_FILE_H

#include <cstdint>
#include <string>
#include <vector>

namespace earshot {
namespace tool {

// Reads the regular file at path whole into *bytes. False with *error ("cannot open model file
// PATH: why", "cannot read model file PATH: why") otherwise.
bool readModelFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error);

// Whether bytes begin with the reference model format's signature, that is, are meant as a
// reference model (a damaged one among them) and not as some device's own data.
bool hasReferenceSignature(const std::vector<uint8_t>& bytes);

}  // namespace tool
}  // namespace earshot

#endif  // EARSHOT_TOOLS_SUPPORT_MODEL_FILE_H
