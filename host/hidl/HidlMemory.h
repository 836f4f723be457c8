// hidl_memory: a block of shared memory as the versioned interfaces pass it, named by the kind
// of memory ("memfd" here), an open file descriptor and a size in bytes. The descriptor is
// either the memory's own, closed when it goes, or lent by its maker, who keeps it open while
// the memory is in use. A copy always owns a duplicate of the descriptor, so a callee that
// copies memory it was lent may keep the copy. Not thread-safe: one thread at a time.
#ifndef EARSHOT_HOST_HIDL_HIDL_MEMORY_H
#define EARSHOT_HOST_HIDL_HIDL_MEMORY_H

#include <unistd.h>

#include <cstdint>
#include <utility>

#include <hidl/HidlSupport.h>

namespace android {
namespace hardware {

class hidl_memory {
  public:
    hidl_memory() = default;
    // Refers to fd without owning it, unless shouldOwn.
    hidl_memory(const hidl_string& name, int fd, uint64_t size, bool shouldOwn = false)
        : mName(name), mFd(fd), mSize(size), mOwnsFd(shouldOwn && fd >= 0) {}
    hidl_memory(const char* name, int fd, uint64_t size, bool shouldOwn = false)
        : mName(name), mFd(fd), mSize(size), mOwnsFd(shouldOwn && fd >= 0) {}
    hidl_memory(const hidl_memory& o) : mName(o.mName), mSize(o.mSize) { duplicateFrom(o.mFd); }
    hidl_memory(hidl_memory&& o) noexcept
        : mName(std::move(o.mName)), mFd(o.mFd), mSize(o.mSize), mOwnsFd(o.mOwnsFd) {
        o.mFd = -1;
        o.mSize = 0;
        o.mOwnsFd = false;
    }
    ~hidl_memory() { release(); }

    hidl_memory& operator=(const hidl_memory& o) {
        if (this != &o) hidl_memory(o).swap(*this);
        return *this;
    }
    hidl_memory& operator=(hidl_memory&& o) noexcept {
        if (this == &o) return *this;
        release();
        mName = std::move(o.mName);
        mFd = o.mFd;
        mSize = o.mSize;
        mOwnsFd = o.mOwnsFd;
        o.mFd = -1;
        o.mSize = 0;
        o.mOwnsFd = false;
        return *this;
    }

    const hidl_string& name() const { return mName; }
    // The descriptor, or -1 for memory that names none.
    int fd() const { return mFd; }
    uint64_t size() const { return mSize; }
    bool ownsFd() const { return mOwnsFd; }

    void swap(hidl_memory& o) noexcept {
        std::swap(mName, o.mName);
        std::swap(mFd, o.mFd);
        std::swap(mSize, o.mSize);
        std::swap(mOwnsFd, o.mOwnsFd);
    }

  private:
    // A copy whose dup fails names no descriptor and so cannot be mapped.
    void duplicateFrom(int fd) {
        mFd = fd >= 0 ? ::dup(fd) : -1;
        mOwnsFd = mFd >= 0;
    }
    void release() {
        if (mOwnsFd) ::close(mFd);
        mFd = -1;
        mOwnsFd = false;
    }

    hidl_string mName;
    int mFd = -1;
    uint64_t mSize = 0;
    bool mOwnsFd = false;
};

// Equal when they name the same kind, size and descriptor number.
inline bool operator==(const hidl_memory& a, const hidl_memory& b) {
    return a.name() == b.name() && a.size() == b.size() && a.fd() == b.fd();
}
inline bool operator!=(const hidl_memory& a, const hidl_memory& b) { return !(a == b); }

}  // namespace hardware
}  // namespace android

#endif  // EARSHOT_HOST_HIDL_HIDL_MEMORY_H
