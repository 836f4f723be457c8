// recognition.control: starting and stopping in every order a service may use.

#include <iterator>

#include "tools/check/CheckBodies.h"
#include "tools/support/Plural.h"

namespace earshot {
namespace check {

// Drives one loaded model through a fixed list of calls on a single session. The earliest broken
// rule becomes the verdict, but the remaining calls are still made.
Verdict checkRecognitionControl(const CheckContext& context) {
    std::optional<Verdict> verdict;
    // A null watch comes with the verdict to return. Otherwise the same variable later holds the
    // first failure.
    ModelWatch* watch = openAndLoad(context, &verdict);
    if (watch == nullptr) return *verdict;
    DeviceSession& session = *watch->session;

    struct Step {
        Call call;
        bool mustSucceed;
    };
    // Order matters, as each step builds on the state the last one left: the second start comes
    // while the first is running, and the final unload follows a start with no stop between. Where
    // mustSucceed is false, any status is accepted.
    const Step steps[] = {
        {Call::kStart, true}, {Call::kStop, true},
        {Call::kStart, true}, {Call::kSecondStart, false},
        {Call::kStop, false}, {Call::kStopWithoutStart, false},
        {Call::kStart, true}, {Call::kUnloadWhileRecognising, true},
    };
    for (const Step& step : steps) {
        int status = 0;
        switch (step.call) {
            case Call::kStart:
            case Call::kSecondStart:
                status = session.start(watch, step.call);
                break;
            case Call::kUnloadWhileRecognising:
                status = session.unload(watch, step.call);
                break;
            // Both kinds of stop make the same session call; only the label passed along differs.
            default:
                status = session.stop(watch, step.call);
                break;
        }
        if (step.mustSucceed && status != 0 && !verdict) {
            verdict =
                fail(callLabel(step.call), "0", "returned " + tool::describeDeviceStatus(status));
        }
    }
    // Waits before closing so that a callback arriving after the unload can still be recorded,
    // then read from violations.
    settle(kSettleMs);
    session.close();
    std::string late = session.violations({ViolationKind::kAfterUnloadReturned});
    if (!verdict && !late.empty()) verdict = fail(late);
    if (verdict) return *verdict;
    return pass("drove " + watch->model->source + " through " +
                tool::counted(std::size(steps), "call"));
}

}  // namespace check
}  // namespace earshot
