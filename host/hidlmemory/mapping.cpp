#include <hidlmemory/mapping.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <limits>

namespace android {
namespace hardware {

namespace {

using ::android::hidl::memory::V1_0::IMemory;

class MappedMemory : public IMemory {
  public:
    MappedMemory(void* address, uint64_t size) : mAddress(address), mSize(size) {}
    ~MappedMemory() override { munmap(mAddress, static_cast<size_t>(mSize)); }

    Return<void> update() override { return Void(); }
    Return<void> updateRange(uint64_t /*start*/, uint64_t /*length*/) override { return Void(); }
    Return<void> read() override { return Void(); }
    Return<void> readRange(uint64_t /*start*/, uint64_t /*length*/) override { return Void(); }
    Return<void> commit() override { return Void(); }
    Return<void*> getPointer() override { return mAddress; }
    Return<uint64_t> getSize() override { return mSize; }

  private:
    void* const mAddress;
    const uint64_t mSize;
};

// Reading past a file's end through a mapping raises SIGBUS, so a file shorter than the memory
// claims is refused before it is mapped.
bool coversSize(int fd, uint64_t size) {
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_size < 0) return false;
    return static_cast<uint64_t>(st.st_size) >= size;
}

// The size check holds only while the file cannot shrink: whoever else holds the descriptor
// (another process) could otherwise cut it short under the mapping, and the next access would
// raise SIGBUS in this one. So only memory sealed against shrinking is mapped.
bool cannotShrink(int fd) {
    const int seals = fcntl(fd, F_GET_SEALS);
    return seals >= 0 && (seals & F_SEAL_SHRINK) != 0;
}

}  // namespace

sp<IMemory> mapMemory(const hidl_memory& memory) {
    if (memory.name() != kMemfdMemoryName || memory.fd() < 0 || memory.size() == 0) return nullptr;
    if (memory.size() > std::numeric_limits<size_t>::max()) return nullptr;
    if (!cannotShrink(memory.fd()) || !coversSize(memory.fd(), memory.size())) return nullptr;
    void* address = mmap(nullptr, static_cast<size_t>(memory.size()), PROT_READ | PROT_WRITE,
                         MAP_SHARED, memory.fd(), 0);
    if (address == MAP_FAILED) return nullptr;
    return new MappedMemory(address, memory.size());
}

hidl_memory allocateSharedMemory(uint64_t size) {
    if (size == 0 || size > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) {
        return hidl_memory();
    }
    const int fd = memfd_create("earshot", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return hidl_memory();
    if (ftruncate(fd, static_cast<off_t>(size)) != 0 ||
        fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK) != 0) {
        close(fd);
        return hidl_memory();
    }
    return hidl_memory(kMemfdMemoryName, fd, size, /*shouldOwn=*/true);
}

}  // namespace hardware
}  // namespace android
