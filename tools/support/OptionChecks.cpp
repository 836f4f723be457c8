/*
 * Builds CLI11 validators, which receive an option's text and accept it by returning an empty
 * string or refuse it by returning a message. The number checks look at the whole text, so "5x"
 * fails rather than passing as 5. permissionBits() tests its range with permissionBitsValue, so
 * the check and the later conversion read the digits alike.
 */
#include "tools/support/OptionChecks.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

namespace earshot {
namespace tool {

namespace {

constexpr unsigned long kMaxConfidence = 100;
constexpr unsigned long kMaxPermissionBits = 0777;
constexpr int kOctal = 8;

}  // namespace

CLI::Validator positiveSeconds() {
    return CLI::Validator(
        [](std::string& value) -> std::string {
            const char* text = value.c_str();
            char* end = nullptr;
            // strtod sets errno on a range error but does not clear it on success, so an old
            // ERANGE would otherwise refuse a good value.
            errno = 0;
            const double seconds = std::strtod(text, &end);
            // Refuses text with no number, trailing characters as in "5s", and out-of-range values
            // such as "1e999". strtod also reads "nan", which passes both comparisons with a
            // limit, hence isfinite.
            if (end == text || *end != '\0' || errno == ERANGE || !std::isfinite(seconds) ||
                seconds <= 0) {
                return "must be a positive number of seconds";
            }
            if (seconds > kMaxSeconds) {
                return "must be at most " + std::to_string(static_cast<long long>(kMaxSeconds)) +
                       " seconds";
            }
            return "";
        },
        "");
}

CLI::Validator confidenceLevel() {
    return CLI::Validator(
        [](std::string& value) -> std::string {
            const std::string message = "must be a whole number from 0 to 100";
            // Digits only, because strtoul by itself also takes leading spaces and signs, and
            // turns "-1" into a huge value.
            if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos) {
                return message;
            }
            errno = 0;
            const unsigned long level = std::strtoul(value.c_str(), nullptr, 10);
            return errno == ERANGE || level > kMaxConfidence ? message : "";
        },
        "");
}

CLI::Validator permissionBits() {
    return CLI::Validator(
        [](std::string& value) -> std::string {
            const std::string message = "must be permission bits in octal, 0 to 777 (e.g. 660)";
            // Four digits leave room for a leading zero, as in "0660". "1777" gets past this test
            // too and is refused by the range check below.
            if (value.empty() || value.size() > 4 ||
                value.find_first_not_of("01234567") != std::string::npos) {
                return message;
            }
            return permissionBitsValue(value) > kMaxPermissionBits ? message : "";
        },
        "");
}

unsigned permissionBitsValue(const std::string& text) {
    // Base 8 is given outright, so "660" and "0660" both yield 432 decimal.
    return static_cast<unsigned>(std::strtoul(text.c_str(), nullptr, kOctal));
}

CLI::Validator oneOf(const std::vector<std::string>& words) {
    std::string message = "must be";
    for (size_t i = 0; i < words.size(); ++i) {
        // Three words a, b and c give "must be a, b or c"; the last is joined with "or", the ones
        // between with commas.
        message += (i == 0 ? " " : i + 1 == words.size() ? " or " : ", ") + words[i];
    }
    // Captures by value, since the validator is used after this call's words and message are gone.
    return CLI::Validator(
        [words, message](std::string& value) -> std::string {
            return std::find(words.begin(), words.end(), value) != words.end() ? "" : message;
        },
        "");
}

}  // namespace tool
}  // namespace earshot
