/*
 * The reference device's model file, as `earshot enroll` writes it and the device's
 * load_sound_model reads it from a sound model's data. A service client gives the file's bytes
 * unchanged as the model's data; for a key-phrase model it must also repeat, in the key-phrase
 * record, the phrases given at enrolment: one phrase per template, in the file's order, each
 * with the template's phrase id (the recognition modes, users, locale and text may be taken
 * from the template too). The device refuses a model whose phrases do not match its templates
 * so (load_sound_model answers -22), and names those ids in its recognition events' phrase
 * extras. earshot_reference_read_model_header and earshot_reference_read_template read what a
 * client needs for that, every length checked against the bytes it has. C and C++; nothing to
 * link. The features themselves are the device's business: this header only steps over them.
 *
 * Unsigned 32-bit little-endian integers; features are IEEE 754 single precision floats,
 * little-endian.
 *
 * The header, 20 bytes, the same in every version:
 *
 *   offset  size  field
 *   0       4     magic, the bytes "ESHM"
 *   4       4     format version: 1, 2 or 3
 *   8       4     feature values per frame: 12 in every version
 *   12      4     kind: 0 key phrase, 1 generic (the sound model types' numbers)
 *   16      4     template count, 1 to 10; exactly 1 in a generic model
 *
 * Then the templates, one after another, each one phrase of a key-phrase model (or the one
 * sound of a generic model). Nothing follows the last. A template starts with 128 bytes that
 * every version shares:
 *
 *   0       4     phrase id (0 in a generic model)
 *   4       4     recognition modes (RECOGNITION_MODE_* bits of <system/sound_trigger.h>)
 *   8       4     default confidence level, 0 to 100: what triggers when a recognition
 *                 configuration names no level for this phrase
 *   12      4     user count, 0 to 10
 *   16      40    user ids, 10 slots; the unused ones 0
 *   56      8     locale, NUL-terminated and NUL-padded
 *   64      64    text, NUL-terminated and NUL-padded
 *
 * and goes on by version:
 *
 *   version 1 (models enrolled before normalised features existed): one example
 *     128   4       frame count, 1 to 500
 *     132   4*f*d   f frames of d (the header's feature values) floats, frame after frame
 *
 *   version 2 (models enrolled before pronunciations were kept): one or more examples, each a
 *   recording of the phrase
 *     128   4       example count, 1 to 16
 *     132           the examples, one after another, each:
 *       0   4         frame count, 1 to 500
 *       4   4*f*d     f frames of d floats, frame after frame
 *
 *   version 3 (what `earshot enroll` writes now): the examples as in version 2, but 0 to 16 of
 *   them, then the phrase's words, by which the device's speech model hears it:
 *     128   4       example count, 0 to 16
 *     132           the examples, as in version 2
 *     then  4       word count, 0 to 16; at least 1 when the example count is 0
 *           160*w   the words, one after another, each:
 *       0   32        the word, NUL-terminated and NUL-padded (lower-case letters, digits,
 *                     apostrophes, hyphens)
 *       32  128       its pronunciation, NUL-terminated and NUL-padded: the speech model's
 *                     phones (upper-case letters) separated by single spaces
 *   A version 3 phrase enrolled from its text alone has no examples; one enrolled from
 *   recordings of words the dictionary lacks has no words.
 *
 * A frame is 10 ms of the recording, so an example of f frames lasts f * 10 ms.
 *
 * A new version adds its own EARSHOT_REFERENCE_MODEL_VERSION_N, its section above, and its case
 * in earshot_reference_model_feature_values and in earshot_reference_template_tail; a reader
 * refuses versions it does not know.
 */
#ifndef EARSHOT_REFERENCE_MODEL_FORMAT_H
#define EARSHOT_REFERENCE_MODEL_FORMAT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define EARSHOT_REFERENCE_MODEL_MAGIC "ESHM"
#define EARSHOT_REFERENCE_MODEL_VERSION_1 1u
#define EARSHOT_REFERENCE_MODEL_VERSION_2 2u
#define EARSHOT_REFERENCE_MODEL_VERSION_3 3u
/* The version `earshot enroll` writes. */
#define EARSHOT_REFERENCE_MODEL_VERSION EARSHOT_REFERENCE_MODEL_VERSION_3

#define EARSHOT_REFERENCE_MODEL_KIND_KEYPHRASE 0u
#define EARSHOT_REFERENCE_MODEL_KIND_GENERIC 1u

