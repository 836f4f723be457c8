// CFormatReader: the installed C headers of the reference device's formats, used from a C
// translation unit (CFormatReader.c), so that a test compares what a C client reads with what
// the device's own writer wrote.
#ifndef EARSHOT_TESTS_REFERENCE_FORMAT_C_FORMAT_READER_H
#define EARSHOT_TESTS_REFERENCE_FORMAT_C_FORMAT_READER_H

#include <earshot/reference/event_data.h>
#include <earshot/reference/model_format.h>

#ifdef __cplusplus
extern "C" {
#endif

// A whole model as a C client walks it.
struct c_model {
    struct earshot_reference_model_header header;
    struct earshot_reference_template templates[EARSHOT_REFERENCE_MODEL_MAX_TEMPLATES];
};

// Reads the header and every template of the size bytes at data, and checks that nothing
// follows the last. NULL, or what is wrong.
const char* c_read_model(const uint8_t* data, size_t size, struct c_model* out);

// earshot_reference_read_event_data, called from C.
int c_read_event_data(const uint8_t* data, size_t size, struct earshot_reference_event_data* out);

#ifdef __cplusplus
}
#endif

#endif  // EARSHOT_TESTS_REFERENCE_FORMAT_C_FORMAT_READER_H
