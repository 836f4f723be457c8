#include "tools/support/Status.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace earshot {
namespace tool {

namespace {

// The service's own statuses, or null.
const char* serviceMeaning(int32_t status) {
    switch (status) {
        case 0:
            return "success";
        case -ENODEV:
            return "no device bound";
        case -EINVAL:
            return "invalid request";
        case -ENOSYS:
            return "not supported";
        default:
            return nullptr;
    }
}

// strerror's text for a negated error number, or null when status is none (INT32_MIN has no
// negation).
const char* errorNumberMeaning(int32_t status) {
    if (status >= 0 || status == INT32_MIN || strerrorname_np(-status) == nullptr) return nullptr;
    return std::strerror(-status);
}

std::string withMeaning(int32_t status, const char* meaning) {
    if (meaning == nullptr) return "unknown error " + std::to_string(status);
    return std::to_string(status) + " (" + meaning + ")";
}

}  // namespace

std::string describeStatus(int32_t status) {
    const char* meaning = serviceMeaning(status);
    if (meaning == nullptr) meaning = errorNumberMeaning(status);
    return withMeaning(status, meaning);
}

std::string describeDeviceStatus(int32_t status) {
    if (status >= 0) return std::to_string(status);
    return withMeaning(status, errorNumberMeaning(status));
}

}  // namespace tool
}  // namespace earshot
