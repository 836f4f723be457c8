/*
 * Turns benchmark runs into a Markdown table of ratios and judges the rows that have a goal.
 * RatioCollector stands between the benchmark library and the display reporter: it files each
 * successful repetition under a key built from the benchmark's name and forwards what the display
 * should show. After the runs, printRatioTable walks a fixed list of rows, looks up the benchmarks
 * by that key, pairs repetitions by index and reduces the results to a median, a range and a
 * verdict. The keys made while collecting and the names written in the rows must agree to the
 * letter, as nothing else ties them together.
 */
#include "RatioTable.h"

#include <algorithm>
#include <cstdio>

namespace earshot_bench {

namespace {

// Leaves out the time type, so a benchmark registered with UseRealTime is filed as
// "BM_StartStopRecognitionThreads/threads:8", without "/real_time" at the end. Empty parts add no
// slash. The names in kRows are written in this form.
std::string keyOf(const benchmark::BenchmarkReporter::Run& run) {
    std::string key = run.run_name.function_name;
    if (!run.run_name.args.empty()) key += "/" + run.run_name.args;
    if (!run.run_name.threads.empty()) key += "/" + run.run_name.threads;
    return key;
}

// The adjusted time is per iteration in the run's own unit, and the multiplier is how many of that
// unit make a second: 250 in nanoseconds becomes 250 / 1e9 = 2.5e-7 s. Benchmarks reported in
// different units can then be divided by each other.
Measurement measurementOf(const benchmark::BenchmarkReporter::Run& run) {
    Measurement m;
    m.seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    for (const auto& counter : run.counters) m.counters[counter.first] = counter.second.value;
    return m;
}

// kAtMost suits costs and kAtLeast suits throughputs. With kNone the row is shown for information
// and its bound is not read.
enum class Goal { kNone, kAtMost, kAtLeast };

// One line of the table: a ratio of two benchmarks' times (or of a counter, such as a
// throughput), or one benchmark's counter on its own when `denominator` is empty.
struct Row {
    const char* label;
    // Must be spelled as keyOf builds it; a name that matches no key shows the row as "not
    // measured" instead of raising an error.
    const char* numerator;
    // Must not be null: its first character is read to tell a ratio from a counter on its own.
    const char* denominator;
    const char* counter;  // null: wall time per iteration
    Goal goal;
    // A value equal to the bound meets the goal, in either direction.
    double bound;
    bool counterIsRatio = false;  // a counter that is itself a ratio, shown as one
};

// Chooses the number format for the values and the goal alike. Without it a bound of 1.05 would be
// printed with no decimals, as "at most 1".
bool shownAsRatio(const Row& row) { return row.denominator[0] != '\0' || row.counterIsRatio; }

// Rows are printed in this order. A counter named together with a denominator is read from both
// benchmarks, so in the items_per_second rows a higher ratio is better: 8 threads at exactly 6
// times the rate of one thread just meet the goal for 10 us device calls.
const Row kRows[] = {
    {"model conversion 0 B / malloc+memcpy", "BM_ModelConversion/0", "BM_ModelConversionBaseline/0",
     nullptr, Goal::kNone, 0},
    {"model conversion 4 KiB / malloc+memcpy", "BM_ModelConversion/4096",
     "BM_ModelConversionBaseline/4096", nullptr, Goal::kNone, 0},
    {"model conversion 1 MiB / malloc+memcpy", "BM_ModelConversion/1048576",
     "BM_ModelConversionBaseline/1048576", nullptr, Goal::kAtMost, 1.05},
    {"model conversion 16 MiB / malloc+memcpy", "BM_ModelConversion/16777216",
     "BM_ModelConversionBaseline/16777216", nullptr, Goal::kAtMost, 1.05},
    {"recognition delivery 1 MiB / 16 B", "BM_RecognitionDelivery/1048576",
     "BM_RecognitionDelivery/16", nullptr, Goal::kAtMost, 1.1},
    {"recognition delivery 16 B / refcount+virtual call, in alternating blocks",
     "BM_RecognitionDeliveryInterleaved", "", "ratio", Goal::kAtMost, 3, true},
    {"recognition delivery 16 B / refcount+virtual call", "BM_RecognitionDelivery/16",
     "BM_RefCountVirtualCallBaseline", nullptr, Goal::kNone, 0},
    {"recognition delivery 1 MiB / refcount+virtual call", "BM_RecognitionDelivery/1048576",
     "BM_RefCountVirtualCallBaseline", nullptr, Goal::kAtMost, 4},
    {"weak promotion+2 virtual calls / refcount+virtual call", "BM_WeakPromotionBaseline",
     "BM_RefCountVirtualCallBaseline", nullptr, Goal::kNone, 0},
    {"recognition delivery 16 B / weak promotion+2 virtual calls", "BM_RecognitionDelivery/16",
     "BM_WeakPromotionBaseline", nullptr, Goal::kNone, 0},
    {"phrase delivery 1x1 / recognition delivery 16 B", "BM_PhraseRecognitionDelivery/1/1",
     "BM_RecognitionDelivery/16", nullptr, Goal::kNone, 0},
    {"phrase delivery 10x10 / phrase delivery 1x1", "BM_PhraseRecognitionDelivery/10/10",
     "BM_PhraseRecognitionDelivery/1/1", nullptr, Goal::kNone, 0},
    {"phrase delivery 1 extra x 1 level: allocations", "BM_PhraseRecognitionDelivery/1/1", "",
     "allocs_per_delivery", Goal::kAtMost, 2},
    {"phrase delivery 10 extras x 10 levels: allocations", "BM_PhraseRecognitionDelivery/10/10", "",
     "allocs_per_delivery", Goal::kAtMost, 11},
    {"start+stop, 100 models / 1 model", "BM_StartStopRecognition/100", "BM_StartStopRecognition/1",
     nullptr, Goal::kNone, 0},
    {"start+stop, 10000 models / 1 model", "BM_StartStopRecognition/10000",
     "BM_StartStopRecognition/1", nullptr, Goal::kAtMost, 1.5},
    {"start+stop cycling through 10000 models / 1 model", "BM_StartStopRecognitionCycling/10000",
     "BM_StartStopRecognitionCycling/1", nullptr, Goal::kNone, 0},
    {"start+stop throughput, 2 threads / 1 thread", "BM_StartStopRecognitionThreads/threads:2",
     "BM_StartStopRecognitionThreads/threads:1", "items_per_second", Goal::kNone, 0},
    {"start+stop throughput, 4 threads / 1 thread", "BM_StartStopRecognitionThreads/threads:4",
     "BM_StartStopRecognitionThreads/threads:1", "items_per_second", Goal::kNone, 0},
    {"start+stop throughput, 8 threads / 1 thread", "BM_StartStopRecognitionThreads/threads:8",
     "BM_StartStopRecognitionThreads/threads:1", "items_per_second", Goal::kNone, 0},
    {"start+stop throughput, 8 threads / 1 thread, a service object each",
     "BM_StartStopRecognitionThreadsOwnService/threads:8",
     "BM_StartStopRecognitionThreadsOwnService/threads:1", "items_per_second", Goal::kNone, 0},
    {"start+stop throughput, 8 threads / 1 thread, 10 us device calls",
     "BM_StartStopRecognitionThreadsBusyDevice/threads:8",
     "BM_StartStopRecognitionThreadsBusyDevice/threads:1", "items_per_second", Goal::kAtLeast, 6},
    {"heap bytes per loaded model (allocator)", "BM_HeapPerLoadedModel", "", "heap_bytes_per_model",
     Goal::kNone, 0},
    {"bytes asked of operator new per load", "BM_HeapPerLoadedModel", "", "new_bytes_per_model",
     Goal::kNone, 0},
    {"operator new calls per load", "BM_HeapPerLoadedModel", "", "new_calls_per_model", Goal::kNone,
     0},
};

// The row's value in each repetition of one benchmark; empty when it was not measured.
std::vector<double> valuesOf(const std::map<std::string, Repetitions>& measurements,
                             const char* name, const char* counter) {
    std::vector<double> values;
    auto it = measurements.find(name);
    if (it == measurements.end()) return values;
    for (const Measurement& m : it->second) {
        if (counter == nullptr) {
            values.push_back(m.seconds);
            continue;
        }
        auto c = m.counters.find(counter);
        // One repetition without the counter empties the whole result, because skipping it would
        // move the later values to other indexes and pair them with the wrong repetitions.
        if (c == m.counters.end()) return {};
        values.push_back(c->second);
    }
    return values;
}

// The row's value per repetition: the counter itself, or the ratio of the two benchmarks'
// repetitions of the same index. Empty when a benchmark was not measured or a denominator is 0.
std::vector<double> rowValues(const std::map<std::string, Repetitions>& measurements,
                              const Row& row) {
    std::vector<double> numerators = valuesOf(measurements, row.numerator, row.counter);
    if (row.denominator[0] == '\0') return numerators;
    const std::vector<double> denominators = valuesOf(measurements, row.denominator, row.counter);
    // If one benchmark has more repetitions than the other, the surplus has no partner and is left
    // out.
    const size_t pairs = std::min(numerators.size(), denominators.size());
    std::vector<double> ratios;
    for (size_t i = 0; i < pairs; ++i) {
        // A zero denominator gives up the whole row, which keeps infinities out of the median and
        // the range.
        if (denominators[i] == 0) return {};
        ratios.push_back(numerators[i] / denominators[i]);
    }
    return ratios;
}

struct Spread {
    double median;
    double min;
    double max;
};

// values must not be empty.
Spread spreadOf(std::vector<double> values) {
    // Sorts its own copy, taken by value, so the caller's values stay in repetition order.
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    // An even count averages the two middle values: 1.0, 1.1, 1.3, 1.6 gives (1.1 + 1.3) / 2 =
    // 1.2.
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return Spread{median, values.front(), values.back()};
}

std::string goalText(const Row& row, bool ratio) {
    // The return type is std::string, so the text is copied out before this local buffer goes
    // away.
    char text[32];
    switch (row.goal) {
        case Goal::kNone:
            return "";
        case Goal::kAtMost:
            if (ratio) {
                std::snprintf(text, sizeof(text), "<= %.2f", row.bound);
            } else {
                std::snprintf(text, sizeof(text), "at most %.0f", row.bound);
            }
            return text;
        case Goal::kAtLeast:
            if (ratio) {
                std::snprintf(text, sizeof(text), ">= %.2f", row.bound);
            } else {
                std::snprintf(text, sizeof(text), "at least %.0f", row.bound);
            }
            return text;
    }
    return "";
}

enum class Verdict { kNone, kMet, kMissed, kWithinNoise };

// A goal is met or missed only when every repetition agrees.
Verdict verdictOf(const Row& row, const Spread& spread) {
    switch (row.goal) {
        case Goal::kNone:
            return Verdict::kNone;
        case Goal::kAtMost:
            // The largest value decides "met" and the smallest decides "missed". With a bound of
            // 1.05, a range of 1.01-1.04 is met, 1.06-1.09 is missed, and 1.02-1.07 straddles the
            // bound and counts as noise.
            if (spread.max <= row.bound) return Verdict::kMet;
            if (spread.min > row.bound) return Verdict::kMissed;
            return Verdict::kWithinNoise;
        case Goal::kAtLeast:
            // The mirror image of the case above: the smallest value has to reach the bound, and a
            // miss needs even the largest to fall short.
            if (spread.min >= row.bound) return Verdict::kMet;
            if (spread.max < row.bound) return Verdict::kMissed;
            return Verdict::kWithinNoise;
    }
    return Verdict::kNone;
}

const char* verdictText(Verdict verdict) {
    switch (verdict) {
        case Verdict::kNone:
            return "";
        case Verdict::kMet:
            return "met";
        case Verdict::kMissed:
            return "MISSED";
        case Verdict::kWithinNoise:
            return "within noise";
    }
    return "";
}

}  // namespace

RatioCollector::RatioCollector(benchmark::BenchmarkReporter* display) : mDisplay(display) {}

// The display's answer goes back to the library, which does not run the benchmarks when it is
// false.
bool RatioCollector::ReportContext(const Context& context) {
    return mDisplay->ReportContext(context);
}

void RatioCollector::ReportRuns(const std::vector<Run>& runs) {
    std::vector<Run> shown;
    for (const Run& run : runs) {
        // With repetitions the display shows the aggregates alone, as with
        // --benchmark_report_aggregates_only; the table needs every repetition.
        if (run.run_type == Run::RT_Aggregate || run.repetitions <= 1) shown.push_back(run);
        // An aggregate has the same function name, arguments and threads as its repetitions, hence
        // the same key, and would be filed as one more repetition if it were not skipped here.
        if (run.error_occurred || run.run_type == Run::RT_Aggregate) continue;
        // Appending keeps the order in which the runs are reported, and that position is the index
        // rowValues pairs on.
        mRepetitions[keyOf(run)].push_back(measurementOf(run));
    }
    // A batch that holds only plain repetitions leaves nothing for the display.
    if (!shown.empty()) mDisplay->ReportRuns(shown);
}

// The table is not printed here; it takes a separate call to printRatioTable with the collected
// measurements.
void RatioCollector::Finalize() { mDisplay->Finalize(); }

int printRatioTable(const std::map<std::string, Repetitions>& measurements) {
    int missed = 0;
    int withinNoise = 0;
    std::printf("\n| measure | median | range | goal | result |\n|---|---:|---:|---|---|\n");
    for (const Row& row : kRows) {
        const bool ratio = shownAsRatio(row);
        const std::vector<double> values = rowValues(measurements, row);
        // This happens, for example, when a filter left the benchmark out. The row counts neither
        // as missed nor as noise, so a partial run can still return 0.
        if (values.empty()) {
            std::printf("| %s | not measured | | %s | |\n", row.label,
                        goalText(row, ratio).c_str());
            continue;
        }
        const Spread spread = spreadOf(values);
        const Verdict verdict = verdictOf(row, spread);
        if (verdict == Verdict::kMissed) ++missed;
        if (verdict == Verdict::kWithinNoise) ++withinNoise;
        const int digits = ratio ? 3 : 1;
        // Each "%.*f" takes its precision from the argument before the value, which is why digits
        // is passed three times.
        std::printf("| %s | %.*f | %.*f-%.*f | %s | %s |\n", row.label, digits, spread.median,
                    digits, spread.min, digits, spread.max, goalText(row, ratio).c_str(),
                    verdictText(verdict));
    }
    std::printf("\ngoals missed: %d, within noise: %d\n", missed, withinNoise);
    // Only clear misses are returned; rows within noise are printed in the summary but do not
    // affect the result.
    return missed;
}

}  // namespace earshot_bench
