// Delivery of the same 16-byte recognition event as bench/DeliveryBench.cpp, through the
// installed libearshot.so: the device's recognition entry point with the client's cookie, for
// a model loaded through SoundTriggerHalImpl (2.0), through SoundTriggerHw's 2.0 load, and
// through its 2.1 load (the data then goes into shared memory). Each is timed in alternating
// blocks of 1,024 against the baseline (an atomic pair and one virtual call), ROUNDS rounds of
// 0.2 s each; prints the median, lowest and highest ratio per path.
#include <SoundTriggerHalImpl.h>
#include <SoundTriggerHw.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Baseline.h"
#include "NoopDevice.h"

namespace {

using ::android::sp;
using ::android::hardware::Return;
using ::android::hardware::Void;
namespace V2_0 = ::android::hardware::soundtrigger::V2_0;
namespace V2_1 = ::android::hardware::soundtrigger::V2_1;
using ::android::hardware::soundtrigger::V2_3::implementation::SoundTriggerHw;
using V2_0::implementation::SoundTriggerHalImpl;
using Clock = std::chrono::steady_clock;

// Each method returns at once, so the time measured for a delivery is the library's own work and
// not the client's. Being a 2.1 callback it is also a 2.0 one, which lets a single object serve
// all three loads; the cookies 1, 2 and 3 tell them apart.
class NullCallback : public V2_1::ISoundTriggerHwCallback {
  public:
    Return<void> recognitionCallback(const V2_0::ISoundTriggerHwCallback::RecognitionEvent&,
                                     CallbackCookie) override {
        return Void();
    }
    Return<void> phraseRecognitionCallback(
        const V2_0::ISoundTriggerHwCallback::PhraseRecognitionEvent&, CallbackCookie) override {
        return Void();
    }
    Return<void> soundModelCallback(const V2_0::ISoundTriggerHwCallback::ModelEvent&,
                                    CallbackCookie) override {
        return Void();
    }
    Return<void> recognitionCallback_2_1(const RecognitionEvent&, CallbackCookie) override {
        return Void();
    }
    Return<void> phraseRecognitionCallback_2_1(const PhraseRecognitionEvent&,
                                               CallbackCookie) override {
        return Void();
    }
    Return<void> soundModelCallback_2_1(const ModelEvent&, CallbackCookie) override {
        return Void();
    }
};

// Ends the process on failure instead of returning, so the code after a call may rely on the
// condition, as startedTarget does when it dereferences model.
void require(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "installed_delivery: %s\n", what);
    std::exit(1);
}

// What the device holds for a started model, and all that round needs to deliver an event without
// the device. main keeps the service objects, with their models loaded, until the last round has
// used these pointers.
struct Target {
    recognition_callback_t deliver = nullptr;
    void* cookie = nullptr;
};

// Asks for the device's last handle, so it has to run right after a model's start and before the
// next load.
Target startedTarget() {
    const noop_device_model* model = noop_device_find_model(noop_device_last_handle());
    require(model != nullptr && model->recognition_callback != nullptr, "device kept no callback");
    return {model->recognition_callback, model->recognition_cookie};
}

V2_0::ISoundTriggerHw::SoundModel genericModel() {
    V2_0::ISoundTriggerHw::SoundModel model{};
    model.type = V2_0::SoundModelType::GENERIC;
    model.data = std::vector<uint8_t>(16, 0x5a);
    return model;
}

