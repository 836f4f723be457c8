// load.generic and load.keyphrase: loading, handles, unloading, and handles the device never
// gave.

#include "tools/check/CheckBodies.h"

namespace earshot {
namespace check {

namespace {

// A handle that is neither of the two the device gave.
sound_model_handle_t unknownHandle(sound_model_handle_t a, sound_model_handle_t b) {
    // Any start value serves as long as the result differs from both. The loop tests both after
    // each step, so if the device gave 0x7ead and 0x7eae the result is 0x7eaf.
    sound_model_handle_t handle = 0x7ead;
    while (handle == a || handle == b) ++handle;
    return handle;
}

// Each call with a handle the device never gave must answer a negative error number.
Verdict checkUnknownHandle(DeviceSession* session, sound_model_handle_t handle) {
    struct Probe {
        const char* call;
        int status;
    };
    // The initializers run in order, so all three calls are made before the first status is
    // judged, and a wrong answer from unload does not keep start and stop from being tried.
    const Probe probes[] = {
        {"unload_sound_model", session->unloadHandle(handle)},
        {"start_recognition", session->startHandle(handle)},
        {"stop_recognition", session->stopHandle(handle)},
    };
    for (const Probe& probe : probes) {
        // 0 counts as wrong too, since it would claim success on a model that does not exist.
        if (probe.status >= 0) {
            return fail(probe.call,
                        "a negative error number for handle " + std::to_string(handle) +
                            ", which the device never gave",
                        "returned " + tool::describeDeviceStatus(probe.status));
        }
    }
    return pass();
}

Verdict checkLoad(const CheckContext& context, const std::optional<ModelBlock>& model,
                  const char* kind) {
    if (!model) return skip(std::string("no ") + kind + " model to load");
    DeviceSession& session = DeviceSession::create(context.tracker, BlockLender::Mode::kHeap);
    if (auto skipped = openOrSkip(context, &session)) return *skipped;
    std::optional<Verdict> verdict;
    ModelWatch* first = loadOrSkip(&session, *model, &verdict);
    if (first == nullptr) return *verdict;
    // A second watch over the same block, because a watch stores a single handle and the two are
    // compared below.
    ModelWatch* second = session.newWatch(&*model);
    int status = session.load(second);
    if (status != 0) {
        verdict = fail("load_sound_model", "0 for a second load of " + model->source,
                       "returned " + tool::describeDeviceStatus(status));
    } else if (first->handle.load() == second->handle.load()) {
        verdict = fail("load_sound_model", "two loads to get different handles",
                       "gave handle " + std::to_string(first->handle.load()) + " twice");
    }
    for (ModelWatch* watch : {first, second}) {
        // Leaves out a watch whose load was refused, which has nothing to unload. If both loads
        // gave the same handle, both watches are still unloaded, and the test of verdict below
        // keeps the first failure.
        if (watch->phase.load() != Phase::kLoaded) continue;
        status = session.unload(watch);
        if (status != 0 && !verdict) {
            verdict = fail("unload_sound_model", "0 for a loaded model",
                           "returned " + tool::describeDeviceStatus(status));
        }
    }
    // Reached without a verdict only when both loads and both unloads succeeded, so a failure
    // found here is about the unknown handle alone.
    if (!verdict) {
        verdict = checkUnknownHandle(&session,
                                     unknownHandle(first->handle.load(), second->handle.load()));
    }
    // Only a pass is turned into the warning, so a failure found earlier keeps its place.
    if (verdict->outcome == Outcome::kPass && first->handle.load() == 0) {
        verdict = warn(
            "load_sound_model returned 0 but stored handle 0, which a service may "
            "take for no model");
    }
    session.close();
    return *verdict;
}

}  // namespace

Verdict checkLoadGeneric(const CheckContext& context) {
    return checkLoad(context, context.models.generic, "generic");
}

Verdict checkLoadKeyphrase(const CheckContext& context) {
    return checkLoad(context, context.models.phrase, "key-phrase");
}

}  // namespace check
}  // namespace earshot
