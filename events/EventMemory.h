// EventMemory: the shared memory a 2.1 client hands its events' data in. Each client keeps one
// memfd region, mapped here and grown to the largest event seen, and lends it to the service
// client for the callback; making memory for every event would cost several system calls a
// delivery. The callback contract lets the region be reused: a callee copies or maps during the
// call what it keeps. The region is taken without waiting (tryLock): a delivery that finds it in
// use by another device thread makes memory of its own for that event (ownMemory), so a device
// thread never blocks on another. Device threads; any number at once.
#ifndef EARSHOT_EVENTS_EVENT_MEMORY_H
#define EARSHOT_EVENTS_EVENT_MEMORY_H

#include <atomic>
#include <cstddef>
#include <cstdint>

#include <android/hidl/memory/1.0/IMemory.h>
#include <hidl/HidlMemory.h>
#include <hidlmemory/mapping.h>
#include <utils/StrongPointer.h>
#include <utils/ThreadAnnotations.h>

namespace android {
namespace hardware {
namespace soundtrigger {
namespace V2_0 {
namespace implementation {

class CAPABILITY("event memory") EventMemory {
  public:
    EventMemory() = default;
    ~EventMemory();
    EventMemory(const EventMemory&) = delete;
    EventMemory& operator=(const EventMemory&) = delete;

    bool tryLock() TRY_ACQUIRE(true) { return !mBusy.test_and_set(std::memory_order_acquire); }
    void unlock() RELEASE() { mBusy.clear(std::memory_order_release); }

    // Copies the size bytes at data into the region, growing it when they do not fit, and makes
    // *memory describe them; *memory is replaced only when it does not already, so a client
    // that keeps its event between deliveries pays nothing for it. size 0 gives empty memory.
    // False when the region cannot grow; *memory is then unchanged.
    bool hold(const uint8_t* data, size_t size, hidl_memory* memory) REQUIRES(this) {
        if (size == 0) {
            if (memory->fd() >= 0) *memory = hidl_memory();
            return true;
        }
        if (size > mCapacity && !reserve(size)) return false;
        copyIn(data, size);
        if (memory->fd() != mFd || memory->size() != size) {
            *memory = hidl_memory(kMemfdMemoryName, mFd, size);
        }
        return true;
    }

    // Counts a delivery through the region; only the holder writes the count, so it needs no
    // atomic increment.
    void countLent() REQUIRES(this) {
        mLent.store(mLent.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
    // Deliveries through the region so far. Any thread.
    uint64_t lent() const { return mLent.load(std::memory_order_relaxed); }

    // Memory of its own holding the size bytes at data, for one event. No descriptor in it when
    // the system refuses; size 0 gives empty memory.
    static hidl_memory ownMemory(const uint8_t* data, size_t size);

  private:
    // Makes the region hold at least size bytes. False when the system refuses.
    bool reserve(size_t size) REQUIRES(this);
    // Short data, the common case of an event, is copied inline with two overlapping moves of a
    // fixed size, which never read or write outside the size bytes; libc's copy, reached
    // through its dispatch, costs more than the rest of such a delivery's copying.
    void copyIn(const uint8_t* data, size_t size) REQUIRES(this) {
        auto* out = static_cast<uint8_t*>(mAddress);
        if (size >= 8 && size <= 16) {
            moveWord<8>(out, data);
            moveWord<8>(out + size - 8, data + size - 8);
        } else if (size > 16 && size <= 32) {
            moveWord<16>(out, data);
            moveWord<16>(out + size - 16, data + size - 16);
        } else {
            copyLong(out, data, size);
        }
    }
    template <size_t N>
    static void moveWord(uint8_t* out, const uint8_t* in) {
        uint8_t word[N];
        __builtin_memcpy(word, in, N);
        __builtin_memcpy(out, word, N);
    }
    static void copyLong(uint8_t* out, const uint8_t* in, size_t size);

    std::atomic_flag mBusy = ATOMIC_FLAG_INIT;
    int mFd GUARDED_BY(this) = -1;
    void* mAddress GUARDED_BY(this) = nullptr;
    size_t mCapacity GUARDED_BY(this) = 0;
    std::atomic<uint64_t> mLent{0};
};

}  // namespace implementation
}  // namespace V2_0
}  // namespace soundtrigger
}  // namespace hardware
}  // namespace android

#endif  // EARSHOT_EVENTS_EVENT_MEMORY_H
