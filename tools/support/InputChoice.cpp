/*
 * Settles the audio input and PCM format, from the options first and the environment second, and
 * writes them, with any pace option, to the process environment. misplacedFormat and chooseInput
 * resolve the input text in the same way; the first only explains a format option that cannot
 * apply, while the second validates the choice and changes the environment. unreadInputNotice
 * covers an input option given when the service is not the reference device.
 */
#include "tools/support/InputChoice.h"

#include "tools/support/ReferenceIdentity.h"

#include "modules/reference/audio/PcmFormat.h"
#include "modules/reference/format/Environment.h"
#include "modules/reference/input/InputAddress.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>

namespace earshot {
namespace tool {

namespace {

using ::android::hardware::soundtrigger::V2_0::ISoundTriggerHw;

std::string fromEnvironment(const std::string& given, const char* variable) {
    if (!given.empty()) return given;
    const char* value = std::getenv(variable);
    return value != nullptr ? value : "";
}

}  // namespace

std::string misplacedFormat(const InputOptions& options) {
    // Only the option is judged; a format that comes from the environment draws no complaint.
    if (options.format.empty()) return "";
    const std::string applies = "--format applies to a raw PCM stream (--input - or fd:N) only";
    const std::string inputText = fromEnvironment(options.input, reference::kInputVariable);
    reference::InputAddress address;
    std::string reason;
    // An input that does not parse is named with its reason when it is chosen.
    if (!inputText.empty() && !reference::parseInputAddress(inputText, &address, &reason)) {
        return "";
    }
    if (inputText.empty()) return applies + ", and no input is named";
    switch (address.kind) {
        case reference::InputAddress::Kind::kStream:
            return "";
        case reference::InputAddress::Kind::kFile:
            return applies + "; the recording " + inputText + " says its own layout";
        case reference::InputAddress::Kind::kAlsa:
            return applies + "; " + inputText + " agrees its layout with the device";
    }
    return "";
}

bool chooseInput(const InputOptions& options, std::string* error) {
    const std::string inputText = fromEnvironment(options.input, reference::kInputVariable);
    const std::string formatText = fromEnvironment(options.format, reference::kFormatVariable);
    reference::PcmFormat pcm = reference::kNativePcmFormat;
    std::string reason;
    // With no format text, pcm stays the native format, and checkInput below is given that.
    if (!formatText.empty() && !reference::parsePcmFormat(formatText, &pcm, &reason)) {
        *error = inputText.empty() ? reason : "cannot open input " + inputText + ": " + reason;
        return false;
    }
    if (!options.pace.empty()) setenv(reference::kPaceVariable, options.pace.c_str(), 1);
    if (inputText.empty()) return true;
    reference::InputAddress address;
    // Both calls must succeed before the input is written, so a refused input leaves the input and
    // format variables as they were.
    if (!reference::parseInputAddress(inputText, &address, &reason) ||
        !reference::checkInput(address, pcm, &reason)) {
        *error = "cannot open input " + inputText + ": " + reason;
        return false;
    }
    setenv(reference::kInputVariable, inputText.c_str(), 1);
    if (!formatText.empty()) setenv(reference::kFormatVariable, formatText.c_str(), 1);
    return true;
}

std::string unreadInputNotice(ISoundTriggerHw& service, const InputOptions& options,
                              const std::string& moduleDir, const std::string& moduleFile) {
    // The service is asked last, only when an input option and a module file are both present.
    if (options.input.empty() || moduleFile.empty() || isReferenceDevice(service)) return "";
    // filename() drops the file's own directory, because joining an absolute path would replace
    // moduleDir: "/a" and "/x/m.so" give "/a/m.so".
    const std::string module =
        moduleDir.empty()
            ? moduleFile
            : (std::filesystem::path(moduleDir) / std::filesystem::path(moduleFile).filename())
                  .string();
    return "--input is the reference device's; " + module + " listens to its own input";
}

}  // namespace tool
}  // namespace earshot
