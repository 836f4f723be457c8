// concurrency: the service does not serialise device calls, nor calls and callbacks.

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "tools/check/CheckBodies.h"
#include "tools/support/Plural.h"

namespace earshot {
namespace check {

namespace {

constexpr int kWorkers = 3;

using Clock = std::chrono::steady_clock;

// One worker's model, loaded and unloaded over and over, each time with a recognition. Counts
// the cycles in *cycles.
void cycle(DeviceSession* session, ModelWatch* watch, Clock::time_point deadline,
           std::atomic<int>* cycles) {
    while (Clock::now() < deadline) {
        if (session->load(watch) != 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        session->start(watch);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        session->stop(watch);
        session->unload(watch);
        cycles->fetch_add(1);
    }
}

// The other kind's model when the module takes it too, so that both kinds run at once; else
// the self-stopping model's.
const ModelBlock* otherKind(DeviceSession* session, const CheckModels& models,
                            const ModelBlock* own) {
    const std::optional<ModelBlock>& other = own->isPhrase ? models.generic : models.phrase;
    if (!other) return own;
    ModelWatch* probe = session->newWatch(&*other);
    if (session->load(probe) != 0) return own;
    session->unload(probe);
    return &*other;
}

}  // namespace

Verdict checkConcurrency(const CheckContext& context) {
    std::optional<Verdict> refused;
    ModelWatch* self = openAndLoad(context, &refused, /*stopFromCallback=*/true);
    if (self == nullptr) return *refused;
    DeviceSession& session = *self->session;
    const ModelBlock* other = otherKind(&session, context.models, self->model);
    std::vector<ModelWatch*> watches;
    for (int i = 0; i < kWorkers; ++i) {
        watches.push_back(session.newWatch(i % 2 == 1 ? other : self->model));
    }

    const auto deadline = Clock::now() + std::chrono::milliseconds(
                                             static_cast<int64_t>(context.options.seconds * 1000));
    std::atomic<int> cycles{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < kWorkers; ++i) {
        workers.emplace_back(cycle, &session, watches[i], deadline, &cycles);
    }
    // The self-stopping model's recognition ends in its own callback: start it again each time.
    int seen = -1;
    while (Clock::now() < deadline) {
        int now = self->callbacksReturned.load();
        if (now != seen) {
            seen = now;
            session.start(self);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
    for (std::thread& worker : workers) worker.join();
    session.stop(self);
    session.unload(self);
    session.close();
    if (self->callbacksEntered.load() != self->callbacksReturned.load()) {
        return fail(callLabel(Call::kStopFromCallback), "to return",
                    "did not return within the check");
    }
    std::string models = self->model->source;
    if (other != self->model) models += " and " + other->source;
    return pass(tool::counted(cycles.load(), "load, start, stop and unload cycle") + " on " +
                std::to_string(kWorkers) + " threads, " +
                "stop_recognition called from its own callback " +
                tool::counted(self->callbacksReturned.load(), "time") + " (" + models + ")");
}

}  // namespace check
}  // namespace earshot
