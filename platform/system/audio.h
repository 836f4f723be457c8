/*
 * Audio records of the legacy device layer that the sound trigger records embed.
 * Plain C, usable from C and C++.
 */
#ifndef EARSHOT_PLATFORM_SYSTEM_AUDIO_H
#define EARSHOT_PLATFORM_SYSTEM_AUDIO_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t audio_io_handle_t;
typedef uint32_t audio_devices_t;
typedef uint32_t audio_channel_mask_t;
typedef uint32_t audio_format_t;
typedef int32_t audio_stream_type_t;
typedef int32_t audio_usage_t;

/* The channel mask and sample format of the capture a recognition event describes. */
enum {
    AUDIO_CHANNEL_IN_MONO = 0x10u,
};
enum {
    AUDIO_FORMAT_PCM_16_BIT = 0x1u,
};

/* A UUID as the legacy layer lays it out. */
typedef struct audio_uuid_s {
    uint32_t timeLow;
    uint16_t timeMid;
    uint16_t timeHiAndVersion;
    uint16_t clockSeq;
    uint8_t node[6];
} audio_uuid_t;

/* Describes a compressed stream offloaded to the device. */
typedef struct {
    uint16_t version;
    uint16_t size;
    uint32_t sample_rate;
    audio_channel_mask_t channel_mask;
    audio_format_t format;
    audio_stream_type_t stream_type;
    uint32_t bit_rate;
    int64_t duration_us;
    bool has_video;
    bool is_streaming;
    uint32_t bit_width;
    uint32_t offload_buffer_size;
    audio_usage_t usage;
} audio_offload_info_t;

typedef struct audio_config {
    uint32_t sample_rate;
    audio_channel_mask_t channel_mask;
    audio_format_t format;
    audio_offload_info_t offload_info;
    size_t frame_count;
} audio_config_t;

#ifdef __cplusplus
}
#endif

#endif /* EARSHOT_PLATFORM_SYSTEM_AUDIO_H */
