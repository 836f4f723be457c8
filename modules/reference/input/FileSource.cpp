/*
 * Reads a recording through mReader, after checking the path so that a missing file, a folder or
 * an unreadable file is refused with a plain reason.
 */
#include "modules/reference/input/FileSource.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace earshot {
namespace reference {

std::unique_ptr<FileSource> FileSource::open(const std::string& path, std::string* error) {
    // The common mistakes get their own words; libsndfile's reason covers the rest.
    struct stat info {};
    // errno is read straight after the failed stat, before another call can change it.
    if (stat(path.c_str(), &info) != 0) {
        *error = errno == ENOENT ? "no such file" : std::strerror(errno);
        return nullptr;
    }
    if (S_ISDIR(info.st_mode)) {
        *error = "it is a folder, not a recording";
        return nullptr;
    }
    if (access(path.c_str(), R_OK) != 0) {
        *error = std::strerror(errno);
        return nullptr;
    }
    std::unique_ptr<FileSource> source(new FileSource(path));
    if (!source->mReader.open(path, error)) return nullptr;
    return source;
}

// The wait is ignored, as a file is never idle: a read that yields no samples ends the input.
ReadStatus FileSource::read(size_t maxSamples, std::chrono::milliseconds, std::vector<float>* out) {
    return mReader.read(maxSamples, out) > 0 ? ReadStatus::kData : ReadStatus::kEnd;
}

}  // namespace reference
}  // namespace earshot
