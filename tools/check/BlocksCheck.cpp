// blocks.lent: the model and configuration blocks are lent for the call only. Every block lies
// on guarded pages that become unreadable when its call returns; a later touch ends the child
// from the guard handler with a FAIL naming the block and the call.

#include "tools/check/CheckBodies.h"

namespace earshot {
namespace check {

Verdict checkBlocksLent(const CheckContext& context) {
    if (context.models.any() == nullptr) return skip("no model to load");
    DeviceSession& session = DeviceSession::create(context.tracker, BlockLender::Mode::kGuarded);
    if (auto skipped = openOrSkip(&session)) return *skipped;
    std::optional<Verdict> refused;
    int loaded = 0;
    for (const std::optional<ModelBlock>* model :
         {&context.models.phrase, &context.models.generic}) {
        if (!*model) continue;
        ModelWatch* watch = loadOrSkip(&session, **model, &refused);
        if (watch == nullptr) continue;
        ++loaded;
        // The calls after the load are where a module that kept the block reads it.
        session.start(watch);
        session.stop(watch);
        session.start(watch);
        settle(kSettleMs);
        session.stop(watch);
        session.unload(watch);
    }
    if (loaded == 0) return *refused;
    settle(kSettleMs);
    session.close();
    settle(kSettleMs);
    return pass();
}

}  // namespace check
}  // namespace earshot
