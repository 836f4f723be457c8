// What the report says about the machine a run was on, read from /proc: the processor (model
// name, family and model numbers, how many the system shows, cache size) and the load average,
// so that ratios measured on different processors or at busy moments are not compared as like.
// Either text says "unknown" for what it cannot read.
#ifndef EARSHOT_BENCH_MACHINE_DESCRIPTION_H
#define EARSHOT_BENCH_MACHINE_DESCRIPTION_H

#include <string>

namespace earshot_bench {

// For example "AMD EPYC (family 26, model 2), 15 processors, 1024 KB cache".
std::string describeProcessor();

// The 1, 5 and 15 minute load averages, for example "1.20 0.80 0.45".
std::string loadAverage();

}  // namespace earshot_bench

#endif  // EARSHOT_BENCH_MACHINE_DESCRIPTION_H
