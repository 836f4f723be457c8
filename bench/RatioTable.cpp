#include "RatioTable.h"

#include <cmath>
#include <cstdio>

namespace earshot_bench {

namespace {

std::string keyOf(const benchmark::BenchmarkReporter::Run& run) {
    std::string key = run.run_name.function_name;
    if (!run.run_name.args.empty()) key += "/" + run.run_name.args;
    if (!run.run_name.threads.empty()) key += "/" + run.run_name.threads;
    return key;
}

Measurement measurementOf(const benchmark::BenchmarkReporter::Run& run) {
    Measurement m;
    m.seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    for (const auto& counter : run.counters) m.counters[counter.first] = counter.second.value;
    return m;
}

Measurement meanOf(const std::vector<Measurement>& samples) {
    Measurement mean;
    for (const Measurement& s : samples) {
        mean.seconds += s.seconds / static_cast<double>(samples.size());
        for (const auto& counter : s.counters) {
            mean.counters[counter.first] += counter.second / static_cast<double>(samples.size());
        }
    }
    return mean;
}

enum class Goal { kNone, kAtMost, kAtLeast, kEqual };

// One line of the table: a ratio of two benchmarks' times (or of a counter, such as a
// throughput), or one benchmark's counter on its own when `denominator` is empty.
struct Row {
    const char* label;
    const char* numerator;
    const char* denominator;
    const char* counter;  // null: wall time per iteration
    Goal goal;
    double bound;
};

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
    {"recognition delivery 16 B / refcount+virtual call", "BM_RecognitionDelivery/16",
     "BM_RefCountVirtualCallBaseline", nullptr, Goal::kAtMost, 4},
    {"recognition delivery 1 MiB / refcount+virtual call", "BM_RecognitionDelivery/1048576",
     "BM_RefCountVirtualCallBaseline", nullptr, Goal::kAtMost, 4},
    {"phrase delivery 1x1 / recognition delivery 16 B", "BM_PhraseRecognitionDelivery/1/1",
     "BM_RecognitionDelivery/16", nullptr, Goal::kNone, 0},
    {"phrase delivery 10x10 / phrase delivery 1x1", "BM_PhraseRecognitionDelivery/10/10",
     "BM_PhraseRecognitionDelivery/1/1", nullptr, Goal::kNone, 0},
    {"phrase delivery 1 extra x 1 level: allocations", "BM_PhraseRecognitionDelivery/1/1", "",
     "allocs_per_delivery", Goal::kEqual, 2},
    {"phrase delivery 10 extras x 10 levels: allocations", "BM_PhraseRecognitionDelivery/10/10", "",
     "allocs_per_delivery", Goal::kEqual, 11},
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
     "BM_StartStopRecognitionThreads/threads:1", "items_per_second", Goal::kAtLeast, 1.0},
    {"start+stop throughput, 8 threads / 1 thread, a service object each",
     "BM_StartStopRecognitionThreadsOwnService/threads:8",
     "BM_StartStopRecognitionThreadsOwnService/threads:1", "items_per_second", Goal::kNone, 0},
    {"heap bytes per loaded model (allocator)", "BM_HeapPerLoadedModel", "", "heap_bytes_per_model",
     Goal::kNone, 0},
    {"bytes asked of operator new per load", "BM_HeapPerLoadedModel", "", "new_bytes_per_model",
     Goal::kNone, 0},
    {"operator new calls per load", "BM_HeapPerLoadedModel", "", "new_calls_per_model", Goal::kNone,
     0},
};

bool valueOf(const std::map<std::string, Measurement>& measurements, const char* name,
             const char* counter, double* value) {
    auto it = measurements.find(name);
    if (it == measurements.end()) return false;
    if (counter == nullptr) {
        *value = it->second.seconds;
        return true;
    }
    auto c = it->second.counters.find(counter);
    if (c == it->second.counters.end()) return false;
    *value = c->second;
    return true;
}

std::string goalText(const Row& row) {
    char text[32];
    switch (row.goal) {
        case Goal::kNone:
            return "";
        case Goal::kAtMost:
            std::snprintf(text, sizeof(text), "<= %.2f", row.bound);
            return text;
        case Goal::kAtLeast:
            std::snprintf(text, sizeof(text), ">= %.2f", row.bound);
            return text;
        case Goal::kEqual:
            std::snprintf(text, sizeof(text), "= %.0f", row.bound);
            return text;
    }
    return "";
}

bool meets(const Row& row, double value) {
    switch (row.goal) {
        case Goal::kNone:
            return true;
        case Goal::kAtMost:
            return value <= row.bound;
        case Goal::kAtLeast:
            return value >= row.bound;
        case Goal::kEqual:
            return std::fabs(value - row.bound) < 1e-6;
    }
    return true;
}

}  // namespace

RatioCollector::RatioCollector(benchmark::BenchmarkReporter* display) : mDisplay(display) {}

bool RatioCollector::ReportContext(const Context& context) {
    return mDisplay->ReportContext(context);
}

void RatioCollector::ReportRuns(const std::vector<Run>& runs) {
    mDisplay->ReportRuns(runs);
    for (const Run& run : runs) {
        if (run.error_occurred) continue;
        Samples& samples = mSamples[keyOf(run)];
        if (run.run_type == Run::RT_Aggregate) {
            if (run.aggregate_name != "median") continue;
            samples.median = measurementOf(run);
            samples.hasMedian = true;
        } else {
            samples.iterations.push_back(measurementOf(run));
        }
    }
}

void RatioCollector::Finalize() { mDisplay->Finalize(); }

std::map<std::string, Measurement> RatioCollector::measurements() const {
    std::map<std::string, Measurement> result;
    for (const auto& entry : mSamples) {
        const Samples& s = entry.second;
        if (s.hasMedian) {
            result[entry.first] = s.median;
        } else if (!s.iterations.empty()) {
            result[entry.first] = meanOf(s.iterations);
        }
    }
    return result;
}

int printRatioTable(const std::map<std::string, Measurement>& measurements) {
    int missed = 0;
    std::printf("\n| measure | value | goal | result |\n|---|---:|---|---|\n");
    for (const Row& row : kRows) {
        double numerator = 0;
        double denominator = 1;
        const bool ratio = row.denominator[0] != '\0';
        const bool found =
            valueOf(measurements, row.numerator, row.counter, &numerator) &&
            (!ratio || valueOf(measurements, row.denominator, row.counter, &denominator));
        if (!found || denominator == 0) {
            std::printf("| %s | not measured | %s | |\n", row.label, goalText(row).c_str());
            continue;
        }
        const double value = numerator / denominator;
        const bool ok = meets(row, value);
        if (!ok) ++missed;
        const char* result = row.goal == Goal::kNone ? "" : (ok ? "met" : "MISSED");
        std::printf("| %s | %.*f | %s | %s |\n", row.label, ratio ? 3 : 1, value,
                    goalText(row).c_str(), result);
    }
    std::printf("\ngoals missed: %d\n", missed);
    return missed;
}

}  // namespace earshot_bench
