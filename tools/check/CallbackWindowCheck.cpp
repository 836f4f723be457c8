// callbacks.window: when callbacks come and what they carry, over a running recognition.

#include <chrono>

#include "tools/check/CheckBodies.h"

namespace earshot {
namespace check {

namespace {

constexpr int kPollMs = 5;

}  // namespace

Verdict checkCallbacksWindow(const CheckContext& context) {
    std::optional<Verdict> verdict;
    ModelWatch* watch = openAndLoad(context, &verdict);
    if (watch == nullptr) return *verdict;
    DeviceSession& session = *watch->session;
    int status = session.start(watch);
    if (status != 0) {
        session.unload(watch);
        session.close();
        return fail("start_recognition", "0 for a loaded model",
                    "returned " + tool::describeDeviceStatus(status));
    }
    // A recognition ends with its event: start it again after each one until the input ends
    // (an ABORT or FAILURE) or the time is up.
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::milliseconds(static_cast<int64_t>(context.options.seconds * 1000));
    int seen = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        settle(kPollMs);
        int now = watch->recognitionEvents.load();
        if (now == seen) continue;
        seen = now;
        if (watch->lastRecognitionStatus.load() != RECOGNITION_STATUS_SUCCESS) break;
        session.start(watch);
    }
    session.stop(watch);
    session.unload(watch);
    session.close();
    settle(kSettleMs);
    std::string broken =
        session.violations({ViolationKind::kBeforeLoadReturned, ViolationKind::kAfterUnloadReturned,
                            ViolationKind::kAfterCloseReturned, ViolationKind::kContent});
    if (!broken.empty()) return fail(broken);
    if (watch->recognitionEvents.load() + watch->modelEvents.load() == 0) {
        return skip("no callback came in " + std::to_string(context.options.seconds) +
                    " s of recognition");
    }
    return pass();
}

}  // namespace check
}  // namespace earshot
