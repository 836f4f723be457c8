/*
 * Turns the text a user names as input into an InputAddress, and that into an opened Source or a
 * reason for refusing it. parseInputAddress goes by the text alone, so an address that parses may
 * still fail to open. openInput passes the address on to the source class for its kind, and
 * checkInput makes the same tests but keeps nothing open.
 */
#include "modules/reference/input/InputAddress.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "modules/reference/input/AlsaSource.h"
#include "modules/reference/input/FileSource.h"
#include "modules/reference/input/StreamSource.h"

namespace earshot {
namespace reference {

namespace {

constexpr char kStdinName[] = "-";
constexpr char kFdPrefix[] = "fd:";
constexpr char kAlsaPrefix[] = "alsa:";

bool startsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

bool parseDescriptor(const std::string& text, int* fd) {
    // Nine digits at most keeps the value within a 32-bit int: 999999999 fits, while ten digits
    // could overflow. Signs and spaces fail the digit test below.
    if (text.empty() || text.size() > 9) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    *fd = static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
    return true;
}

}  // namespace

bool parseInputAddress(const std::string& text, InputAddress* address, std::string* error) {
    // Filled in locally and copied out only on success, so a refused text leaves *address as it
    // was.
    InputAddress parsed;
    parsed.text = text;
    if (text.empty()) {
        *error = "no input named";
        return false;
    }
    if (text == kStdinName) {
        parsed.kind = InputAddress::Kind::kStream;
        parsed.fd = 0;
    } else if (startsWith(text, kFdPrefix)) {
        parsed.kind = InputAddress::Kind::kStream;
        if (!parseDescriptor(text.substr(std::strlen(kFdPrefix)), &parsed.fd)) {
            *error = "\"" + text.substr(std::strlen(kFdPrefix)) +
                     "\" is not a descriptor number (fd:N, e.g. fd:3)";
            return false;
        }
    } else if (startsWith(text, kAlsaPrefix)) {
        parsed.kind = InputAddress::Kind::kAlsa;
        parsed.pcm = text.substr(std::strlen(kAlsaPrefix));
        if (parsed.pcm.empty()) {
            *error = "no ALSA device named (alsa:NAME, e.g. alsa:default)";
            return false;
        }
    } else {
        // Whatever matches no form above is a path, so a file really called "fd:3" has to be given
        // as "./fd:3".
        parsed.path = text;
    }
    *address = parsed;
    return true;
}

bool checkReadableDescriptor(int fd, std::string* error) {
    const std::string descriptor = "descriptor " + std::to_string(fd);
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0) {
        *error = descriptor + " is not open";
        return false;
    }
    // The access mode is a field of values, not separate bits, hence the mask; read-only and
    // read-write both pass.
    if ((flags & O_ACCMODE) == O_WRONLY) {
        *error = descriptor + " is not open for reading";
        return false;
    }
    // A folder can be opened read-only and so passes the test above, but read() on it fails.
    struct stat info {};
    if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        *error = descriptor + " is a folder, not a stream";
        return false;
    }
    return true;
}

std::unique_ptr<Source> openInput(const InputAddress& address, const PcmFormat& format,
                                  std::string* error) {
    switch (address.kind) {
        case InputAddress::Kind::kFile:
            return FileSource::open(address.path, error);
        case InputAddress::Kind::kStream:
            return StreamSource::open(address.text, address.fd, format, error);
        case InputAddress::Kind::kAlsa:
            return AlsaSource::open(address.pcm, error);
    }
    return nullptr;
}

bool checkInput(const InputAddress& address, const PcmFormat& format, std::string* error) {
    if (address.kind == InputAddress::Kind::kStream) {
        // Opening would be harmless too, but a check reads nothing either way.
        PcmConverter converter;
        return checkReadableDescriptor(address.fd, error) && converter.open(format, error);
    }
    // The temporary source is destroyed as this returns, which releases the file or PCM again.
    return openInput(address, format, error) != nullptr;
}

}  // namespace reference
}  // namespace earshot