// One round: 0.2 s of alternating blocks; the ratio of the delivery's time to the baseline's.
double round(const Target& target, sound_trigger_recognition_event* event) {
    constexpr int kBlock = 1024;
    static std::atomic<int32_t> count{1};
    earshot_bench::EventSink* sink = earshot_bench::nullEventSink();
    const sound_trigger_recognition_event baselineEvent{};
    Clock::duration delivery{};
    Clock::duration baseline{};
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(200);
    // The deadline is tested only between pairs of blocks. Both sides therefore make the same
    // number of calls, and the ratio of the total times is also the ratio per call; a round may
    // overrun by part of one pair.
    while (Clock::now() < until) {
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < kBlock; ++i) target.deliver(event, target.cookie);
        const Clock::time_point middle = Clock::now();
        for (int i = 0; i < kBlock; ++i) {
            earshot_bench::refCountVirtualCall(&count, sink, &baselineEvent);
        }
        // The reading at middle closes the delivery block and opens the baseline block, so a pair
        // needs three clock readings spread over 2,048 calls.
        baseline += Clock::now() - middle;
        delivery += middle - start;
    }
    // For example, 0.12 s of deliveries against 0.08 s of baseline gives 1.5.
    return std::chrono::duration<double>(delivery).count() /
           std::chrono::duration<double>(baseline).count();
}

}  // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for text that is no number; with 0 rounds or fewer nothing is measured and
    // nothing printed.
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
    // A second argument measures that path alone (0, 1 or 2), for a profiler.
    const int only = argc > 2 ? std::atoi(argv[2]) : -1;
    // Set before the first service object is made, so that it is in place for the library; the 1
    // replaces a value inherited from the environment.
    setenv("EARSHOT_MODULE_PATH", INSTALLED_MODULE_DIR, 1);
    sp<NullCallback> callback = new NullCallback();

    sp<SoundTriggerHalImpl> impl = new SoundTriggerHalImpl();
    V2_0::SoundModelHandle id = 0;
    // The lambda runs within the load call, so id is set before startRecognition uses it.
    impl->loadSoundModel(genericModel(), callback, 1, [&](int32_t s, V2_0::SoundModelHandle h) {
        require(s == 0, "2.0 load refused");
        id = h;
    });
    require(impl->startRecognition(id, {}) == 0, "2.0 start refused");
    const Target halImpl = startedTarget();

    sp<SoundTriggerHw> service = new SoundTriggerHw();
    service->loadSoundModel(genericModel(), callback, 2, [&](int32_t s, V2_0::SoundModelHandle h) {
        require(s == 0, "2.3 service's 2.0 load refused");
        id = h;
    });
    require(service->startRecognition(id, {}) == 0, "2.3 service's 2.0 start refused");
    const Target hw20 = startedTarget();

    V2_1::ISoundTriggerHw::SoundModel model21{};
    model21.header.type = V2_0::SoundModelType::GENERIC;
    service->loadSoundModel_2_1(model21, callback, 3, [&](int32_t s, V2_0::SoundModelHandle h) {
        require(s == 0, "2.1 load refused");
        id = h;
    });
    // The start is the same 2.0 method as for hw20, so the two paths differ by their load alone.
    require(service->startRecognition(id, {}) == 0, "2.1 start refused");
    const Target hw21 = startedTarget();

    // One block holds the record and its 16 data bytes, because data_offset counts from the
    // record's start. The memset below clears the record only, so the data keeps its fill.
    std::vector<uint8_t> buffer(sizeof(sound_trigger_recognition_event) + 16, 0x5a);
    auto* event = reinterpret_cast<sound_trigger_recognition_event*>(buffer.data());
    std::memset(event, 0, sizeof(*event));
    event->type = SOUND_MODEL_TYPE_GENERIC;
    event->data_offset = sizeof(*event);
    event->data_size = 16;

    // The order here gives the numbers that the second argument selects by, and the literal 3s
    // below must match the number of entries.
    const struct {
        const char* name;
        Target target;
    } paths[] = {{"2.0 events, SoundTriggerHalImpl", halImpl},
                 {"2.0 events, SoundTriggerHw", hw20},
                 {"2.1 events, SoundTriggerHw", hw21}};
    std::vector<std::vector<double>> ratios(3);
    for (int r = 0; r < rounds; ++r) {
        // Paths take turns within a round, so a slow drift of the machine's speed falls on all of
        // them.
        for (size_t p = 0; p < 3; ++p) {
            if (only < 0 || static_cast<size_t>(only) == p) {
                ratios[p].push_back(round(paths[p].target, event));
            }
        }
    }
    for (size_t p = 0; p < 3; ++p) {
        // A path left out by the second argument has no ratios, and front() and back() need at
        // least one.
        if (ratios[p].empty()) continue;
        std::vector<double> sorted = ratios[p];
        std::sort(sorted.begin(), sorted.end());
        // With 7 rounds this takes index 3, the true middle; with an even number, such as 4, it
        // takes index 2, the higher of the two middle values.
        std::printf("%-34s median %.3f  range %.3f-%.3f  (%d rounds)\n", paths[p].name,
                    sorted[sorted.size() / 2], sorted.front(), sorted.back(), rounds);
    }
    return 0;
}
