// properties: what get_properties leaves in the zeroed record it is lent.

#include <cstring>

#include "tools/check/CheckBodies.h"

namespace earshot {
namespace check {

namespace {

// Taking the array by reference keeps its size in the type, so sizeof is the whole field and the
// search stops at its last byte. strlen would run on past a field that has no NUL.
bool terminated(const char (&field)[SOUND_TRIGGER_MAX_STRING_LEN]) {
    return std::memchr(field, '\0', sizeof field) != nullptr;
}

bool allZero(const sound_trigger_uuid_t& uuid) {
    static const sound_trigger_uuid_t kZero = {};
    return std::memcmp(&uuid, &kZero, sizeof uuid) == 0;
}

// The verdict on a record the device filled.
Verdict judge(const struct sound_trigger_properties& p) {
    // The rules run in field order and the first one broken gives the verdict, so a record that
    // breaks several reports only one.
    const char* call = "get_properties";
    if (!terminated(p.implementor)) {
        return fail(call, "implementor terminated inside its 64 bytes",
                    "wrote 64 bytes without a NUL");
    }
    if (!terminated(p.description)) {
        return fail(call, "description terminated inside its 64 bytes",
                    "wrote 64 bytes without a NUL");
    }
    // The field is unsigned, so the only value below 1 is 0, which is why the message can name it.
    if (p.max_sound_models < 1) {
        return fail(call, "max_sound_models of 1 or more", "reported 0");
    }
    if (p.recognition_modes == 0) {
        return fail(call, "recognition_modes not 0", "reported no recognition mode");
    }
    if (allZero(p.uuid)) return fail(call, "a uuid not all zero", "left it all zero");
    return pass();
}

}  // namespace

Verdict checkProperties(const CheckContext& context) {
    DeviceSession& session = DeviceSession::create(context.tracker, BlockLender::Mode::kHeap);
    if (auto skipped = openOrSkip(context, &session)) return *skipped;
    struct sound_trigger_hw_device* device = session.device();
    // Tested before the call because calling through a null function pointer would crash the check
    // instead of skipping it.
    if (device->get_properties == nullptr) return skip("the device has no get_properties");

    BlockLender lender(BlockLender::Mode::kGuarded);
    auto* record = static_cast<struct sound_trigger_properties*>(lender.lendZeroed(
        sizeof(struct sound_trigger_properties), "properties record", "get_properties"));
    if (record == nullptr) return fail("could not map the guarded properties record");
    int status;
    {
        // The scope closes right after the device call, so the copying and judging below are not
        // counted as part of it.
        CallScope scope(context.tracker, Call::kGetProperties);
        status = device->get_properties(device, record);
    }
    // The record must not be read once it is given back, so its bytes are copied first and judge
    // works on the copy.
    struct sound_trigger_properties copy;
    std::memcpy(&copy, record, sizeof copy);
    lender.giveBack(record);
    // A nonzero status decides the verdict alone; the contents are judged only after a call that
    // returned 0.
    if (status != 0) {
        return fail("get_properties", "0 on a zeroed record",
                    "returned " + tool::describeDeviceStatus(status));
    }
    // The verdict is held, not returned, until the wait below is over, so a late touch of the
    // record still happens while this check runs.
    Verdict verdict = judge(copy);
    // A module that keeps the record's address and touches it later faults here.
    settle(kSettleMs);
    session.close();
    return verdict;
}

}  // namespace check
}  // namespace earshot
