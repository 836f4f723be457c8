// InputAddress: what the user named as input, parsed: a file, a raw PCM stream on a descriptor
// ("-" for standard input, "fd:N"), or an ALSA capture PCM ("alsa:NAME").
//
// checkInput and openInput are where every bad input is found, with a reason a person can act
// on; callers say "cannot open input NAME: reason".
#ifndef EARSHOT_MODULES_REFERENCE_INPUT_INPUT_ADDRESS_H
#define EARSHOT_MODULES_REFERENCE_INPUT_INPUT_ADDRESS_H

#include <memory>
#include <string>

#include "modules/reference/audio/PcmFormat.h"
#include "modules/reference/input/Source.h"

namespace earshot {
namespace reference {

struct InputAddress {
    enum class Kind { kFile, kStream, kAlsa };
    Kind kind = Kind::kFile;
    std::string text;  // As given.
    std::string path;  // kFile
    int fd = -1;       // kStream
    std::string pcm;   // kAlsa
};

// False with *error when text names no input ("fd:x", "alsa:").
bool parseInputAddress(const std::string& text, InputAddress* address, std::string* error);

// False with *error when descriptor fd is not open or not open for reading.
bool checkReadableDescriptor(int fd, std::string* error);

// Opens the input as a Source. format is the layout of a stream's raw PCM; files and capture
// devices say their own. Opening an ALSA PCM takes it until the source is destroyed.
std::unique_ptr<Source> openInput(const InputAddress& address, const PcmFormat& format,
                                  std::string* error);

// Finds what openInput would refuse, without taking anything from the input: a file is opened
// and closed, a descriptor checked, an ALSA PCM opened and closed.
bool checkInput(const InputAddress& address, const PcmFormat& format, std::string* error);

}  // namespace reference
}  // namespace earshot

#endif  // EARSHOT_MODULES_REFERENCE_INPUT_INPUT_ADDRESS_H
