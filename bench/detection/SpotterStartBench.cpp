// What a recognition's start costs the speech route: making a phrase spotter (its recogniser,
// which reads the acoustic model itself, and the keyword search) for one phrase and for ten,
// without the phrase verifier's recogniser, as the device makes it (verified:0), and with it
// (verified:1), in processor time and in the heap it then holds (from the allocator, mallinfo2).
//
//   earshot-spotter-start-bench [--benchmark_repetitions=N ...]
//
// The speech model is the environment's (SpeechModel.h).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <memory>
#include <string>
#include <vector>

#include "modules/reference/speech/PhraseSpotter.h"
#include "modules/reference/speech/SpeechModel.h"

namespace earshot {
namespace reference {
namespace {

const SpokenPhrase kHeyEarshot{0, {{"hey", "HH EY"}, {"earshot", "IH R SH AA T"}}};
const SpokenPhrase kHelloComputer{1, {{"hello", "HH AH L OW"}, {"computer", "K AH M P Y UW T ER"}}};

std::vector<SpokenPhrase> phrases(size_t count) {
    std::vector<SpokenPhrase> out;
    for (size_t i = 0; i < count; ++i) {
        SpokenPhrase p = i % 2 == 0 ? kHeyEarshot : kHelloComputer;
        p.index = i;
        out.push_back(p);
    }
    return out;
}

size_t heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

void SpotterStart(benchmark::State& state) {
    const std::vector<SpokenPhrase> spoken = phrases(static_cast<size_t>(state.range(0)));
    const SpeechModelPaths paths = speechModelPaths();
    SpeechFrontEndSettings front;
    if (state.range(1) == 1) front.verification = SpeechVerification::kWithSearch;
    double heldBytes = 0;
    for (auto _ : state) {
        const size_t before = heapInUse();
        std::string error;
        std::unique_ptr<PhraseSpotter> spotter =
            PhraseSpotter::create(paths, spoken, &error, front);
        if (!spotter) {
            state.SkipWithError(error.c_str());
            break;
        }
        heldBytes = static_cast<double>(heapInUse() - before);
        state.PauseTiming();
        spotter.reset();
        state.ResumeTiming();
    }
    state.counters["held_MiB"] = heldBytes / (1024.0 * 1024.0);
}
BENCHMARK(SpotterStart)
    ->ArgNames({"phrases", "verified"})
    ->ArgsProduct({{1, 10}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

}  // namespace
}  // namespace reference
}  // namespace earshot

BENCHMARK_MAIN();
