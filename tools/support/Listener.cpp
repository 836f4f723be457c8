#include "tools/support/Listener.h"

#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <log/log.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "tools/support/InterruptSignals.h"
#include "tools/support/Service.h"
#include "tools/support/Status.h"

namespace earshot {
namespace tool {

using ::android::sp;
using ::android::hardware::soundtrigger::V2_0::ISoundTriggerHw;
using ::android::hardware::soundtrigger::V2_0::SoundModelHandle;
using ::android::hardware::soundtrigger::V2_3::AudioCapabilities;
using ::android::hardware::soundtrigger::V2_3::ModelParameter;
using ::android::hardware::soundtrigger::V2_3::ModelParameterRange;
using ::android::hardware::soundtrigger::V2_3::OptionalModelParameterRange;

namespace {

using RecognitionStatus =
    ::android::hardware::soundtrigger::V2_0::ISoundTriggerHwCallback::RecognitionStatus;

constexpr int32_t kCallbackCookie = 1;
constexpr char kLogTag[] = "earshot";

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

std::string failureText(const ListenResult& result) {
    std::string text = result.failedCall + " failed: " + describeStatus(result.failedStatus);
    if (!result.failedDetail.empty()) text += ": " + result.failedDetail;
    return text;
}

const char* endReason(const ListenResult& result) {
    if (result.failedStatus != 0) return "failed";
    if (result.interrupted) return "interrupted";
    if (result.timedOut) return "time limit";
    if (result.inputEnded) return "input ended";
    if (result.recognitionFailed) return "recognition failed";
    return "recognised";
}

namespace {

using OnEvent = std::function<void(const ReceivedEvent&)>;
using RecognitionConfig = ISoundTriggerHw::RecognitionConfig;

// How long one wait for an event lasts before the interrupt and the time limit are looked at.
constexpr std::chrono::milliseconds kPollInterval(50);

// Keeps the first failed call in *result.
void noteFailure(const char* call, int32_t status, ListenResult* result) {
    if (result->failedStatus == 0 && status != 0) {
        result->failedStatus = status;
        result->failedCall = call;
    }
}

bool startRecognition(SoundTriggerHw& service, SoundModelHandle handle,
                      const RecognitionConfig& config, const ListenOptions& options,
                      ListenResult* result) {
    if (!options.noiseSuppression) {
        const int32_t status = service.startRecognition(handle, config);
        noteFailure("startRecognition", status, result);
        return status == 0;
    }
    // The configuration carries no data, so the 2.1 record's memory stays empty.
    ::android::hardware::soundtrigger::V2_3::RecognitionConfig extended{};
    extended.base.header = config;
    extended.audioCapabilities =
        *options.noiseSuppression ? static_cast<uint32_t>(AudioCapabilities::NOISE_SUPPRESSION) : 0;
    const int32_t status = service.startRecognition_2_3(handle, extended);
    noteFailure("startRecognition_2_3", status, result);
    return status == 0;
}

// Sets the threshold factor asked for, first checking it against the range the model gives.
bool setThresholdFactor(SoundTriggerHw& service, SoundModelHandle handle, int32_t factor,
                        ListenResult* result) {
    OptionalModelParameterRange range;
    service.queryParameter(handle, ModelParameter::THRESHOLD_FACTOR,
                           [&](int32_t, const OptionalModelParameterRange& r) { range = r; });
    if (range.getDiscriminator() == OptionalModelParameterRange::hidl_discriminator::range) {
        const ModelParameterRange& r = range.range();
        if (factor < r.start || factor > r.end) {
            noteFailure("setParameter", -EINVAL, result);
            result->failedDetail = "--threshold-factor " + std::to_string(factor) +
                                   " is outside the model's range, " + std::to_string(r.start) +
                                   " to " + std::to_string(r.end);
            return false;
        }
    }
    const int32_t status = service.setParameter(handle, ModelParameter::THRESHOLD_FACTOR, factor);
    noteFailure("setParameter", status, result);
    return status == 0;
}

// Asks for the model's state. False, with the failure noted, only when the service or device
// cannot answer such a query at all; a query refused for the moment (the recognition ended on
// an event not yet taken) is logged and the next one goes ahead.
bool queryState(SoundTriggerHw& service, SoundModelHandle handle, ListenResult* result) {
    const int32_t status = service.getModelState(handle);
    if (status == -ENOSYS || status == -ENODEV) {
        noteFailure("getModelState", status, result);
        return false;
    }
    if (status != 0) {
        __android_log_print(ANDROID_LOG_WARN, kLogTag, "getModelState: %s",
                            describeStatus(status).c_str());
    }
    return true;
}

std::chrono::steady_clock::time_point deadlineAfter(double seconds) {
    return std::chrono::steady_clock::now() +
           std::chrono::duration_cast<std::chrono::steady_clock::duration>(
               std::chrono::duration<double>(seconds));
}

// Whether the process was interrupted or the time limit passed, noted in *result.
bool stopRequested(const ListenOptions& options, std::chrono::steady_clock::time_point deadline,
                   ListenResult* result) {
    if (takePendingInterrupt()) {
        result->interrupted = true;
        return true;
    }
    if (options.forSeconds > 0 && std::chrono::steady_clock::now() >= deadline) {
        result->timedOut = true;
        return true;
    }
    return false;
}

enum class NextStep { kWait, kRestart, kStop };

// What an event means for the listen: counts a detection, or notes why recognition is over.
NextStep afterEvent(const ReceivedEvent& event, bool restart, ListenResult* result) {
    if (event.kind == ReceivedEvent::Kind::kModel) return NextStep::kWait;
    // A state answer leaves the recognition running.
    if (event.status == kStateResponseStatus) return NextStep::kWait;
    if (!event.hasStatus(RecognitionStatus::SUCCESS)) {
        // ABORT: the input ended; FAILURE: the device gave up. Either way recognition is over.
        result->inputEnded = event.hasStatus(RecognitionStatus::ABORT);
        result->recognitionFailed = !result->inputEnded;
        return NextStep::kStop;
    }
    ++result->detections;
    return restart ? NextStep::kRestart : NextStep::kStop;
}

// Runs recognition on the loaded model, handing each event on, until it is over.
void recognise(SoundTriggerHw& service, SoundModelHandle handle, const RecognitionConfig& config,
               EventQueue& queue, const ListenOptions& options, const OnEvent& onEvent,
               ListenResult* result) {
    if (!startRecognition(service, handle, config, options, result)) return;
    if (options.onStarted) options.onStarted(handle);
    const auto deadline = deadlineAfter(options.forSeconds);
    const bool queries = options.stateEverySeconds > 0;
    auto nextQuery = deadlineAfter(options.stateEverySeconds);
    while (!stopRequested(options, deadline, result)) {
        auto wait = kPollInterval;
        if (queries) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= nextQuery) {
                if (!queryState(service, handle, result)) return;
                nextQuery = deadlineAfter(options.stateEverySeconds);
                continue;
            }
            wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(nextQuery - now));
        }
        ReceivedEvent event;
        if (!queue.pop(wait, &event)) continue;
        onEvent(event);
        const NextStep next = afterEvent(event, options.restart, result);
        if (next == NextStep::kStop) return;
        // The device stopped this model's recognition with the event; the main thread starts it
        // again, never the callback.
        if (next == NextStep::kRestart &&
            !startRecognition(service, handle, config, options, result)) {
            return;
        }
    }
}

}  // namespace

ListenResult listen(SoundTriggerHw& service, const ModelRequest& request,
                    const ListenOptions& options, const OnEvent& onEvent) {
    ListenResult result;
    sp<EventQueue> queue = new EventQueue();
    SoundModelHandle handle = 0;
    const int32_t loadStatus = loadModel(service, request, queue, kCallbackCookie, &handle);
    if (loadStatus != 0) {
        noteFailure(request.isPhrase ? "loadPhraseSoundModel" : "loadSoundModel", loadStatus,
                    &result);
        return result;
    }
    const RecognitionConfig config = makeRecognitionConfig(request, options.confidence);
    if (!options.thresholdFactor ||
        setThresholdFactor(service, handle, *options.thresholdFactor, &result)) {
        recognise(service, handle, config, *queue, options, onEvent, &result);
    }
    service.stopRecognition(handle);
    noteFailure("unloadSoundModel", service.unloadSoundModel(handle), &result);
    // Events that arrived before the unload are still shown.
    ReceivedEvent late;
    while (queue->pop(std::chrono::milliseconds(0), &late)) onEvent(late);
    return result;
}

}  // namespace tool
}  // namespace earshot
