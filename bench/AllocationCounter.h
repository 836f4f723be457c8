// Counts the heap allocations the program makes through operator new (every form), so that a
// benchmark can report how many allocations and bytes an operation costs. The counting
// operators replace the global ones in the benchmark program; malloc is not counted.
// The counters are process-wide and atomic; read them around a single-threaded loop.
#ifndef EARSHOT_BENCH_ALLOCATION_COUNTER_H
#define EARSHOT_BENCH_ALLOCATION_COUNTER_H

#include <cstdint>

namespace earshot_bench {

struct AllocationCount {
    uint64_t allocations;
    uint64_t bytes;
};

// Allocations and bytes asked for through operator new since the program started.
AllocationCount allocationsSoFar();

}  // namespace earshot_bench

#endif  // EARSHOT_BENCH_ALLOCATION_COUNTER_H
