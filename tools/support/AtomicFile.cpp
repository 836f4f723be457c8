#include "tools/support/AtomicFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "tools/support/InterruptSignals.h"

namespace earshot {
namespace tool {

namespace fs = std::filesystem;

namespace {

constexpr mode_t kNewFileMode = 0666;
constexpr mode_t kPermissionBits = 07777;
// Room for the '.' and the ".XXXXXX" mkstemp needs within a file name's 255 bytes.
constexpr size_t kTempStemBytes = 200;

std::string cannotWrite(const std::string& path, const std::string& why) {
    return "cannot write " + path + ": " + why;
}

mode_t newFileMode() {
    // umask can only be read by setting it; put it straight back.
    const mode_t mask = umask(0);
    umask(mask);
    return kNewFileMode & ~mask;
}

// Where the bytes go and with which permissions: an existing regular file (through any links)
// keeps its own; a new file gets what the umask allows.
bool resolveTarget(const std::string& path, std::string* target, mode_t* mode, std::string* error) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) {
            *error = cannotWrite(path, std::strerror(errno));
            return false;
        }
        // Nothing there yet (or a dangling link, which the file then replaces). A missing
        // folder shows when the temporary file is made.
        *target = path;
        *mode = newFileMode();
        return true;
    }
    if (S_ISDIR(st.st_mode)) {
        *error = cannotWrite(path, "is a directory");
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *error = cannotWrite(path, "not a regular file");
        return false;
    }
    std::error_code ec;
    fs::path real = fs::canonical(path, ec);
    if (ec) {
        *error = cannotWrite(path, ec.message());
        return false;
    }
    *target = real.string();
    *mode = st.st_mode & kPermissionBits;
    return true;
}

bool writeAll(int fd, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Makes the rename itself durable. The new file is complete whether or not this succeeds, so
// a failure here is not reported.
void syncFolder(const fs::path& folder) {
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

// The interrupt signals, and SIGHUP too: a closed terminal would otherwise end the process
// with the temporary file left behind.
sigset_t heldSignals() {
    sigset_t signals = interruptSignals();
    sigaddset(&signals, SIGHUP);
    return signals;
}

bool interruptPending() {
    sigset_t pending;
    sigemptyset(&pending);
    if (sigpending(&pending) != 0) return false;
    const sigset_t held = heldSignals();
    sigset_t heldAndPending;
    sigandset(&heldAndPending, &pending, &held);
    return !sigisemptyset(&heldAndPending);
}

// Writes, syncs and renames the temporary file at temp, open as fd, and closes fd. False with
// errno set (or *interrupted) on failure; the caller removes temp.
bool commit(int fd, const std::vector<uint8_t>& bytes, mode_t mode, const std::string& temp,
            const std::string& target, bool* interrupted) {
    bool ok = writeAll(fd, bytes) && fchmod(fd, mode) == 0 && fsync(fd) == 0;
    int savedErrno = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        savedErrno = errno;
    }
    errno = savedErrno;
    if (!ok) return false;
    if (interruptPending()) {
        *interrupted = true;
        return false;
    }
    return rename(temp.c_str(), target.c_str()) == 0;
}

}  // namespace

bool replaceFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error) {
    std::string target;
    mode_t mode = 0;
    if (!resolveTarget(path, &target, &mode, error)) return false;

    fs::path targetPath(target);
    fs::path folder = targetPath.parent_path();
    if (folder.empty()) folder = ".";
    std::string temp =
        (folder / ("." + targetPath.filename().string().substr(0, kTempStemBytes) + ".XXXXXX"))
            .string();

    const sigset_t signals = heldSignals();
    sigset_t previous;
    sigprocmask(SIG_BLOCK, &signals, &previous);
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        *error = cannotWrite(path, std::strerror(errno));
        sigprocmask(SIG_SETMASK, &previous, nullptr);
        return false;
    }
    bool interrupted = false;
    bool ok = commit(fd, bytes, mode, temp, target, &interrupted);
    if (!ok) {
        *error = cannotWrite(path, interrupted ? "interrupted" : std::strerror(errno));
        unlink(temp.c_str());
    } else {
        syncFolder(folder);
    }
    // A signal held back meanwhile takes effect here, with the temporary file already gone.
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    return ok;
}

}  // namespace tool
}  // namespace earshot
