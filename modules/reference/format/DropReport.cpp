/*
 * Writes the count of lost frames into a fixed line of text and reads it back. Both directions
 * share the same text constants, so a change of wording stays matched between them.
 */
#include "modules/reference/format/DropReport.h"

#include <cstdlib>
#include <cstring>

#include "modules/reference/features/Features.h"

namespace earshot {
namespace reference {

namespace {

constexpr char kPrefix[] = "capture overran: ";
constexpr char kFrames[] = " frames (";
constexpr char kLostOn[] = " ms) lost on ";

}  // namespace

std::string formatDropReport(const std::string& input, uint64_t frames) {
    return kPrefix + std::to_string(frames) + kFrames + std::to_string(frames * kFrameMs) +
           kLostOn + input;
}

bool parseDropReport(const std::string& message, uint64_t* frames) {
    const size_t prefix = std::strlen(kPrefix);
    if (message.compare(0, prefix, kPrefix) != 0 ||
        message.find(kLostOn, prefix) == std::string::npos) {
        return false;
    }
    size_t digits = message.find(kFrames, prefix);
    // At least one digit is needed, and digits alone: strtoull would also take spaces or a sign.
    // It stops by itself at the space that starts kFrames.
    if (digits == std::string::npos || digits == prefix) return false;
    for (size_t i = prefix; i < digits; ++i) {
        if (message[i] < '0' || message[i] > '9') return false;
    }
    *frames = std::strtoull(message.c_str() + prefix, nullptr, 10);
    return true;
}

}  // namespace reference
}  // namespace earshot
