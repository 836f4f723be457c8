/*
 * Checks shared memory end to end: a block is allocated, wrapped in a handle that carries name,
 * descriptor and size, and turned into mappings whose bytes are read and written. One test crosses
 * a fork to show that the pages really are shared. Others pin down which handles refuse to map,
 * who closes the descriptor, and that a mapping does not depend on the handle that produced it.
 */
#include <hidl/HidlMemory.h>
#include <hidlmemory/mapping.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include <gtest/gtest.h>

namespace {

using android::sp;
using android::hardware::allocateSharedMemory;
using android::hardware::hidl_memory;
using android::hardware::kMemfdMemoryName;
using android::hardware::mapMemory;
using android::hidl::memory::V1_0::IMemory;

// The result is borrowed from the mapping, so the caller must keep a strong reference while using
// it.
uint8_t* bytesOf(const sp<IMemory>& memory) {
    return static_cast<uint8_t*>(static_cast<void*>(memory->getPointer()));
}

TEST(HidlMemoryTest, AllocatedMemoryMapsZeroFilledAndSharesItsBytesBetweenMappings) {
    hidl_memory memory = allocateSharedMemory(4096);
    ASSERT_GE(memory.fd(), 0);
    EXPECT_EQ(memory.name(), kMemfdMemoryName);
    sp<IMemory> first = mapMemory(memory);
    sp<IMemory> second = mapMemory(memory);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(static_cast<uint64_t>(first->getSize()), 4096u);
    EXPECT_EQ(bytesOf(first)[4095], 0);
    // Written through one mapping and read through the other, so private copies of the pages would
    // fail here.
    bytesOf(first)[10] = 0x7e;
    EXPECT_EQ(bytesOf(second)[10], 0x7e);
}

TEST(HidlMemoryTest, ChildProcessWritesAreSeenThroughTheParentsMapping) {
    hidl_memory memory = allocateSharedMemory(64);
    ASSERT_GE(memory.fd(), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        sp<IMemory> mapped = mapMemory(memory);
        // _exit skips the test framework's exit handlers, which belong to the parent. Status 1
        // reports a failed mapping.
        if (mapped == nullptr) _exit(1);
        // 14 characters plus the NUL make 15 bytes, so the parent can compare a terminated string.
        std::memcpy(bytesOf(mapped), "from the child", 15);
        _exit(0);
    }
    int status = 0;
    // Waiting first guarantees that the child's write has finished before the parent reads.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    sp<IMemory> mapped = mapMemory(memory);
    ASSERT_NE(mapped, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(bytesOf(mapped)), "from the child");
}

TEST(HidlMemoryTest, MemoryThatCannotBeMappedGivesNull) {
    hidl_memory real = allocateSharedMemory(100);
    ASSERT_GE(real.fd(), 0);
    // A memfd another process could shrink under the mapping.
    const int unsealed = memfd_create("unsealed", MFD_CLOEXEC);
    ASSERT_GE(unsealed, 0);
    ASSERT_EQ(ftruncate(unsealed, 100), 0);
    struct Case {
        const char* what;
        hidl_memory memory;
    };
    const Case cases[] = {
        {"no descriptor", hidl_memory(kMemfdMemoryName, -1, 100)},
        {"another kind", hidl_memory("ashmem", real.fd(), 100)},
        {"size 0", hidl_memory(kMemfdMemoryName, real.fd(), 0)},
        {"larger than the file", hidl_memory(kMemfdMemoryName, real.fd(), 101)},
        {"value-initialised", hidl_memory()},
        {"not sealed against shrinking", hidl_memory(kMemfdMemoryName, unsealed, 100)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mapMemory(c.memory), nullptr) << c.what;
    }
    close(unsealed);
    EXPECT_NE(ftruncate(real.fd(), 50), 0) << "allocated memory is sealed against shrinking";
    // A size below the file's 100 bytes is accepted, while 101 above is refused.
    EXPECT_NE(mapMemory(hidl_memory(kMemfdMemoryName, real.fd(), 99)), nullptr);
}

TEST(HidlMemoryTest, ACopyOwnsADuplicateAndLentMemoryLeavesItsDescriptorOpen) {
    hidl_memory owner = allocateSharedMemory(16);
    ASSERT_TRUE(owner.ownsFd());
    hidl_memory lent(kMemfdMemoryName, owner.fd(), 16);
    EXPECT_FALSE(lent.ownsFd());
    {
        hidl_memory copy = lent;
        EXPECT_TRUE(copy.ownsFd());
        EXPECT_NE(copy.fd(), owner.fd());
        // The copy maps through its own descriptor, which closes with it at the end of this scope.
        EXPECT_NE(mapMemory(copy), nullptr);
    }
    { hidl_memory gone = std::move(lent); }
    EXPECT_NE(mapMemory(owner), nullptr) << "a lent descriptor was closed by its borrower";
}

TEST(HidlMemoryTest, AMappingOutlivesTheMemoryItCameFrom) {
    sp<IMemory> mapped;
    {
        hidl_memory memory = allocateSharedMemory(32);
        mapped = mapMemory(memory);
    }
    // The handle is already destroyed here, so the mapping alone keeps the pages reachable.
    ASSERT_NE(mapped, nullptr);
    bytesOf(mapped)[31] = 1;
    EXPECT_EQ(bytesOf(mapped)[31], 1);
}

}  // namespace
