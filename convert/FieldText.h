// The text of a fixed text field of a legacy record. Any thread.
#ifndef EARSHOT_CONVERT_FIELD_TEXT_H
#define EARSHOT_CONVERT_FIELD_TEXT_H

#include <cstddef>
#include <cstring>

#include <hidl/HidlSupport.h>

namespace android {
namespace hardware {
namespace soundtrigger {
namespace V2_0 {
namespace implementation {

// Its bytes up to the first NUL, all of them when there is none. Nothing past the field is
// read, so a device that fills a field to the brim does not drag the next field into the text.
template <size_t N>
hidl_string textOfField(const char (&field)[N]) {
    return hidl_string(field, strnlen(field, N));
}

}  // namespace implementation
}  // namespace V2_0
}  // namespace soundtrigger
}  // namespace hardware
}  // namespace android

#endif  // EARSHOT_CONVERT_FIELD_TEXT_H
