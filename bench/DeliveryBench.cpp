// Event delivery as a device thread drives it: the recognition entry point with the client's
// address as cookie (promotion, conversion, a service client that does nothing), for generic
// events with little and much data, and for phrase events with few and many extras, whose
// allocations per delivery are counted. The baseline is one atomic increment and decrement and
// one virtual call; a second one is the delivery's mechanism alone (weak reference, promotion,
// two virtual calls), which no delivery can go below.
#include <benchmark/benchmark.h>
#include <utils/RefBase.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <vector>

#include "AllocationCounter.h"
#include "Baseline.h"
#include "BenchService.h"
#include "NoopDevice.h"

namespace earshot_bench {
namespace {

// One loaded model whose recognition was started: the device kept the entry point and the
// cookie, and the benchmarks call back through them.
struct DeliveryTarget {
    sp<SoundTriggerHalImpl> service;
    recognition_callback_t deliver = nullptr;
    void* cookie = nullptr;
};

const DeliveryTarget& deliveryTarget() {
    static const DeliveryTarget target = [] {
        DeliveryTarget t;
        t.service = makeBoundService();
        const SoundModelHandle id = loadModel(*t.service, makeGenericModel(16), makeNullCallback());
        const sound_model_handle_t handle = noop_device_last_handle();
        require(t.service->startRecognition(id, ISoundTriggerHw::RecognitionConfig{}) == 0,
                "start of recognition refused");
        const noop_device_model* model = noop_device_find_model(handle);
        t.deliver = model->recognition_callback;
        t.cookie = model->recognition_cookie;
        require(t.deliver != nullptr && t.cookie != nullptr, "device kept no callback");
        return t;
    }();
    return target;
}

// A device's event buffer: the record, then dataSize bytes of data.
template <typename Record>
std::vector<uint8_t> makeEventBuffer(size_t dataSize, Record** record) {
    std::vector<uint8_t> buffer(sizeof(Record) + dataSize, 0x5a);
    *record = reinterpret_cast<Record*>(buffer.data());
    std::memset(*record, 0, sizeof(Record));
    return buffer;
}

// A generic recognition event with dataSize bytes of data after it.
std::vector<uint8_t> makeGenericEventBuffer(size_t dataSize,
                                            sound_trigger_recognition_event** event) {
    std::vector<uint8_t> buffer = makeEventBuffer(dataSize, event);
    (*event)->type = SOUND_MODEL_TYPE_GENERIC;
    (*event)->data_offset = sizeof(**event);
    (*event)->data_size = static_cast<uint32_t>(dataSize);
    return buffer;
}

void BM_RecognitionDelivery(benchmark::State& state) {
    const DeliveryTarget& target = deliveryTarget();
    sound_trigger_recognition_event* event = nullptr;
    std::vector<uint8_t> buffer =
        makeGenericEventBuffer(static_cast<size_t>(state.range(0)), &event);
    for (auto _ : state) {
        target.deliver(event, target.cookie);
    }
    benchmark::DoNotOptimize(buffer.data());
}

void BM_PhraseRecognitionDelivery(benchmark::State& state) {
    const DeliveryTarget& target = deliveryTarget();
    sound_trigger_phrase_recognition_event* event = nullptr;
    std::vector<uint8_t> buffer = makeEventBuffer(16, &event);
    event->common.type = SOUND_MODEL_TYPE_KEYPHRASE;
    event->common.data_offset = sizeof(*event);
    event->common.data_size = 16;
    event->num_phrases = static_cast<uint32_t>(state.range(0));
    for (uint32_t i = 0; i < event->num_phrases; ++i) {
        event->phrase_extras[i].id = i;
        event->phrase_extras[i].num_levels = static_cast<uint32_t>(state.range(1));
    }
    const AllocationCount before = allocationsSoFar();
    for (auto _ : state) {
        target.deliver(&event->common, target.cookie);
    }
    const AllocationCount after = allocationsSoFar();
    state.counters["allocs_per_delivery"] =
        static_cast<double>(after.allocations - before.allocations) /
        static_cast<double>(state.iterations());
    benchmark::DoNotOptimize(buffer.data());
}

void BM_RefCountVirtualCallBaseline(benchmark::State& state) {
    static std::atomic<int32_t> count{1};
    EventSink* sink = nullEventSink();
    const sound_trigger_recognition_event event{};
    for (auto _ : state) {
        refCountVirtualCall(&count, sink, &event);
    }
}

// The 16-byte delivery and the baseline in alternating blocks of kBlock calls, each block timed
// on its own, so that both sides of the ratio are measured at the same moments of the machine's
// load, a few tens of microseconds apart. Reports the ratio of the two sides' total times and
// each side's time per call.
void BM_RecognitionDeliveryInterleaved(benchmark::State& state) {
    constexpr int kBlock = 1024;
    using Clock = std::chrono::steady_clock;
    const DeliveryTarget& target = deliveryTarget();
    sound_trigger_recognition_event* event = nullptr;
    std::vector<uint8_t> buffer = makeGenericEventBuffer(16, &event);
    static std::atomic<int32_t> count{1};
    EventSink* sink = nullEventSink();
    const sound_trigger_recognition_event baselineEvent{};
    Clock::duration delivery{};
    Clock::duration baseline{};
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < kBlock; ++i) target.deliver(event, target.cookie);
        const Clock::time_point middle = Clock::now();
        for (int i = 0; i < kBlock; ++i) refCountVirtualCall(&count, sink, &baselineEvent);
        const Clock::time_point end = Clock::now();
        delivery += middle - start;
        baseline += end - middle;
    }
    const double calls = static_cast<double>(state.iterations()) * kBlock;
    state.counters["ratio"] = std::chrono::duration<double>(delivery).count() /
                              std::chrono::duration<double>(baseline).count();
    state.counters["delivery_ns"] =
        std::chrono::duration<double, std::nano>(delivery).count() / calls;
    state.counters["baseline_ns"] =
        std::chrono::duration<double, std::nano>(baseline).count() / calls;
    benchmark::DoNotOptimize(buffer.data());
}

// An object to promote weak references to; it has one strong reference for the program's life.
class PromotionTarget : public ::android::RefBase {};

// What the delivery's mechanism costs before any conversion: a weak reference made from a raw
// address and promoted at once, both references released, and two virtual calls (the client's
// and the service client's). A delivery costs this and its conversion.
void BM_WeakPromotionBaseline(benchmark::State& state) {
    static const sp<PromotionTarget> target = new PromotionTarget();
    PromotionTarget* const address = target.get();
    EventSink* sink = nullEventSink();
    const sound_trigger_recognition_event event{};
    for (auto _ : state) {
        const sp<PromotionTarget> promoted = ::android::wp<PromotionTarget>(address).promote();
        sink->onEvent(&event);
        sink->onEvent(promoted.get());
    }
}

BENCHMARK(BM_RecognitionDelivery)->Arg(16)->Arg(1 << 20);
BENCHMARK(BM_PhraseRecognitionDelivery)->Args({1, 1})->Args({10, 10});
BENCHMARK(BM_RefCountVirtualCallBaseline);
BENCHMARK(BM_WeakPromotionBaseline);
BENCHMARK(BM_RecognitionDeliveryInterleaved);

}  // namespace
}  // namespace earshot_bench
