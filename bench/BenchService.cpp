/*
 * Builds the fixtures the benchmarks share: a service whose device answered, a client that drops
 * its events, and models with repeatable data. Requests to the service report their status through
 * a callback; the helpers copy it out and pass it to require, which aborts unless it is 0. Callers
 * therefore get usable handles or no return at all.
 */
#include "BenchService.h"

#include <hidl/Status.h>

#include <cstdio>
#include <cstdlib>

namespace earshot_bench {

using ::android::hardware::Return;
using ::android::hardware::Void;

namespace {

class NullCallback : public ISoundTriggerHwCallback {
  public:
    Return<void> recognitionCallback(const RecognitionEvent&, CallbackCookie) override {
        return Void();
    }
    Return<void> phraseRecognitionCallback(const PhraseRecognitionEvent&, CallbackCookie) override {
        return Void();
    }
    Return<void> soundModelCallback(const ModelEvent&, CallbackCookie) override { return Void(); }
};

}  // namespace

void require(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "benchmark setup failed: %s\n", what);
    std::abort();
}

sp<SoundTriggerHalImpl> makeBoundService() {
    sp<SoundTriggerHalImpl> service = new SoundTriggerHalImpl();
    // Starts as a failure, so a callback that never runs also stops the program.
    int32_t status = -1;
    service->getProperties(
        [&status](int32_t retval, const ISoundTriggerHw::Properties&) { status = retval; });
    require(status == 0, "no-op device not bound (is EARSHOT_MODULE_PATH set?)");
    return service;
}

sp<ISoundTriggerHwCallback> makeNullCallback() { return new NullCallback(); }

ISoundTriggerHw::SoundModel makeGenericModel(size_t dataSize) {
    ISoundTriggerHw::SoundModel model{};
    model.type = ::android::hardware::soundtrigger::V2_0::SoundModelType::GENERIC;
    model.data = ::android::hardware::hidl_vec<uint8_t>(dataSize);
    // A fixed pattern, the same in each run: 7, 138, then 269 cut to 13.
    for (size_t i = 0; i < dataSize; ++i) model.data[i] = static_cast<uint8_t>(i * 131 + 7);
    return model;
}

SoundModelHandle loadModel(SoundTriggerHalImpl& service, const ISoundTriggerHw::SoundModel& model,
                           const sp<ISoundTriggerHwCallback>& callback) {
    int32_t status = -1;
    SoundModelHandle id = 0;
    // The lambda writes to locals by reference, so it must run before loadSoundModel returns.
    service.loadSoundModel(model, callback, 0, [&](int32_t retval, SoundModelHandle handle) {
        status = retval;
        id = handle;
    });
    require(status == 0, "model load refused");
    return id;
}

std::vector<SoundModelHandle> loadModels(SoundTriggerHalImpl& service, size_t count,
                                         const sp<ISoundTriggerHwCallback>& callback) {
    // One 16-byte request serves all loads; a refused load aborts, so the result has exactly count
    // handles.
    const ISoundTriggerHw::SoundModel model = makeGenericModel(16);
    std::vector<SoundModelHandle> ids;
    ids.reserve(count);
    for (size_t i = 0; i < count; ++i) ids.push_back(loadModel(service, model, callback));
    return ids;
}

}  // namespace earshot_bench
