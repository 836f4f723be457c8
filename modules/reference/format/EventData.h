// EventData: the data bytes of the reference device's recognition events, telling where in the
// input the match lay. Readers (the earshot tool, tests) decode it with decodeEventData.
//
// Four unsigned 32-bit little-endian values, 16 bytes:
//
//   offset  field
//   0       version, kEventDataVersion
//   4       start of the match, milliseconds from the start of the input
//   8       end of the match, milliseconds from the start of the input
//   12      confidence of the match, 0 to 100
//
// An ABORT event (the input ended) carries no data.
#ifndef EARSHOT_MODULES_REFERENCE_FORMAT_EVENT_DATA_H
#define EARSHOT_MODULES_REFERENCE_FORMAT_EVENT_DATA_H

#include <array>
#include <cstddef>
#include <cstdint>

namespace earshot {
namespace reference {

constexpr uint32_t kEventDataVersion = 1;
constexpr size_t kEventDataBytes = 16;

struct EventData {
    uint32_t version = kEventDataVersion;
    uint32_t startMs = 0;
    uint32_t endMs = 0;
    uint32_t confidence = 0;
};

std::array<uint8_t, kEventDataBytes> encodeEventData(const EventData& data);

// False when size is not kEventDataBytes or the version is not kEventDataVersion.
bool decodeEventData(const uint8_t* bytes, size_t size, EventData* data);

}  // namespace reference
}  // namespace earshot

#endif  // EARSHOT_MODULES_REFERENCE_FORMAT_EVENT_DATA_H
