#include "Listener.h"

#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <vector>

#include "Service.h"
#include "tools/InterruptSignals.h"

namespace earshot {
namespace tool {

using ::android::sp;
using ::android::hardware::soundtrigger::V2_0::ISoundTriggerHw;
using ::android::hardware::soundtrigger::V2_0::SoundModelHandle;

namespace {

constexpr uint32_t kRecognitionSuccess = 0;
constexpr uint32_t kRecognitionAbort = 1;
constexpr int32_t kCallbackCookie = 1;

// Takes a pending SIGINT or SIGTERM, without waiting.
bool takePendingInterrupt() {
    const sigset_t signals = interruptSignals();
    const struct timespec noWait {};
    return sigtimedwait(&signals, nullptr, &noWait) > 0;
}

}  // namespace

// Blocked rather than handled: every thread started afterwards (the device's among them)
// inherits the mask, so the signal stays pending for the listening thread to take, whichever
// thread the kernel would have picked, and nothing runs in signal context.
void blockInterruptSignals() {
    const sigset_t signals = interruptSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

const char* endReason(const ListenResult& result) {
    if (result.failedStatus != 0) return "failed";
    if (result.interrupted) return "interrupted";
    if (result.timedOut) return "time limit";
    if (result.inputEnded) return "input ended";
    if (result.recognitionFailed) return "recognition failed";
    return "recognised";
}

ListenResult listen(SoundTriggerHalImpl& service, const ModelRequest& request,
                    const ListenOptions& options,
                    const std::function<void(const ReceivedEvent&)>& onEvent) {
    ListenResult result;
    auto fail = [&result](const char* call, int32_t status) {
        if (result.failedStatus == 0 && status != 0) {
            result.failedStatus = status;
            result.failedCall = call;
        }
    };

    sp<EventQueue> queue = new EventQueue();
    SoundModelHandle handle = 0;
    int32_t loadStatus = loadModel(service, request, queue, kCallbackCookie, &handle);
    if (loadStatus != 0) {
        fail(request.isPhrase ? "loadPhraseSoundModel" : "loadSoundModel", loadStatus);
        return result;
    }

    const ISoundTriggerHw::RecognitionConfig config =
        makeRecognitionConfig(request, options.confidence);
    int32_t status = service.startRecognition(handle, config);
    fail("startRecognition", status);
    bool running = status == 0;
    if (running && options.onStarted) options.onStarted(handle);
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(options.forSeconds));
    while (running) {
        if (takePendingInterrupt()) {
            result.interrupted = true;
            break;
        }
        if (options.forSeconds > 0 && std::chrono::steady_clock::now() >= deadline) {
            result.timedOut = true;
            break;
        }
        ReceivedEvent event;
        if (!queue->pop(std::chrono::milliseconds(50), &event)) continue;
        onEvent(event);
        if (event.kind == ReceivedEvent::Kind::kModel) continue;
        if (event.status != kRecognitionSuccess) {
            // ABORT: the input ended; FAILURE: the device gave up. Either way recognition is over.
            result.inputEnded = event.status == kRecognitionAbort;
            result.recognitionFailed = !result.inputEnded;
            running = false;
            break;
        }
        ++result.detections;
        if (!options.restart) break;
        // The device stopped this model's recognition with the event; the main thread starts it
        // again, never the callback.
        status = service.startRecognition(handle, config);
        fail("startRecognition", status);
        running = status == 0;
    }
    service.stopRecognition(handle);
    fail("unloadSoundModel", service.unloadSoundModel(handle));
    // Events that arrived before the unload are still shown.
    ReceivedEvent late;
    while (queue->pop(std::chrono::milliseconds(0), &late)) onEvent(late);
    return result;
}

}  // namespace tool
}  // namespace earshot
