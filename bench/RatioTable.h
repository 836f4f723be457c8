// The ratio table of bench-report: a display reporter that passes every run on to the default
// one and keeps each benchmark's median (or, without repetitions, its mean), then prints one
// table of ratios against the baselines measured in the same run, each with its goal.
#ifndef EARSHOT_BENCH_RATIO_TABLE_H
#define EARSHOT_BENCH_RATIO_TABLE_H

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace earshot_bench {

// What is kept of one benchmark: seconds of wall time per iteration, and its counters.
struct Measurement {
    double seconds = 0;
    std::map<std::string, double> counters;
};

class RatioCollector : public benchmark::BenchmarkReporter {
  public:
    // Takes over display, to which every report is passed on.
    explicit RatioCollector(benchmark::BenchmarkReporter* display);

    bool ReportContext(const Context& context) override;
    void ReportRuns(const std::vector<Run>& runs) override;
    void Finalize() override;

    // Keyed "function/args/threads:N", as the benchmark names show them without time flags.
    std::map<std::string, Measurement> measurements() const;

  private:
    struct Samples {
        Measurement median;
        bool hasMedian = false;
        std::vector<Measurement> iterations;
    };

    std::unique_ptr<benchmark::BenchmarkReporter> mDisplay;
    std::map<std::string, Samples> mSamples;
};

// Prints the table to standard output; returns the number of goals missed.
int printRatioTable(const std::map<std::string, Measurement>& measurements);

}  // namespace earshot_bench

#endif  // EARSHOT_BENCH_RATIO_TABLE_H