#define EARSHOT_REFERENCE_MODEL_HEADER_BYTES 20
#define EARSHOT_REFERENCE_MODEL_VERSION_OFFSET 4
#define EARSHOT_REFERENCE_MODEL_FEATURE_VALUES_OFFSET 8
#define EARSHOT_REFERENCE_MODEL_KIND_OFFSET 12
#define EARSHOT_REFERENCE_MODEL_TEMPLATE_COUNT_OFFSET 16

/* Offsets within a template. */
#define EARSHOT_REFERENCE_TEMPLATE_PHRASE_ID_OFFSET 0
#define EARSHOT_REFERENCE_TEMPLATE_MODES_OFFSET 4
#define EARSHOT_REFERENCE_TEMPLATE_DEFAULT_LEVEL_OFFSET 8
#define EARSHOT_REFERENCE_TEMPLATE_USER_COUNT_OFFSET 12
#define EARSHOT_REFERENCE_TEMPLATE_USERS_OFFSET 16
#define EARSHOT_REFERENCE_TEMPLATE_LOCALE_OFFSET 56
#define EARSHOT_REFERENCE_TEMPLATE_TEXT_OFFSET 64
#define EARSHOT_REFERENCE_TEMPLATE_SHARED_BYTES 128
/* Version 1: the frame count of its one example; version 2: the example count. */
#define EARSHOT_REFERENCE_TEMPLATE_COUNT_OFFSET 128

#define EARSHOT_REFERENCE_MODEL_FEATURE_VALUES 12u
#define EARSHOT_REFERENCE_MODEL_MAX_TEMPLATES 10u
#define EARSHOT_REFERENCE_MODEL_MAX_USERS 10u
#define EARSHOT_REFERENCE_MODEL_LOCALE_BYTES 8
#define EARSHOT_REFERENCE_MODEL_TEXT_BYTES 64
#define EARSHOT_REFERENCE_MODEL_MAX_LEVEL 100u
#define EARSHOT_REFERENCE_MODEL_MAX_EXAMPLES 16u
#define EARSHOT_REFERENCE_MODEL_MAX_FRAMES 500u
#define EARSHOT_REFERENCE_MODEL_FRAME_MS 10u
#define EARSHOT_REFERENCE_MODEL_MAX_WORDS 16u
#define EARSHOT_REFERENCE_MODEL_WORD_BYTES 32
#define EARSHOT_REFERENCE_MODEL_PHONES_BYTES 128

struct earshot_reference_model_header {
    uint32_t version;
    uint32_t feature_values; /* floats per frame */
    uint32_t kind;           /* EARSHOT_REFERENCE_MODEL_KIND_* */
    uint32_t template_count;
};

/* One template, without its features. */
struct earshot_reference_template {
    uint32_t phrase_id;
    uint32_t recognition_modes;
    uint32_t default_level;
    uint32_t user_count;
    uint32_t users[EARSHOT_REFERENCE_MODEL_MAX_USERS];
    char locale[EARSHOT_REFERENCE_MODEL_LOCALE_BYTES];
    char text[EARSHOT_REFERENCE_MODEL_TEXT_BYTES];
    uint32_t example_count;
    /* Frame count of each example; the first example_count are set. */
    uint32_t example_frames[EARSHOT_REFERENCE_MODEL_MAX_EXAMPLES];
    /* Version 3: the phrase's words and their pronunciations; the first word_count are set. */
    uint32_t word_count;
    char words[EARSHOT_REFERENCE_MODEL_MAX_WORDS][EARSHOT_REFERENCE_MODEL_WORD_BYTES];
    char pronunciations[EARSHOT_REFERENCE_MODEL_MAX_WORDS][EARSHOT_REFERENCE_MODEL_PHONES_BYTES];
    /* The template's size in the file: the next one starts this many bytes after it. */
    size_t bytes;
};

