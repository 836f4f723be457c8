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

bool isNegatedErrorNumber(int32_t status) {
    return status < 0 && status != INT32_MIN && strerrorname_np(-status) != nullptr;
}

}  // namespace

std::string describeStatus(int32_t status) {
    const char* meaning = serviceMeaning(status);
    if (meaning == nullptr && isNegatedErrorNumber(status)) meaning = std::strerror(-status);
    if (meaning == nullptr) return "unknown error " + std::to_string(status);
    return std::to_string(status) + " (" + meaning + ")";
}

}  // namespace tool
}  // namespace earshot
