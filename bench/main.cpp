// The benchmark program. Binds every service object to the no-op device of this folder, keeps
// the library's informational messages off the output, and with --ratio_table prints the
// ratio table of bench-report after the benchmarks' own output, with the processor the run was
// on and the load average before and after it.
#include <benchmark/benchmark.h>
#include <log/log.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "MachineDescription.h"
#include "RatioTable.h"

namespace {

// Binding logs one informational line per service object; only warnings and errors matter.
void warningsOnly(const struct __android_log_message* message) {
    if (message->priority >= ANDROID_LOG_WARN) __android_log_stderr_logger(message);
}

// Removes --ratio_table from the arguments; returns whether it was there.
bool takeRatioTableFlag(int* argc, char** argv) {
    bool found = false;
    int kept = 0;
    for (int i = 0; i < *argc; ++i) {
        if (std::strcmp(argv[i], "--ratio_table") == 0) {
            found = true;
        } else {
            argv[kept++] = argv[i];
        }
    }
    *argc = kept;
    return found;
}

// glibc moves its mmap threshold up to the largest block freed so far and trims the heap top
// past a threshold that follows it, so a large block's cost would depend on which benchmark ran
// before. Fixed thresholds and a heap top touched once give every benchmark the same allocator.
void steadyAllocator() {
    constexpr size_t kLargestBlock = 32u << 20;
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(kLargestBlock));
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(4 * kLargestBlock));
    void* warm = std::malloc(2 * kLargestBlock);
    if (warm == nullptr) return;
    std::memset(warm, 1, 2 * kLargestBlock);
    std::free(warm);
}

}  // namespace

int main(int argc, char** argv) {
    setenv("EARSHOT_MODULE_PATH", EARSHOT_BENCH_MODULE_DIR, 1);
    __android_log_set_logger(warningsOnly);
    steadyAllocator();

    const bool ratioTable = takeRatioTableFlag(&argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    const std::string loadBefore = earshot_bench::loadAverage();
    earshot_bench::RatioCollector collector(benchmark::CreateDefaultDisplayReporter());
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();
    if (!ratioTable) return 0;
    std::printf("\nprocessor: %s\nload average before: %s, after: %s\n",
                earshot_bench::describeProcessor().c_str(), loadBefore.c_str(),
                earshot_bench::loadAverage().c_str());
    earshot_bench::printRatioTable(collector.measurements());
    return 0;
}
