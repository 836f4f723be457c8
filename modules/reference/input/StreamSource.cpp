#include "modules/reference/input/StreamSource.h"

#define LOG_TAG "earshot-reference"

#include <fcntl.h>
#include <log/log.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "modules/reference/input/InputAddress.h"

namespace earshot {
namespace reference {

namespace {

// Bytes taken from the descriptor per read: 20 ms of 16 kHz mono 16-bit audio and up to 64 ms
// of the widest formats, so a read never holds much more than one step needs.
constexpr size_t kReadBytes = 4096;

}  // namespace

std::unique_ptr<StreamSource> StreamSource::open(const std::string& name, int fd,
                                                 const PcmFormat& format, std::string* error) {
    if (!checkReadableDescriptor(fd, error)) return nullptr;
    std::unique_ptr<StreamSource> source(new StreamSource(name));
    if (!source->mConverter.open(format, error)) return nullptr;
    source->mFd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (source->mFd < 0) {
        *error = std::string("cannot duplicate descriptor ") + std::to_string(fd) + ": " +
                 std::strerror(errno);
        return nullptr;
    }
    return source;
}

StreamSource::~StreamSource() {
    if (mFd >= 0) ::close(mFd);
}

ReadStatus StreamSource::read(size_t maxSamples, std::chrono::milliseconds wait,
                              std::vector<float>* out) {
    if (mPending.empty() && !mEnded) {
        struct pollfd poller {
            mFd, POLLIN, 0
        };
        int ready = poll(&poller, 1, static_cast<int>(wait.count()));
        if (ready <= 0) return ReadStatus::kIdle;  // Nothing came (or a signal): a stall is idle.
        uint8_t bytes[kReadBytes];
        ssize_t got = ::read(mFd, bytes, sizeof bytes);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) return ReadStatus::kIdle;
        if (got < 0) ALOGE("input %s: %s; it ends here", name().c_str(), std::strerror(errno));
        if (got > 0) {
            mConverter.pushBytes(bytes, static_cast<size_t>(got), &mPending);
        } else {
            mConverter.finish(&mPending);
            mEnded = true;
        }
    }
    if (mPending.empty()) return mEnded ? ReadStatus::kEnd : ReadStatus::kIdle;
    size_t n = std::min(maxSamples, mPending.size());
    out->insert(out->end(), mPending.begin(), mPending.begin() + static_cast<long>(n));
    mPending.erase(mPending.begin(), mPending.begin() + static_cast<long>(n));
    return ReadStatus::kData;
}

bool StreamSource::exhausted() {
    if (mEnded) return mPending.empty();
    // A pipe whose writers are all gone reports a hang-up; what they wrote may still be unread.
    struct pollfd poller {
        mFd, 0, 0
    };
    if (poll(&poller, 1, 0) <= 0 || (poller.revents & (POLLHUP | POLLERR)) == 0) return false;
    int unread = 0;
    if (ioctl(mFd, FIONREAD, &unread) == 0 && unread > 0) return false;
    return mPending.empty();
}

}  // namespace reference
}  // namespace earshot
