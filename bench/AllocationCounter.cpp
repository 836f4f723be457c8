// The replaced global allocation operators. They allocate with malloc, as the default ones do,
// and count with relaxed atomics: the counts are read only around a benchmark's loop.
#include "AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<uint64_t> gAllocations{0};
std::atomic<uint64_t> gBytes{0};

void* countedAllocation(std::size_t size) noexcept {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    gBytes.fetch_add(size, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}

void* countedOrThrow(std::size_t size) {
    void* p = countedAllocation(size);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

}  // namespace

namespace earshot_bench {

AllocationCount allocationsSoFar() {
    return AllocationCount{gAllocations.load(std::memory_order_relaxed),
                           gBytes.load(std::memory_order_relaxed)};
}

}  // namespace earshot_bench

void* operator new(std::size_t size) { return countedOrThrow(size); }
void* operator new[](std::size_t size) { return countedOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return countedAllocation(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return countedAllocation(size);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
