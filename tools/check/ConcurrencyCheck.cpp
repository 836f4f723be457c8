// concurrency: the service does not serialise device calls, nor calls and callbacks.

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "tools/check/CheckBodies.h"

namespace earshot {
namespace check {

namespace {

constexpr int kWorkers = 3;
constexpr int kPollMs = 5;

using Clock = std::chrono::steady_clock;

// One worker's model, loaded and unloaded over and over, each time with a recognition.
void cycle(DeviceSession* session, const ModelBlock* model, ModelWatch* watch,
           Clock::time_point deadline) {
    while (Clock::now() < deadline) {
        if (session->load(*model, watch) != 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        session->start(watch);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        session->stop(watch);
        session->unload(watch);
    }
}

}  // namespace

Verdict checkConcurrency(const CheckContext& context) {
    std::optional<Verdict> refused;
    ModelWatch* self = openAndLoad(context, &refused, /*stopFromCallback=*/true);
    if (self == nullptr) return *refused;
    DeviceSession& session = *self->session;
    const ModelBlock* model = context.models.any();
    std::vector<ModelWatch*> watches;
    std::vector<const ModelBlock*> models;
    for (int i = 0; i < kWorkers; ++i) {
        const ModelBlock* own = model;
        if (i % 2 == 1 && context.models.generic) own = &*context.models.generic;
        watches.push_back(session.newWatch(own->isPhrase));
        models.push_back(own);
    }

    const auto deadline = Clock::now() + std::chrono::milliseconds(
                                             static_cast<int64_t>(context.options.seconds * 1000));
    std::vector<std::thread> workers;
    for (int i = 0; i < kWorkers; ++i) {
        workers.emplace_back(cycle, &session, models[i], watches[i], deadline);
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
    return pass();
}

}  // namespace check
}  // namespace earshot
