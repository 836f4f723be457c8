/*
 * The legacy sound trigger records: what a legacy device takes as requests and hands back as
 * events. Plain C, usable from C and C++. Request records are followed in memory by their
 * opaque data, data_offset bytes after the record's start.
 */
#ifndef EARSHOT_PLATFORM_SYSTEM_SOUND_TRIGGER_H
#define EARSHOT_PLATFORM_SYSTEM_SOUND_TRIGGER_H

#include <stdbool.h>
#include <stdint.h>

#include <system/audio.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SOUND_TRIGGER_MAX_STRING_LEN 64 /* text fields, NUL included */
#define SOUND_TRIGGER_MAX_LOCALE_LEN 6  /* locale field, NUL included */
#define SOUND_TRIGGER_MAX_USERS 10      /* users per phrase, levels per extra */
#define SOUND_TRIGGER_MAX_PHRASES 10    /* phrases per model, extras per config or event */

typedef enum {
    SOUND_MODEL_TYPE_UNKNOWN = -1,
    SOUND_MODEL_TYPE_KEYPHRASE = 0,
    SOUND_MODEL_TYPE_GENERIC = 1,
} sound_trigger_sound_model_type_t;

#define RECOGNITION_MODE_VOICE_TRIGGER 0x1
#define RECOGNITION_MODE_USER_IDENTIFICATION 0x2
#define RECOGNITION_MODE_USER_AUTHENTICATION 0x4
#define RECOGNITION_MODE_GENERIC_TRIGGER 0x8

#define RECOGNITION_STATUS_SUCCESS 0
#define RECOGNITION_STATUS_ABORT 1
#define RECOGNITION_STATUS_FAILURE 2
/* Device API 1.2 and later: the answer to get_model_state, a recognition event of the model. */
#define RECOGNITION_STATUS_GET_STATE_RESPONSE 3

#define SOUND_MODEL_STATUS_UPDATED 0

typedef int32_t sound_model_handle_t;
typedef audio_uuid_t sound_trigger_uuid_t;

struct sound_trigger_properties {
    char implementor[SOUND_TRIGGER_MAX_STRING_LEN];
    char description[SOUND_TRIGGER_MAX_STRING_LEN];
    uint32_t version;
    sound_trigger_uuid_t uuid;
    uint32_t max_sound_models;
    uint32_t max_key_phrases;
    uint32_t max_users;
    uint32_t recognition_modes;
    bool capture_transition;
    uint32_t max_buffer_ms;
    bool concurrent_capture;
    bool trigger_in_event;
    uint32_t power_consumption_mw;
};

struct sound_trigger_sound_model {
    sound_trigger_sound_model_type_t type;
    sound_trigger_uuid_t uuid;
    sound_trigger_uuid_t vendor_uuid;
    uint32_t data_size;
    uint32_t data_offset;
};

struct sound_trigger_phrase {
    uint32_t id;
    uint32_t recognition_mode;
    uint32_t num_users;
    uint32_t users[SOUND_TRIGGER_MAX_USERS];
    char locale[SOUND_TRIGGER_MAX_LOCALE_LEN];
    char text[SOUND_TRIGGER_MAX_STRING_LEN];
};

struct sound_trigger_phrase_sound_model {
    struct sound_trigger_sound_model common;
    uint32_t num_phrases;
    struct sound_trigger_phrase phrases[SOUND_TRIGGER_MAX_PHRASES];
};

struct sound_trigger_confidence_level {
    uint32_t user_id;
    uint32_t level; /* percent, 0 to 100 */
};

struct sound_trigger_phrase_recognition_extra {
    uint32_t id;
    uint32_t recognition_modes;
    uint32_t confidence_level;
    uint32_t num_levels;
    struct sound_trigger_confidence_level levels[SOUND_TRIGGER_MAX_USERS];
};

struct sound_trigger_recognition_config {
    audio_io_handle_t capture_handle;
    audio_devices_t capture_device;
    bool capture_requested;
    uint32_t num_phrases;
    struct sound_trigger_phrase_recognition_extra phrases[SOUND_TRIGGER_MAX_PHRASES];
    uint32_t data_size;
    uint32_t data_offset;
};

struct sound_trigger_recognition_event {
    int32_t status;
    sound_trigger_sound_model_type_t type;
    sound_model_handle_t model;
    bool capture_available;
    int32_t capture_session;
    int32_t capture_delay_ms;
    int32_t capture_preamble_ms;
    bool trigger_in_data;
    audio_config_t audio_config;
    uint32_t data_size;
    uint32_t data_offset;
};

/* A recognition event of a key-phrase model: type is SOUND_MODEL_TYPE_KEYPHRASE. */
struct sound_trigger_phrase_recognition_event {
    struct sound_trigger_recognition_event common;
    uint32_t num_phrases;
    struct sound_trigger_phrase_recognition_extra phrase_extras[SOUND_TRIGGER_MAX_PHRASES];
};

/* A recognition event of a generic model: type is SOUND_MODEL_TYPE_GENERIC. */
struct sound_trigger_generic_recognition_event {
    struct sound_trigger_recognition_event common;
};

struct sound_trigger_model_event {
    int32_t status;
    sound_model_handle_t model;
    uint32_t data_offset;
    uint32_t data_size;
};

/*
 * Device API 1.3 additions.
 *
 * An extended record starts with a header naming the device API version whose record follows
 * (a SOUND_TRIGGER_DEVICE_API_VERSION_* value) and the size in bytes of the whole record,
 * header included. A reader reads only what both promise: a record of a later version may be
 * longer, one that says it is shorter than the reader's version is read as the older record.
 */

/* Audio processing a device can apply to the audio it recognises in. A bit set. */
#define SOUND_TRIGGER_AUDIO_CAPABILITY_ECHO_CANCELLATION 0x1
#define SOUND_TRIGGER_AUDIO_CAPABILITY_NOISE_SUPPRESSION 0x2

struct sound_trigger_properties_header {
    uint32_t version;
    uint32_t size;
};

struct sound_trigger_properties_extended_1_3 {
    struct sound_trigger_properties_header header;
    struct sound_trigger_properties base;
    char supported_model_arch[SOUND_TRIGGER_MAX_STRING_LEN]; /* NUL included */
    uint32_t audio_capabilities;                             /* SOUND_TRIGGER_AUDIO_CAPABILITY_* */
};

struct sound_trigger_recognition_config_header {
    uint32_t version;
    uint32_t size;
};

/*
 * The opaque data of the recognition follows the whole record; base.data_offset counts from
 * the start of base, as it does for a plain record, so the device finds the data at
 * (const char*)&config->base + config->base.data_offset.
 */
struct sound_trigger_recognition_config_extended_1_3 {
    struct sound_trigger_recognition_config_header header;
    struct sound_trigger_recognition_config base;
    uint32_t audio_capabilities; /* SOUND_TRIGGER_AUDIO_CAPABILITY_* to turn on */
};

/* A parameter of a loaded model. */
typedef enum {
    MODEL_PARAMETER_INVALID = -1,
    /* Moves every phrase's detection level: positive lowers it, negative raises it. */
    MODEL_PARAMETER_THRESHOLD_FACTOR = 0,
} sound_trigger_model_parameter_t;

/* The values a parameter takes, start to end inclusive. */
typedef struct {
    int32_t start;
    int32_t end;
} sound_trigger_model_parameter_range_t;

#ifdef __cplusplus
}
#endif

#endif /* EARSHOT_PLATFORM_SYSTEM_SOUND_TRIGGER_H */
