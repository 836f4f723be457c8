// The heap a loaded model costs: 10,000 models are loaded into a fresh service object and the
// heap in use is read before and after, from the allocator (mallinfo2, chunk overhead and the
// registry's spare capacity included) and from the counting operator new (bytes asked for).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <vector>

#include "AllocationCounter.h"
#include "BenchService.h"

namespace earshot_bench {
namespace {

constexpr size_t kModels = 10000;

size_t heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

void BM_HeapPerLoadedModel(benchmark::State& state) {
    const sp<ISoundTriggerHwCallback> callback = makeNullCallback();
    const ISoundTriggerHw::SoundModel model = makeGenericModel(16);
    std::vector<SoundModelHandle> ids;
    ids.reserve(kModels);
    double heapPerModel = 0;
    double newBytesPerModel = 0;
    double allocationsPerModel = 0;
    for (auto _ : state) {
        sp<SoundTriggerHalImpl> service = makeBoundService();
        ids.clear();
        const size_t heapBefore = heapInUse();
        const AllocationCount before = allocationsSoFar();
        for (size_t i = 0; i < kModels; ++i) ids.push_back(loadModel(*service, model, callback));
        const AllocationCount after = allocationsSoFar();
        const size_t heapAfter = heapInUse();
        heapPerModel = static_cast<double>(heapAfter - heapBefore) / kModels;
        newBytesPerModel = static_cast<double>(after.bytes - before.bytes) / kModels;
        allocationsPerModel = static_cast<double>(after.allocations - before.allocations) / kModels;
        for (SoundModelHandle id : ids) service->unloadSoundModel(id);
    }
    state.counters["heap_bytes_per_model"] = heapPerModel;
    state.counters["new_bytes_per_model"] = newBytesPerModel;
    state.counters["new_calls_per_model"] = allocationsPerModel;
}

BENCHMARK(BM_HeapPerLoadedModel)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace earshot_bench
