// start.extended: start_recognition_extended (device API 1.3) reads its record only within the
// size its header gives, and only during the call. The record is lent on guarded pages that end
// where the record does and become unreadable when the call returns.

#include <cstddef>
#include <cstring>
#include <vector>

#include "tools/check/CheckBodies.h"

namespace earshot {
namespace check {

namespace {

// The 1.3 record around the plain configuration block, asking for no audio capability, with
// the configuration's data (none) after the whole record.
std::vector<uint8_t> extendedConfigBlock() {
    const std::vector<uint8_t> plain = recognitionConfigBlock();
    struct sound_trigger_recognition_config_extended_1_3 record {};
    std::memcpy(&record.base, plain.data(), std::min(plain.size(), sizeof record.base));
    record.header.version = SOUND_TRIGGER_DEVICE_API_VERSION_1_3;
    record.header.size = sizeof record;
    record.base.data_offset = static_cast<uint32_t>(
        sizeof record - offsetof(struct sound_trigger_recognition_config_extended_1_3, base));
    record.base.data_size = 0;
    record.audio_capabilities = 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
    return std::vector<uint8_t>(bytes, bytes + sizeof record);
}

}  // namespace

Verdict checkExtendedStart(const CheckContext& context) {
    std::optional<Verdict> verdict;
    ModelWatch* watch = openOfferedAndLoad(
        context, SOUND_TRIGGER_DEVICE_API_VERSION_1_3, "start_recognition_extended",
        [](const struct sound_trigger_hw_device& d) {
            return d.start_recognition_extended != nullptr;
        },
        &verdict);
    if (watch == nullptr) return *verdict;
    DeviceSession& session = *watch->session;
    struct sound_trigger_hw_device* device = session.device();

    // Only this record is guarded: the model block is the other checks' concern.
    BlockLender lender(BlockLender::Mode::kGuarded);
    void* block = lender.lend(extendedConfigBlock(), "extended recognition configuration record",
                              "start_recognition_extended");
    if (block == nullptr) return fail("could not map the guarded extended configuration record");
    int status;
    {
        CallScope scope(context.tracker, Call::kStartExtended);
        status = device->start_recognition_extended(
            device, watch->handle.load(),
            static_cast<const struct sound_trigger_recognition_config_header*>(block),
            DeviceSession::onRecognitionEvent, watch);
    }
    lender.giveBack(block);
    if (status != 0) {
        verdict = fail("start_recognition_extended", "0 for a 1.3 record asking no capability",
                       "returned " + tool::describeDeviceStatus(status));
    }
    // A module that kept the record's address and reads it later faults meanwhile.
    settle(kSettleMs);
    session.stop(watch);
    session.unload(watch);
    session.close();
    return verdict ? *verdict : pass();
}

}  // namespace check
}  // namespace earshot
