/*
 * The data bytes of the reference device's recognition events: where in the input the match
 * lay and how sure it was. A service client receives them as the `data` of a recognition or
 * phrase recognition event (`data_offset`/`data_size` of the legacy event) and reads them with
 * earshot_reference_read_event_data. C and C++; nothing to link.
 *
 * Unsigned 32-bit little-endian values. Version 1, 16 bytes:
 *
 *   offset  field
 *   0       version: 1
 *   4       start of the match, milliseconds from the input's first sample
 *   8       end of the match, milliseconds from the input's first sample
 *   12      confidence of the match, 0 to 100
 *
 * An ABORT event (the input ended) carries no data. A later version keeps the version field
 * at offset 0 and may be longer; a reader takes the versions it knows and skips the others.
 */
#ifndef EARSHOT_REFERENCE_EVENT_DATA_H
#define EARSHOT_REFERENCE_EVENT_DATA_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define EARSHOT_REFERENCE_EVENT_DATA_VERSION_1 1u
/* The version the reference device writes. */
#define EARSHOT_REFERENCE_EVENT_DATA_VERSION EARSHOT_REFERENCE_EVENT_DATA_VERSION_1

#define EARSHOT_REFERENCE_EVENT_VERSION_OFFSET 0
#define EARSHOT_REFERENCE_EVENT_START_MS_OFFSET 4
#define EARSHOT_REFERENCE_EVENT_END_MS_OFFSET 8
#define EARSHOT_REFERENCE_EVENT_CONFIDENCE_OFFSET 12
#define EARSHOT_REFERENCE_EVENT_DATA_V1_BYTES 16

struct earshot_reference_event_data {
    uint32_t version;
    uint32_t start_ms;
    uint32_t end_ms;
    uint32_t confidence;
};

/* The unsigned 32-bit little-endian value at p. */
static inline uint32_t earshot_reference_event_u32(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

/*
 * Reads an event's size data bytes at data (null only when size is 0) into *out. Returns 1
 * when they are event data of a version this header knows, 0 otherwise (an ABORT's empty data,
 * another device's bytes), leaving *out untouched then.
 */
static inline int earshot_reference_read_event_data(const uint8_t* data, size_t size,
                                                    struct earshot_reference_event_data* out) {
    if (data == NULL || size < EARSHOT_REFERENCE_EVENT_DATA_V1_BYTES) return 0;
    const uint32_t version =
        earshot_reference_event_u32(data + EARSHOT_REFERENCE_EVENT_VERSION_OFFSET);
    if (version != EARSHOT_REFERENCE_EVENT_DATA_VERSION_1 ||
        size != EARSHOT_REFERENCE_EVENT_DATA_V1_BYTES) {
        return 0;
    }
    out->version = version;
    out->start_ms = earshot_reference_event_u32(data + EARSHOT_REFERENCE_EVENT_START_MS_OFFSET);
    out->end_ms = earshot_reference_event_u32(data + EARSHOT_REFERENCE_EVENT_END_MS_OFFSET);
    out->confidence = earshot_reference_event_u32(data + EARSHOT_REFERENCE_EVENT_CONFIDENCE_OFFSET);
    return 1;
}

#ifdef __cplusplus
}
#endif

#endif /* EARSHOT_REFERENCE_EVENT_DATA_H */
