// Listener: loads a model into the service object, runs recognition on it and hands each event
// to the caller, on the calling thread, until the input ends, the time limit passes, the process
// is interrupted (SIGINT or SIGTERM), or, without restart, the first recognition. It always
// stops and unloads before it returns, so nothing is left loaded. It serves interface 2.3, so
// that what later devices add can be asked for: a threshold factor, periodic model state
// queries (whose answers are handed on as events), and noise suppression on or off.
#ifndef EARSHOT_TOOLS_SUPPORT_LISTENER_H
#define EARSHOT_TOOLS_SUPPORT_LISTENER_H

#include <SoundTriggerHw.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "tools/support/EventQueue.h"
#include "tools/support/ModelRequest.h"

namespace earshot {
namespace tool {

using ::android::hardware::soundtrigger::V2_3::implementation::SoundTriggerHw;

struct ListenOptions {
    std::optional<uint32_t> confidence;  // Asked of every phrase; the model's default when unset.
    bool restart = false;                // Start again after each recognition.
    double forSeconds = 0.0;             // Time limit; 0 for none.
    // MODEL_PARAMETER_THRESHOLD_FACTOR, set on the model before recognition starts; unset
    // leaves the device's default.
    std::optional<int32_t> thresholdFactor;
    double stateEverySeconds = 0.0;  // A model state query on this period; 0 for none.
    // Asked for (true) or turned off (false) through the 2.3 start; unset: the 2.0 start.
    std::optional<bool> noiseSuppression;
    // Called once recognition has first started, with the model id. May be empty.
    std::function<void(int32_t modelId)> onStarted;
};

struct ListenResult {
    int32_t failedStatus = 0;  // The first failed status, 0 when none failed.
    std::string failedCall;    // The operation that failed.
    std::string failedDetail;  // What was wrong, when the status alone does not say; or empty.
    int detections = 0;
    bool inputEnded = false;
    bool interrupted = false;
    bool timedOut = false;
    bool recognitionFailed = false;  // The device sent a FAILURE event.
};

// "CALL failed: STATUS[: DETAIL]" for a failed listen.
std::string failureText(const ListenResult& result);

// Why listening ended, in a few words: "failed", "interrupted", "time limit", "input ended",
// "recognition failed", or "recognised" (the first recognition, without restart).
const char* endReason(const ListenResult& result);

// Makes SIGINT and SIGTERM end a running listen instead of the process. Call once, on the
// thread that will listen, before the service object or any other thread is created.
void blockInterruptSignals();

// Runs the listen. onEvent is called for every event, on this thread.
ListenResult listen(SoundTriggerHw& service, const ModelRequest& request,
                    const ListenOptions& options,
                    const std::function<void(const ReceivedEvent&)>& onEvent);

}  // namespace tool
}  // namespace earshot

#endif  // EARSHOT_TOOLS_SUPPORT_LISTENER_H
