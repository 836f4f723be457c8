// Service objects for the benchmarks, bound to the no-op device of this folder, and the models
// they load. The module folder is put on EARSHOT_MODULE_PATH by the benchmark program's main
// before anything here runs. A function here that cannot reach its goal (the binding, a load)
// stops the program: a benchmark of a failing path would measure the wrong thing.
#ifndef EARSHOT_BENCH_BENCH_SERVICE_H
#define EARSHOT_BENCH_BENCH_SERVICE_H

#include <SoundTriggerHalImpl.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace earshot_bench {

using ::android::sp;
using ::android::hardware::soundtrigger::V2_0::ISoundTriggerHw;
using ::android::hardware::soundtrigger::V2_0::ISoundTriggerHwCallback;
using ::android::hardware::soundtrigger::V2_0::SoundModelHandle;
using ::android::hardware::soundtrigger::V2_0::implementation::SoundTriggerHalImpl;

// A new service object bound to the no-op device.
sp<SoundTriggerHalImpl> makeBoundService();

// A service client that ignores every event.
sp<ISoundTriggerHwCallback> makeNullCallback();

// A generic model request with dataSize bytes of data.
ISoundTriggerHw::SoundModel makeGenericModel(size_t dataSize);

// Loads a model and returns its id.
SoundModelHandle loadModel(SoundTriggerHalImpl& service, const ISoundTriggerHw::SoundModel& model,
                           const sp<ISoundTriggerHwCallback>& callback);

// Loads count small generic models and returns their ids.
std::vector<SoundModelHandle> loadModels(SoundTriggerHalImpl& service, size_t count,
                                         const sp<ISoundTriggerHwCallback>& callback);

// Stops the program with a message when ok is false.
void require(bool ok, const char* what);

}  // namespace earshot_bench

#endif  // EARSHOT_BENCH_BENCH_SERVICE_H
