// Starting and stopping recognition on the no-op device, which costs the service two registry
// lookups under its lock, one configuration conversion and two device calls: with 1, 100 and
// 10,000 models loaded (the registry's lookup cost), and from 1, 2, 4 and 8 threads at once,
// each on a model of its own (how the lock shares out; throughput over wall time). The same
// from 1 and 8 threads with device calls that take 10 us, as a device's do, shows how requests
// scale when the device, not the lookup, is most of the work.
#include <benchmark/benchmark.h>

#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "BenchService.h"
#include "NoopDevice.h"

namespace earshot_bench {
namespace {

using ::android::hardware::hidl_vec;
using ::android::hardware::soundtrigger::V2_0::ConfidenceLevel;
using ::android::hardware::soundtrigger::V2_0::PhraseRecognitionExtra;

struct LoadedService {
    sp<SoundTriggerHalImpl> service;
    std::vector<SoundModelHandle> ids;
};

// A service object with count models loaded, made once per count and instance and kept for
// the program.
const LoadedService& serviceWithModels(size_t count, size_t instance = 0) {
    static std::mutex lock;
    static std::map<std::pair<size_t, size_t>, LoadedService> services;
    std::lock_guard<std::mutex> guard(lock);
    const auto key = std::make_pair(count, instance);
    auto it = services.find(key);
    if (it == services.end()) {
        LoadedService loaded;
        loaded.service = makeBoundService();
        loaded.ids = loadModels(*loaded.service, count, makeNullCallback());
        it = services.emplace(key, std::move(loaded)).first;
    }
    return it->second;
}

// A typical key-phrase configuration: one extra with one level, no data.
const ISoundTriggerHw::RecognitionConfig& recognitionConfig() {
    static const ISoundTriggerHw::RecognitionConfig config = [] {
        ISoundTriggerHw::RecognitionConfig c{};
        c.phrases = hidl_vec<PhraseRecognitionExtra>(1);
        c.phrases[0].id = 1;
        c.phrases[0].levels = hidl_vec<ConfidenceLevel>{ConfidenceLevel{1, 60}};
        return c;
    }();
    return config;
}

void startStop(SoundTriggerHalImpl& service, SoundModelHandle id) {
    const int32_t started = service.startRecognition(id, recognitionConfig());
    const int32_t stopped = service.stopRecognition(id);
    benchmark::DoNotOptimize(started + stopped);
}

// One model, in the middle of the registry, while the others stay loaded: the registry's share.
void BM_StartStopRecognition(benchmark::State& state) {
    const LoadedService& loaded = serviceWithModels(static_cast<size_t>(state.range(0)));
    const SoundModelHandle id = loaded.ids[loaded.ids.size() / 2];
    for (auto _ : state) {
        startStop(*loaded.service, id);
    }
    state.SetItemsProcessed(state.iterations());
}

// Every loaded model in turn, as requests for many models would come: adds the cache misses of
// reaching 10,000 client objects (about 1 MB with their reference blocks) to the registry's share.
void BM_StartStopRecognitionCycling(benchmark::State& state) {
    const LoadedService& loaded = serviceWithModels(static_cast<size_t>(state.range(0)));
    const size_t count = loaded.ids.size();
    size_t next = 0;
    for (auto _ : state) {
        startStop(*loaded.service, loaded.ids[next]);
        if (++next == count) next = 0;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_StartStopRecognitionThreads(benchmark::State& state) {
    constexpr size_t kMaxThreads = 8;
    const LoadedService& loaded = serviceWithModels(kMaxThreads);
    const SoundModelHandle id = loaded.ids[static_cast<size_t>(state.thread_index()) % kMaxThreads];
    for (auto _ : state) {
        startStop(*loaded.service, id);
    }
    state.SetItemsProcessed(state.iterations());
}

// The same with a service object per thread, so that no lock and no registry is shared: what
// the threads would reach if the shared lock cost nothing.
void BM_StartStopRecognitionThreadsOwnService(benchmark::State& state) {
    constexpr size_t kModels = 8;
    const LoadedService& loaded =
        serviceWithModels(kModels, 1 + static_cast<size_t>(state.thread_index()));
    const SoundModelHandle id = loaded.ids.back();
    for (auto _ : state) {
        startStop(*loaded.service, id);
    }
    state.SetItemsProcessed(state.iterations());
}

// Eight models whose device start and stop each take 10 us, in a service object of their own.
const LoadedService& busyDeviceService() {
    constexpr unsigned kCallTimeUs = 10;
    constexpr size_t kModels = 8;
    static const LoadedService loaded = [] {
        LoadedService l;
        l.service = makeBoundService();
        const sp<ISoundTriggerHwCallback> callback = makeNullCallback();
        const ISoundTriggerHw::SoundModel model = makeGenericModel(16);
        for (size_t i = 0; i < kModels; ++i) {
            l.ids.push_back(loadModel(*l.service, model, callback));
            noop_device_set_call_time(noop_device_last_handle(), kCallTimeUs);
        }
        return l;
    }();
    return loaded;
}

void BM_StartStopRecognitionThreadsBusyDevice(benchmark::State& state) {
    const LoadedService& loaded = busyDeviceService();
    const SoundModelHandle id =
        loaded.ids[static_cast<size_t>(state.thread_index()) % loaded.ids.size()];
    for (auto _ : state) {
        startStop(*loaded.service, id);
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_StartStopRecognition)->Arg(1)->Arg(100)->Arg(10000);
BENCHMARK(BM_StartStopRecognitionCycling)->Arg(1)->Arg(10000);
BENCHMARK(BM_StartStopRecognitionThreads)
    ->Threads(1)
    ->Threads(2)
    ->Threads(4)
    ->Threads(8)
    ->UseRealTime();
BENCHMARK(BM_StartStopRecognitionThreadsOwnService)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_StartStopRecognitionThreadsBusyDevice)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace
}  // namespace earshot_bench
