/*
 * Walks a model with the C headers alone: the header first, then each template at the offset where
 * the one before it ended, stopping at the first error.
 */
#include "CFormatReader.h"

const char* c_read_model(const uint8_t* data, size_t size, struct c_model* out) {
    const char* error = earshot_reference_read_model_header(data, size, &out->header);
    if (error != NULL) return error;
    size_t offset = EARSHOT_REFERENCE_MODEL_HEADER_BYTES;
    for (uint32_t i = 0; i < out->header.template_count; ++i) {
        error =
            earshot_reference_read_template(data, size, &out->header, offset, &out->templates[i]);
        if (error != NULL) return error;
        /* Templates vary in length, so each one's own size finds the next. */
        offset += out->templates[i].bytes;
    }
    return offset == size ? NULL : "trailing bytes after the last template";
}

int c_read_event_data(const uint8_t* data, size_t size, struct earshot_reference_event_data* out) {
    return earshot_reference_read_event_data(data, size, out);
}
