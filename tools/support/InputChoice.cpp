#include "tools/support/InputChoice.h"

#include "modules/reference/audio/PcmFormat.h"
#include "modules/reference/format/Environment.h"
#include "modules/reference/input/InputAddress.h"

#include <cstdlib>

namespace earshot {
namespace tool {

namespace {

std::string fromEnvironment(const std::string& given, const char* variable) {
    if (!given.empty()) return given;
    const char* value = std::getenv(variable);
    return value != nullptr ? value : "";
}

}  // namespace

bool chooseInput(const std::string& input, const std::string& format, std::string* error) {
    const std::string inputText = fromEnvironment(input, reference::kInputVariable);
    const std::string formatText = fromEnvironment(format, reference::kFormatVariable);
    reference::PcmFormat pcm = reference::kNativePcmFormat;
    std::string reason;
    if (!formatText.empty() && !reference::parsePcmFormat(formatText, &pcm, &reason)) {
        *error = inputText.empty() ? reason : "cannot open input " + inputText + ": " + reason;
        return false;
    }
    if (inputText.empty()) return true;
    reference::InputAddress address;
    if (!reference::parseInputAddress(inputText, &address, &reason) ||
        !reference::checkInput(address, pcm, &reason)) {
        *error = "cannot open input " + inputText + ": " + reason;
        return false;
    }
    setenv(reference::kInputVariable, inputText.c_str(), 1);
    if (!formatText.empty()) setenv(reference::kFormatVariable, formatText.c_str(), 1);
    return true;
}

}  // namespace tool
}  // namespace earshot
