// The ratio table of bench-report: a display reporter that passes every run on to the default
// one (only the aggregates when there are repetitions) and keeps each repetition of each
// benchmark, then prints one table of ratios against the baselines measured in the same run.
//
// A ratio is taken for each pair of repetitions with the same index; run with random
// interleaving, the pair was measured in the same round, close together in time. Each row shows
// the median of those ratios and their range, and gives its goal's verdict only when the whole
// range lies on one side of the goal ("within noise" otherwise).
#ifndef EARSHOT_BENCH_RATIO_TABLE_H
#define EARSHOT_BENCH_RATIO_TABLE_H

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace earshot_bench {

// What is kept of one repetition: seconds of wall time per iteration, and its counters.
struct Measurement {
    double seconds = 0;
    std::map<std::string, double> counters;
};

// Every repetition of one benchmark, in repetition order.
using Repetitions = std::vector<Measurement>;

class RatioCollector : public benchmark::BenchmarkReporter {
  public:
    // Takes over display, to which the reports are passed on.
    explicit RatioCollector(benchmark::BenchmarkReporter* display);

    bool ReportContext(const Context& context) override;
    void ReportRuns(const std::vector<Run>& runs) override;
    void Finalize() override;

    // Keyed "function/args/threads:N", as the benchmark names show them without time flags.
    const std::map<std::string, Repetitions>& measurements() const { return mRepetitions; }

  private:
    std::unique_ptr<benchmark::BenchmarkReporter> mDisplay;
    std::map<std::string, Repetitions> mRepetitions;
};

// Prints the table to standard output; returns the number of goals missed.
int printRatioTable(const std::map<std::string, Repetitions>& measurements);

}  // namespace earshot_bench

#endif  // EARSHOT_BENCH_RATIO_TABLE_H
