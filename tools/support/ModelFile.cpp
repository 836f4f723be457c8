/*
 * Loads a whole model file into memory and tells by its leading bytes whether it is in the
 * reference format. readModelFile() opens, checks and reads through one descriptor, which it
 * closes on every path once open.
 */
#include "tools/support/ModelFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "modules/reference/format/ModelFormat.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

namespace earshot {
namespace tool {

namespace {

constexpr size_t kReadChunkBytes = 64 * 1024;

// Reads until end of file, replacing what bytes held. On failure errno is left for the caller, and
// bytes keeps what had arrived.
bool readAll(int fd, std::vector<uint8_t>* bytes) {
    bytes->clear();
    uint8_t chunk[kReadChunkBytes];
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        bytes->insert(bytes->end(), chunk, chunk + n);
    }
}

std::string cannotRead(const std::string& path, const std::string& why) {
    return "cannot read model file " + path + ": " + why;
}

}  // namespace

bool readModelFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
    // Opened without blocking: opening a named pipe would otherwise wait for a writer, before
    // the check below could refuse it. Reading a regular file never blocks either way.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        *error = "cannot open model file " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    // The check is on the open descriptor, not the path, so the file checked is the file read.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        *error = cannotRead(path, "not a regular file");
        return false;
    }
    bool ok = readAll(fd, bytes);
    // Saved before close(), which may overwrite errno.
    int savedErrno = errno;
    close(fd);
    if (!ok) {
        *error = cannotRead(path, std::strerror(savedErrno));
        return false;
    }
    return true;
}

bool hasReferenceSignature(const std::vector<uint8_t>& bytes) {
    // The size test comes first so that the comparison never runs past the end of a short or empty
    // file.
    return bytes.size() >= sizeof reference::kModelMagic &&
           std::equal(std::begin(reference::kModelMagic), std::end(reference::kModelMagic),
                      bytes.begin());
}

}  // namespace tool
}  // namespace earshot
