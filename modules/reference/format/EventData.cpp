/*
 * Packs the four event fields into fixed little-endian positions and unpacks them again, byte by
 * byte, so the host's byte order does not matter.
 */
#include "modules/reference/format/EventData.h"

namespace earshot {
namespace reference {

namespace {

void put(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t get(const uint8_t* p) {
    // Each byte is widened before its shift; otherwise it would become a signed int, which a byte
    // of 128 or more overflows when shifted by 24.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

std::array<uint8_t, kEventDataBytes> encodeEventData(const EventData& data) {
    std::array<uint8_t, kEventDataBytes> bytes{};
    put(&bytes[0], data.version);
    put(&bytes[4], data.startMs);
    put(&bytes[8], data.endMs);
    put(&bytes[12], data.confidence);
    return bytes;
}

bool decodeEventData(const uint8_t* bytes, size_t size, EventData* data) {
    if (bytes == nullptr || size != kEventDataBytes) return false;
    // Nothing is written to data until both checks pass.
    if (get(bytes) != kEventDataVersion) return false;
    data->version = get(bytes);
    data->startMs = get(bytes + 4);
    data->endMs = get(bytes + 8);
    data->confidence = get(bytes + 12);
    return true;
}

}  // namespace reference
}  // namespace earshot
