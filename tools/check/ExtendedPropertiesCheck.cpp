// properties.extended: the record get_properties_extended (device API 1.3) gives.

#include <cstring>

#include "tools/check/CheckBodies.h"

namespace earshot {
namespace check {

namespace {

// Larger than any extended record a device of a later version could mean.
constexpr uint32_t kMaxRecordBytes = 64 * 1024;

// Tests version, then size, then content, and returns at the first mismatch, because each test
// makes the next one meaningful: the size is compared with the 1.3 record only once the version
// says 1.3 or later, and the fields past the header are read only once the size covers them.
Verdict judge(const struct sound_trigger_properties_header& header) {
    const char* call = "get_properties_extended";
    if (header.version < SOUND_TRIGGER_DEVICE_API_VERSION_1_3) {
        return fail(call, "header.version 0x0103 or later",
                    "gave version " + versionText(header.version));
    }
    const size_t own = sizeof(struct sound_trigger_properties_extended_1_3);
    if (header.size < own || header.size > kMaxRecordBytes) {
        return fail(call,
                    "header.size from " + std::to_string(own) + " (the 1.3 record) to " +
                        std::to_string(kMaxRecordBytes),
                    "gave size " + std::to_string(header.size));
    }
    const auto& record =
        reinterpret_cast<const struct sound_trigger_properties_extended_1_3&>(header);
    // The search is bounded by the array, so a name that fills all 64 bytes without a NUL is
    // reported instead of being read past its end.
    if (std::memchr(record.supported_model_arch, '\0', sizeof record.supported_model_arch) ==
        nullptr) {
        return fail(call, "supported_model_arch terminated inside its 64 bytes",
                    "wrote 64 bytes without a NUL");
    }
    return pass();
}

}  // namespace

Verdict checkExtendedProperties(const CheckContext& context) {
    DeviceSession& session = DeviceSession::create(context.tracker, BlockLender::Mode::kHeap);
    if (auto skipped = openOrSkip(context, &session)) return *skipped;
    struct sound_trigger_hw_device* device = session.device();
    if (auto skipped = skipUnlessOffered(session, SOUND_TRIGGER_DEVICE_API_VERSION_1_3,
                                         "get_properties_extended",
                                         device->get_properties_extended != nullptr)) {
        return *skipped;
    }
    const struct sound_trigger_properties_header* header = nullptr;
    {
        // The scope ends with the device call, so judging the record is not tracked as part of it.
        CallScope scope(context.tracker, Call::kGetPropertiesExtended);
        header = device->get_properties_extended(device);
    }
    if (header == nullptr) return skip("get_properties_extended gave no record");
    // Judged before close, since the header points at memory the module handed out, which need not
    // outlive the device.
    Verdict verdict = judge(*header);
    session.close();
    return verdict;
}

}  // namespace check
}  // namespace earshot