/* The unsigned 32-bit little-endian value at p. */
static inline uint32_t earshot_reference_model_u32(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

/* The feature values per frame of a model of version; 0 for a version this header does not know. */
static inline uint32_t earshot_reference_model_feature_values(uint32_t version) {
    switch (version) {
        case EARSHOT_REFERENCE_MODEL_VERSION_1:
        case EARSHOT_REFERENCE_MODEL_VERSION_2:
        case EARSHOT_REFERENCE_MODEL_VERSION_3:
            return EARSHOT_REFERENCE_MODEL_FEATURE_VALUES;
        default:
            return 0;
    }
}

/*
 * Reads the header of the size model bytes at data. Returns NULL when they start as a model of
 * a version this header knows, else what is wrong ("truncated header", "not a reference
 * model", "unsupported model version", ...), a static text.
 */
static inline const char* earshot_reference_read_model_header(
    const uint8_t* data, size_t size, struct earshot_reference_model_header* out) {
    if (data == NULL || size < EARSHOT_REFERENCE_MODEL_HEADER_BYTES) return "truncated header";
    for (int i = 0; i < 4; ++i) {
        if (data[i] != (uint8_t)EARSHOT_REFERENCE_MODEL_MAGIC[i]) return "not a reference model";
    }
    out->version = earshot_reference_model_u32(data + EARSHOT_REFERENCE_MODEL_VERSION_OFFSET);
    out->feature_values =
        earshot_reference_model_u32(data + EARSHOT_REFERENCE_MODEL_FEATURE_VALUES_OFFSET);
    out->kind = earshot_reference_model_u32(data + EARSHOT_REFERENCE_MODEL_KIND_OFFSET);
    out->template_count =
        earshot_reference_model_u32(data + EARSHOT_REFERENCE_MODEL_TEMPLATE_COUNT_OFFSET);
    const uint32_t feature_values = earshot_reference_model_feature_values(out->version);
    if (feature_values == 0) return "unsupported model version";
    if (out->feature_values != feature_values) {
        return "feature values per frame do not match the version";
    }
    if (out->kind != EARSHOT_REFERENCE_MODEL_KIND_KEYPHRASE &&
        out->kind != EARSHOT_REFERENCE_MODEL_KIND_GENERIC) {
        return "unknown model kind";
    }
    if (out->template_count == 0 || out->template_count > EARSHOT_REFERENCE_MODEL_MAX_TEMPLATES) {
        return "template count out of range";
    }
    if (out->kind == EARSHOT_REFERENCE_MODEL_KIND_GENERIC && out->template_count != 1) {
        return "a generic model holds exactly one template";
    }
    return NULL;
}

/* Copies the NUL-terminated text of a width-byte field; 0 when it has no NUL. */
static inline int earshot_reference_model_text(const uint8_t* field, size_t width, char* out) {
    for (size_t i = 0; i < width; ++i) {
        out[i] = (char)field[i];
        if (field[i] == 0) {
            for (size_t j = i; j < width; ++j) out[j] = 0;
            return 1;
        }
    }
    return 0;
}

/*
 * Steps over the example (its frame count, then its frames) at offset *at of the size bytes:
 * sets *frames and moves *at past it. NULL, or what is wrong.
 */
static inline const char* earshot_reference_example(const uint8_t* data, size_t size,
                                                    uint32_t feature_values, size_t* at,
                                                    uint32_t* frames) {
    if (size - *at < 4) return "truncated frame count";
    *frames = earshot_reference_model_u32(data + *at);
    *at += 4;
    if (*frames == 0 || *frames > EARSHOT_REFERENCE_MODEL_MAX_FRAMES) {
        return "frame count out of range";
    }
    /* frames <= 500 and feature_values == 12: no overflow. */
    const size_t feature_bytes = (size_t)*frames * feature_values * 4;
    if (size - *at < feature_bytes) return "truncated features";
    *at += feature_bytes;
    return NULL;
}

/* Reads version 3's words, which follow the examples at *at, and moves *at past them. */
static inline const char* earshot_reference_words(const uint8_t* data, size_t size, size_t* at,
                                                  struct earshot_reference_template* out) {
    if (size - *at < 4) return "truncated word count";
    out->word_count = earshot_reference_model_u32(data + *at);
    *at += 4;
    if (out->word_count > EARSHOT_REFERENCE_MODEL_MAX_WORDS) return "word count out of range";
    if (out->word_count == 0 && out->example_count == 0)
        return "a template with no examples and no words";
    for (uint32_t w = 0; w < out->word_count; ++w) {
        if (size - *at <
            EARSHOT_REFERENCE_MODEL_WORD_BYTES + EARSHOT_REFERENCE_MODEL_PHONES_BYTES) {
            return "truncated word";
        }
        if (!earshot_reference_model_text(data + *at, EARSHOT_REFERENCE_MODEL_WORD_BYTES,
                                          out->words[w]) ||
            out->words[w][0] == 0) {
            return "word empty or not terminated";
        }
        *at += EARSHOT_REFERENCE_MODEL_WORD_BYTES;
        if (!earshot_reference_model_text(data + *at, EARSHOT_REFERENCE_MODEL_PHONES_BYTES,
                                          out->pronunciations[w]) ||
            out->pronunciations[w][0] == 0) {
            return "pronunciation empty or not terminated";
        }
        *at += EARSHOT_REFERENCE_MODEL_PHONES_BYTES;
    }
    return NULL;
}

/* The part of a template after its shared 128 bytes, by version; *at starts there. */
static inline const char* earshot_reference_template_tail(
    const uint8_t* data, size_t size, const struct earshot_reference_model_header* header,
    size_t* at, struct earshot_reference_template* out) {
    uint32_t examples = 1;
    out->word_count = 0;
    switch (header->version) {
        case EARSHOT_REFERENCE_MODEL_VERSION_1:
            break;
        case EARSHOT_REFERENCE_MODEL_VERSION_2:
        case EARSHOT_REFERENCE_MODEL_VERSION_3:
            if (size - *at < 4) return "truncated example count";
            examples = earshot_reference_model_u32(data + *at);
            *at += 4;
            if (examples > EARSHOT_REFERENCE_MODEL_MAX_EXAMPLES ||
                (examples == 0 && header->version == EARSHOT_REFERENCE_MODEL_VERSION_2)) {
                return "example count out of range";
            }
            break;
        default:
            return "unsupported model version";
    }
    out->example_count = examples;
    for (uint32_t e = 0; e < examples; ++e) {
        const char* error = earshot_reference_example(data, size, header->feature_values, at,
                                                      &out->example_frames[e]);
        if (error != NULL) return error;
    }
    if (header->version == EARSHOT_REFERENCE_MODEL_VERSION_3) {
        return earshot_reference_words(data, size, at, out);
    }
    return NULL;
}

/*
 * Reads the template at offset of the size model bytes, whose header is *header: the first
 * starts at EARSHOT_REFERENCE_MODEL_HEADER_BYTES, each next one out->bytes after the one
 * before. NULL when it is whole, else what is wrong, a static text.
 */
static inline const char* earshot_reference_read_template(
    const uint8_t* data, size_t size, const struct earshot_reference_model_header* header,
    size_t offset, struct earshot_reference_template* out) {
    if (data == NULL || offset > size || size - offset < EARSHOT_REFERENCE_TEMPLATE_SHARED_BYTES) {
        return "truncated template";
    }
    const uint8_t* t = data + offset;
    out->phrase_id = earshot_reference_model_u32(t + EARSHOT_REFERENCE_TEMPLATE_PHRASE_ID_OFFSET);
    out->recognition_modes =
        earshot_reference_model_u32(t + EARSHOT_REFERENCE_TEMPLATE_MODES_OFFSET);
    out->default_level =
        earshot_reference_model_u32(t + EARSHOT_REFERENCE_TEMPLATE_DEFAULT_LEVEL_OFFSET);
    out->user_count = earshot_reference_model_u32(t + EARSHOT_REFERENCE_TEMPLATE_USER_COUNT_OFFSET);
    if (out->default_level > EARSHOT_REFERENCE_MODEL_MAX_LEVEL) return "default level above 100";
    if (out->user_count > EARSHOT_REFERENCE_MODEL_MAX_USERS) return "too many users";
    for (uint32_t u = 0; u < EARSHOT_REFERENCE_MODEL_MAX_USERS; ++u) {
        out->users[u] =
            earshot_reference_model_u32(t + EARSHOT_REFERENCE_TEMPLATE_USERS_OFFSET + 4 * u);
    }
    if (!earshot_reference_model_text(t + EARSHOT_REFERENCE_TEMPLATE_LOCALE_OFFSET,
                                      EARSHOT_REFERENCE_MODEL_LOCALE_BYTES, out->locale)) {
        return "locale not terminated";
    }
    if (!earshot_reference_model_text(t + EARSHOT_REFERENCE_TEMPLATE_TEXT_OFFSET,
                                      EARSHOT_REFERENCE_MODEL_TEXT_BYTES, out->text)) {
        return "text not terminated";
    }
    size_t at = offset + EARSHOT_REFERENCE_TEMPLATE_SHARED_BYTES;
    const char* error = earshot_reference_template_tail(data, size, header, &at, out);
    if (error != NULL) return error;
    out->bytes = at - offset;
    return NULL;
}

#ifdef __cplusplus
}
#endif

#endif /* EARSHOT_REFERENCE_MODEL_FORMAT_H */
