/*
 * Asks the service for its properties and compares their uuid, field by field, with the reference
 * device's.
 */
#include "tools/support/ReferenceIdentity.h"

#include <algorithm>
#include <iterator>

#include "modules/reference/format/DeviceIdentity.h"

namespace earshot {
namespace tool {

using ::android::hardware::soundtrigger::V2_0::ISoundTriggerHw;

bool isReferenceDevice(ISoundTriggerHw& service) {
    // Stays false if the callback is not run. The callback writes to this local by reference, so
    // it has to run before getProperties returns.
    bool found = false;
    service.getProperties([&](int32_t status, const ISoundTriggerHw::Properties& properties) {
        const auto& u = properties.uuid;
        const auto& r = reference::kDeviceUuid;
        // The status comes first, so the uuid counts only when the properties were really read.
        found = status == 0 && u.timeLow == r.timeLow && u.timeMid == r.timeMid &&
                u.versionAndTimeHigh == r.timeHiAndVersion &&
                u.variantAndClockSeqHigh == r.clockSeq &&
                std::equal(std::begin(r.node), std::end(r.node), u.node.data());
    });
    return found;
}

}  // namespace tool
}  // namespace earshot
