// The sound model conversion against the least any conversion must do: one allocation of the
// block's size and one copy of the model data into it.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "BenchService.h"

namespace earshot_bench {
namespace {

// The conversions use none of the service object's state, so an unbound object serves.
SoundTriggerHalImpl* converter() {
    static SoundTriggerHalImpl* const impl = new SoundTriggerHalImpl();
    return impl;
}

void BM_ModelConversion(benchmark::State& state) {
    const size_t dataSize = static_cast<size_t>(state.range(0));
    const ISoundTriggerHw::SoundModel model = makeGenericModel(dataSize);
    for (auto _ : state) {
        sound_trigger_sound_model* block = converter()->convertSoundModelToHal(&model);
        benchmark::DoNotOptimize(block);
        benchmark::ClobberMemory();
        std::free(block);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * dataSize));
}

void BM_ModelConversionBaseline(benchmark::State& state) {
    const size_t dataSize = static_cast<size_t>(state.range(0));
    const ISoundTriggerHw::SoundModel model = makeGenericModel(dataSize);
    const size_t blockSize = sizeof(sound_trigger_sound_model) + dataSize;
    for (auto _ : state) {
        auto* block = static_cast<uint8_t*>(std::malloc(blockSize));
        if (dataSize)
            std::memcpy(block + sizeof(sound_trigger_sound_model), model.data.data(), dataSize);
        benchmark::DoNotOptimize(block);
        benchmark::ClobberMemory();
        std::free(block);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * dataSize));
}

BENCHMARK(BM_ModelConversion)->Arg(0)->Arg(4 << 10)->Arg(1 << 20)->Arg(16 << 20);
BENCHMARK(BM_ModelConversionBaseline)->Arg(0)->Arg(4 << 10)->Arg(1 << 20)->Arg(16 << 20);

}  // namespace
}  // namespace earshot_bench
