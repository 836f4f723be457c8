/*
 * Formats a status as its number with a meaning in brackets, using its own wording for three
 * negative codes.
 */
#include "Status.h"

#include <cstring>

namespace earshot {
namespace tool {

std::string describeStatus(int32_t status) {
    std::string meaning;
    switch (status) {
        case 0:
            meaning = "success";
            break;
        case -19:
            meaning = "no device bound";
            break;
        case -22:
            meaning = "invalid request";
            break;
        case -38:
            meaning = "not supported";
            break;
        default:
            // strerror takes positive errno values, so -12 is looked up as 12.
            meaning = std::strerror(status < 0 ? -status : status);
            break;
    }
    return std::to_string(status) + " (" + meaning + ")";
}

}  // namespace tool
}  // namespace earshot
