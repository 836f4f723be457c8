/*
 * Turns the text of an environment variable into an open stream, then writes one recognition's
 * frames to it as text rows. A path is opened as a new file, while "fd:N" names a descriptor the
 * process already holds. The first call to frame() fixes which model and input are traced, and
 * later calls are compared with that pair. Rows collect in the stream's buffer until flush() or
 * the destructor pushes them out, all under one lock.
 */
#include "modules/reference/device/TraceWriter.h"

#define LOG_TAG "earshot-reference"

#include <fcntl.h>
#include <log/log.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "modules/reference/features/Features.h"
#include "modules/reference/format/Environment.h"
#include "modules/reference/format/TraceFormat.h"

namespace earshot {
namespace reference {

namespace {

constexpr char kDescriptorPrefix[] = "fd:";

// The descriptor "fd:N" names, or -1 when where is not of that form.
int descriptorOf(const char* where) {
    if (std::strncmp(where, kDescriptorPrefix, std::strlen(kDescriptorPrefix)) != 0) return -1;
    const char* digits = where + std::strlen(kDescriptorPrefix);
    char* end = nullptr;
    // strtol reports overflow only through errno, so it is cleared first. "fd:7" gives 7; "fd:",
    // "fd:7x" and "fd:-1" all give -1.
    errno = 0;
    const long fd = std::strtol(digits, &end, 10);
    if (errno != 0 || end == digits || *end != '\0' || fd < 0 || fd > INT32_MAX) return -1;
    return static_cast<int>(fd);
}

// Opens where for writing; null with errno when it cannot be. A descriptor is duplicated, so
// the client keeps its own.
FILE* openTarget(const char* where) {
    if (std::strncmp(where, kDescriptorPrefix, std::strlen(kDescriptorPrefix)) != 0) {
        // Mode "w" empties an existing file, and "e" keeps the descriptor from passing to programs
        // the process executes.
        return std::fopen(where, "we");
    }
    const int fd = descriptorOf(where);
    if (fd < 0) {
        errno = EINVAL;
        return nullptr;
    }
    const int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) return nullptr;
    const int flags = fcntl(own, F_GETFL);
    // The access mode is a field, not a flag: O_RDONLY is 0, so it must be masked out and
    // compared.
    if ((flags & O_ACCMODE) == O_RDONLY) {
        ::close(own);
        // Set after close(), which may itself change errno; fromEnvironment() logs this value.
        errno = EBADF;
        return nullptr;
    }
    FILE* file = fdopen(own, "w");
    if (file == nullptr) ::close(own);
    return file;
}

}  // namespace

std::unique_ptr<TraceWriter> TraceWriter::fromEnvironment() {
    const char* where = std::getenv(kTraceVariable);
    if (where == nullptr || *where == '\0') return nullptr;
    FILE* file = openTarget(where);
    if (file == nullptr) {
        ALOGE("cannot write the trace %s=%s: %s", kTraceVariable, where, std::strerror(errno));
        return nullptr;
    }
    return std::unique_ptr<TraceWriter>(new TraceWriter(file));
}

TraceWriter::TraceWriter(FILE* file) : mFile(file) {}

TraceWriter::~TraceWriter() {
    android::Mutex::Autolock lock(mLock);
    // fclose also writes out rows still buffered since the last flush().
    std::fclose(mFile);
}

void TraceWriter::frame(const std::string& inputKey, sound_model_handle_t model,
                        uint64_t frameIndex, float inputDbfs,
                        const std::vector<PhraseState>& phrases,
                        const std::vector<uint32_t>& detected) {
    android::Mutex::Autolock lock(mLock);
    if (!mTracing) {
        std::vector<uint32_t> ids;
        // The header takes its phrase order from this first frame, so later frames must list the
        // same phrases in the same order for columns to match.
        for (const PhraseState& phrase : phrases) ids.push_back(phrase.id);
        std::fputs(traceHeader(ids).c_str(), mFile);
        mTracing = true;
        mInputKey = inputKey;
        mModel = model;
    }
    if (model != mModel || inputKey != mInputKey) return;
    TraceRow row;
    row.timeS = static_cast<double>(frameIndex * kFrameMs) / 1000.0;
    row.inputDbfs = inputDbfs;
    for (const PhraseState& phrase : phrases) {
        row.confidences.push_back(phrase.confidence);
        row.levels.push_back(phrase.threshold);
    }
    row.detected = detected;
    std::fputs(formatTraceRow(row).c_str(), mFile);
}

void TraceWriter::flush() {
    android::Mutex::Autolock lock(mLock);
    // The stream is flushed on every call even after a failure; mFailed only silences repeated
    // warnings.
    if (std::fflush(mFile) == 0 || mFailed) return;
    // Once is enough: a reader that went away stays away.
    mFailed = true;
    ALOGW("cannot write the trace: %s", std::strerror(errno));
}

}  // namespace reference
}  // namespace earshot
