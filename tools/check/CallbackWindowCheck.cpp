// callbacks.window: when callbacks come and what they carry, over a running recognition.

#include <chrono>

#include "tools/check/CheckBodies.h"
#include "tools/support/Plural.h"

namespace earshot {
namespace check {

namespace {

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
    // (an ABORT or FAILURE) or the time is up. A slow device gets up to the call timeout more
    // for its first callback, so that a loaded machine does not turn into a SKIP.
    const auto deadline =
        std::chrono::steady_clock::now() +
        std::chrono::milliseconds(static_cast<int64_t>(context.options.seconds * 1000));
    const auto guard = deadline + std::chrono::milliseconds(context.options.timeoutMs);
    int starts = 1;
    int answered = 0;  // Recognition events answered with a new start.
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        const bool any = watch->recognitionEvents.load() + watch->modelEvents.load() > 0;
        if (now >= guard || (now >= deadline && any)) break;
        settle(kPollMs);
        const int recognitions = watch->recognitionEvents.load();
        if (recognitions == answered) continue;
        answered = recognitions;
        if (watch->lastRecognitionStatus.load() != RECOGNITION_STATUS_SUCCESS) break;
        session.start(watch);
        ++starts;
    }
    session.stop(watch);
    session.unload(watch);
    session.close();
    settle(kSettleMs);
    std::string broken = session.violations(
        {ViolationKind::kBeforeLoadReturned, ViolationKind::kAfterUnloadReturned,
         ViolationKind::kAfterCloseReturned, ViolationKind::kContent, ViolationKind::kPhrases});
    if (!broken.empty()) return fail(broken);
    const int recognitions = watch->recognitionEvents.load();
    const int modelEvents = watch->modelEvents.load();
    if (recognitions + modelEvents == 0) {
        return skip("no callback came in " +
                    secondsText(context.options.seconds + context.options.timeoutMs / 1000.0) +
                    " of recognition of " + watch->model->source);
    }
    return pass(tool::counted(recognitions, "recognition callback") + " and " +
                tool::counted(modelEvents, "model callback") + " over " +
                tool::counted(starts, "start") + " of " + watch->model->source);
}

}  // namespace check
}  // namespace earshot
