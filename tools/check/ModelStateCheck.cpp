// state.query: get_model_state (device API 1.2) is answered through the model's recognition
// callback, with the model's handle and status RECOGNITION_STATUS_GET_STATE_RESPONSE, and no
// answer comes after the model is unloaded.

#include <chrono>
#include <thread>

#include "tools/check/CheckBodies.h"

namespace earshot {
namespace check {

namespace {

// Starts a recognition and asks for its state: a device may end a recognition on an event of
// its own before the query reaches it, so a refused query is tried again this many times.
constexpr int kQueryAttempts = 5;

// Waits until the watch has seen more than seen state answers, or timeoutMs have passed.
bool awaitStateAnswer(const ModelWatch& watch, int seen, uint32_t timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (watch.stateAnswers.load() <= seen) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace

Verdict checkModelState(const CheckContext& context) {
    std::optional<Verdict> verdict;
    ModelWatch* watch = openOfferedAndLoad(
        context, SOUND_TRIGGER_DEVICE_API_VERSION_1_2, "get_model_state",
        [](const struct sound_trigger_hw_device& d) { return d.get_model_state != nullptr; },
        &verdict);
    if (watch == nullptr) return *verdict;
    DeviceSession& session = *watch->session;

    int status = -1;
    for (int attempt = 0; attempt < kQueryAttempts && status != 0; ++attempt) {
        int started = session.start(watch);
        if (started != 0) {
            verdict =
                fail("start_recognition", "0", "returned " + tool::describeDeviceStatus(started));
            break;
        }
        status = session.getModelState(watch);
        if (status != 0) session.stop(watch);
    }
    if (!verdict && status != 0) {
        verdict = fail("get_model_state", "0 while the model's recognition runs",
                       "returned " + tool::describeDeviceStatus(status));
    }
    if (!verdict && !awaitStateAnswer(*watch, 0, context.options.timeoutMs)) {
        verdict = fail("get_model_state",
                       "an event of status 3 (RECOGNITION_STATUS_GET_STATE_RESPONSE) through the "
                       "model's recognition callback",
                       "sent none in " + std::to_string(context.options.timeoutMs) + " ms");
    }
    if (!verdict && watch->wrongStateHandle.load() != 0) {
        verdict =
            fail("a state answer carried handle " + std::to_string(watch->wrongStateHandle.load()) +
                 ", not the stored handle " + std::to_string(watch->handle.load()));
    }
    // Asked again and unloaded at once: an answer still pending must not come after the unload.
    session.getModelState(watch);
    session.stop(watch);
    session.unload(watch);
    settle(kSettleMs);
    session.close();
    std::string late = session.violations({ViolationKind::kAfterUnloadReturned});
    if (!verdict && !late.empty()) verdict = fail(late);
    return verdict ? *verdict : pass();
}

}  // namespace check
}  // namespace earshot
