// UUIDs between the legacy layout and the versioned record. The two name the same fields
// differently; every value is copied unchanged, the node bytes in order.
#include <SoundTriggerHalImpl.h>

#include <cstring>

namespace android {
namespace hardware {
namespace soundtrigger {
namespace V2_0 {
namespace implementation {

static_assert(sizeof(audio_uuid_t::node) == decltype(Uuid::node)::size(),
              "both UUIDs have 6 node bytes");

void SoundTriggerHalImpl::convertUuidFromHal(Uuid* uuid, const audio_uuid_t* halUuid) {
    uuid->timeLow = halUuid->timeLow;
    uuid->timeMid = halUuid->timeMid;
    uuid->versionAndTimeHigh = halUuid->timeHiAndVersion;
    uuid->variantAndClockSeqHigh = halUuid->clockSeq;
    memcpy(uuid->node.data(), halUuid->node, sizeof(halUuid->node));
}

void SoundTriggerHalImpl::convertUuidToHal(audio_uuid_t* halUuid, const Uuid* uuid) {
    halUuid->timeLow = uuid->timeLow;
    halUuid->timeMid = uuid->timeMid;
    halUuid->timeHiAndVersion = uuid->versionAndTimeHigh;
    halUuid->clockSeq = uuid->variantAndClockSeqHigh;
    memcpy(halUuid->node, uuid->node.data(), sizeof(halUuid->node));
}

}  // namespace implementation
}  // namespace V2_0
}  // namespace soundtrigger
}  // namespace hardware
}  // namespace android
