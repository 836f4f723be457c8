// blocks.lent: the model and configuration blocks are lent for the call only. Every block lies
// on guarded pages that become unreadable when its call returns; a later touch ends the child
// from the guard handler with a FAIL naming the block and the call.

#include <string>
#include <vector>

#include "tools/check/CheckBodies.h"
#include "tools/support/Plural.h"

namespace earshot {
namespace check {

namespace {

constexpr size_t kStartsPerModel = 2;

}  // namespace

Verdict checkBlocksLent(const CheckContext& context) {
    if (context.models.any() == nullptr) return skip("no model to load");
    DeviceSession& session = DeviceSession::create(context.tracker, BlockLender::Mode::kGuarded);
    if (auto skipped = openOrSkip(context, &session)) return *skipped;
    std::string refused;
    std::vector<std::string> lent;
    for (const std::optional<ModelBlock>* model :
         {&context.models.phrase, &context.models.generic}) {
        if (!*model) continue;
        ModelWatch* watch = session.newWatch(&**model);
        const int status = session.load(watch);
        if (status != 0) {
            if (!refused.empty()) refused += " and ";
            refused += refusal(**model, status);
            continue;
        }
        lent.push_back((*model)->source);
        // The calls after the load are where a module that kept the block reads it.
        static_assert(kStartsPerModel == 2, "two starts a model");
        session.start(watch);
        session.stop(watch);
        session.start(watch);
        settle(kSettleMs);
        session.stop(watch);
        session.unload(watch);
    }
    if (lent.empty()) {
        session.close();
        return refusedEvery(refused);
    }
    settle(kSettleMs);
    session.close();
    settle(kSettleMs);
    std::string models = lent[0];
    if (lent.size() > 1) models += " and " + lent[1];
    return pass("lent the blocks of " + tool::counted(lent.size(), "load") + " and " +
                tool::counted(lent.size() * kStartsPerModel, "start") + " (" + models + ")");
}

}  // namespace check
}  // namespace earshot
