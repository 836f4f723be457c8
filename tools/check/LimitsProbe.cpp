/*
 * Runs a small check body in a child process to ask the device for its phrase limits and brings
 * them back to the parent as text. The child puts the two numbers in the message of its pass, so 4
 * phrases and 2 users travel as "4 2", and the parent parses that and hands both to phraseLimits.
 * Any other outcome, or a message without two numbers, gives false.
 */
#include "tools/check/LimitsProbe.h"

#include <cstdio>
#include <cstring>

#include "tools/check/CheckBodies.h"
#include "tools/check/ChildRunner.h"

namespace earshot {
namespace check {

namespace {

// The child's side: the limits, as "PHRASES USERS" in a PASS's message.
Verdict readLimits(const CheckContext& context) {
    DeviceSession& session = DeviceSession::create(context.tracker, BlockLender::Mode::kHeap);
    if (auto skipped = openOrSkip(context, &session)) return *skipped;
    struct sound_trigger_hw_device* device = session.device();
    struct sound_trigger_properties properties;
    // Zeroed so that a field the module leaves unwritten reads as 0, not as stack garbage.
    std::memset(&properties, 0, sizeof properties);
    int status;
    {
        CallScope scope(context.tracker, Call::kGetProperties);
        status = device->get_properties(device, &properties);
    }
    session.close();
    if (status != 0) return fail("get_properties returned " + std::to_string(status));
    return pass(std::to_string(properties.max_key_phrases) + " " +
                std::to_string(properties.max_users));
}

const Check kProbe = {"limits", "", "", readLimits};

}  // namespace

bool probePhraseLimits(const CheckContext& context, PhraseLimits* limits, bool* interrupted) {
    Verdict verdict = runInChild(kProbe, context, interrupted);
    unsigned phrases = 0;
    unsigned users = 0;
    if (*interrupted || verdict.outcome != Outcome::kPass ||
        std::sscanf(verdict.message.c_str(), "%u %u", &phrases, &users) != 2) {
        return false;
    }
    *limits = phraseLimits(phrases, users);
    return true;
}

}  // namespace check
}  // namespace earshot
