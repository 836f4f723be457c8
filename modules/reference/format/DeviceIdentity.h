// DeviceIdentity: the uuid the reference device gives in its properties, by which a service
// client (earshot listen) tells the reference device from another module, and knows whether
// the reference device's inputs and variables mean anything to it.
#ifndef EARSHOT_MODULES_REFERENCE_FORMAT_DEVICE_IDENTITY_H
#define EARSHOT_MODULES_REFERENCE_FORMAT_DEVICE_IDENTITY_H

#include <cstdint>

namespace earshot {
namespace reference {

// The fields of a properties uuid, in their order.
struct DeviceUuid {
    uint32_t timeLow;
    uint16_t timeMid;
    uint16_t versionAndTimeHigh;
    uint16_t variantAndClockSeqHigh;
    uint8_t node[6];
};

constexpr DeviceUuid kReferenceDeviceUuid = {
    0x6a3f2c1e, 0x94b7, 0x4d21, 0xa8c5, {0x3e, 0x71, 0x0b, 0x92, 0xd4, 0x5f}};

}  // namespace reference
}  // namespace earshot

#endif  // EARSHOT_MODULES_REFERENCE_FORMAT_DEVICE_IDENTITY_H
