// earshot properties: what the bound device says it is, with what a 1.3 device adds (the model
// architecture it takes and its audio capabilities), through the 2.3 service.

#include <nlohmann/json.hpp>

#include <cstdio>
#include <iostream>
#include <memory>
#include <utility>
#include <vector>

#include "tools/commands/Entries.h"
#include "tools/support/CommandHelp.h"
#include "tools/support/Service.h"
#include "tools/support/Status.h"

namespace earshot {
namespace tool {

using ::android::hardware::soundtrigger::V2_0::ISoundTriggerHw;
using ::android::hardware::soundtrigger::V2_0::RecognitionMode;
using ::android::hardware::soundtrigger::V2_3::AudioCapabilities;

namespace properties_command {
namespace {

// The widths give 8-4-4-4-12 hex digits, 36 characters in all, so text has room for them and the
// terminating zero. Short values are padded: a timeMid of 0x1f prints as 001f.
std::string uuidText(const ::android::hardware::audio::common::V2_0::Uuid& uuid) {
    char text[40];
    std::snprintf(text, sizeof text, "%08x-%04x-%04x-%04x-%02x%02x%02x%02x%02x%02x", uuid.timeLow,
                  uuid.timeMid, uuid.versionAndTimeHigh, uuid.variantAndClockSeqHigh, uuid.node[0],
                  uuid.node[1], uuid.node[2], uuid.node[3], uuid.node[4], uuid.node[5]);
    return text;
}

// The names of the bits set in bits, space-separated; "none" when none is.
std::string bitNames(uint32_t bits, const std::vector<std::pair<uint32_t, const char*>>& names) {
    std::string text;
    // The text follows the order of names, and a bit that names does not list adds nothing. With
    // entries for 1, 2 and 4, a bits value of 5 gives the first and third names with one space
    // between them.
    for (const auto& [bit, name] : names) {
        if ((bits & bit) == 0) continue;
        if (!text.empty()) text += " ";
        text += name;
    }
    return text.empty() ? "none" : text;
}

// The modes are flags that can be combined: voice and generic trigger together print as
// "voice_trigger generic_trigger". The casts are needed because RecognitionMode is a scoped enum,
// which does not convert to an integer by itself.
std::string modesText(uint32_t modes) {
    return bitNames(
        modes,
        {{static_cast<uint32_t>(RecognitionMode::VOICE_TRIGGER), "voice_trigger"},
         {static_cast<uint32_t>(RecognitionMode::USER_IDENTIFICATION), "user_identification"},
         {static_cast<uint32_t>(RecognitionMode::USER_AUTHENTICATION), "user_authentication"},
         {static_cast<uint32_t>(RecognitionMode::GENERIC_TRIGGER), "generic_trigger"}});
}

// Works as modesText does, on the flags that the 2.3 properties add; a value of 0 prints as
// "none".
std::string capabilitiesText(uint32_t capabilities) {
    return bitNames(
        capabilities,
        {{static_cast<uint32_t>(AudioCapabilities::ECHO_CANCELLATION), "echo_cancellation"},
         {static_cast<uint32_t>(AudioCapabilities::NOISE_SUPPRESSION), "noise_suppression"}});
}

struct Options {
    bool json = false;
};

// The bind and the query are both checked before the first line of output, so a failure in either
// never prints a partly filled set of properties.
int run(const Options& options, const CommandContext& context) {
    BoundRevisionService bound;
    std::string error;
    if (!makeService(context.modulePath, &bound, &error)) return context.fail(error);
    // Starts as a failure, so that a query whose callback does not run is reported as failed and
    // not printed as a device with empty properties.
    int32_t status = -1;
    ::android::hardware::soundtrigger::V2_3::Properties extended{};
    // The callback fills two locals that are read as soon as the call returns. The reply is
    // assigned to extended because p is a reference that need not outlive the callback.
    bound.service->getProperties_2_3(
        [&](int32_t s, const ::android::hardware::soundtrigger::V2_3::Properties& p) {
            status = s;
            extended = p;
        });
    if (status != 0) return context.fail("getProperties_2_3 failed: " + describeStatus(status));
    // The 2.0 properties sit inside the 2.3 ones; this is a reference into extended, not a second
    // set.
    const ISoundTriggerHw::Properties& properties = extended.base;
    if (options.json) {
        // The two bit masks go out as numbers and an empty architecture as an empty string, where
        // the text form below prints names and "none". The device's strings become std::string, a
        // type the JSON library can store.
        nlohmann::json json = {
            {"implementor", std::string(properties.implementor)},
            {"description", std::string(properties.description)},
            {"version", properties.version},
            {"uuid", uuidText(properties.uuid)},
            {"max_sound_models", properties.maxSoundModels},
            {"max_key_phrases", properties.maxKeyPhrases},
            {"max_users", properties.maxUsers},
            {"recognition_modes", properties.recognitionModes},
            {"capture_transition", properties.captureTransition},
            {"max_buffer_ms", properties.maxBufferMs},
            {"concurrent_capture", properties.concurrentCapture},
            {"trigger_in_event", properties.triggerInEvent},
            {"power_consumption_mw", properties.powerConsumptionMw},
            {"supported_model_arch", std::string(extended.supportedModelArch)},
            {"audio_capabilities", extended.audioCapabilities},
            {"module_file", bound.moduleFile},
        };
        std::cout << json.dump() << "\n";
        return kExitSuccess;
    }
    // The labels are padded to 22 columns so that the values line up; a new label has to keep that
    // width.
    std::cout << "implementor:          " << properties.implementor.c_str() << "\n"
              << "description:          " << properties.description.c_str() << "\n"
              << "version:              " << properties.version << "\n"
              << "uuid:                 " << uuidText(properties.uuid) << "\n"
              << "max sound models:     " << properties.maxSoundModels << "\n"
              << "max key phrases:      " << properties.maxKeyPhrases << "\n"
              << "max users:            " << properties.maxUsers << "\n"
              << "recognition modes:    " << modesText(properties.recognitionModes) << "\n"
              << "capture transition:   " << (properties.captureTransition ? "yes" : "no") << "\n"
              << "max buffer:           " << properties.maxBufferMs << " ms\n"
              << "concurrent capture:   " << (properties.concurrentCapture ? "yes" : "no") << "\n"
              << "trigger in event:     " << (properties.triggerInEvent ? "yes" : "no") << "\n"
              << "power consumption:    " << properties.powerConsumptionMw << " mW\n"
              << "model architecture:   "
              << (extended.supportedModelArch.empty() ? "none"
                                                      : extended.supportedModelArch.c_str())
              << "\n"
              << "audio capabilities:   " << capabilitiesText(extended.audioCapabilities) << "\n"
              << "module file:          " << bound.moduleFile << "\n";
    return kExitSuccess;
}

CommandRun declare(CLI::App* command) {
    describeCommand(command, {modulePathVariable()},
                    "the device could not be bound, or the query failed");
    // CLI11 writes the flag through a reference when the command line is parsed, after this
    // function has returned. The returned function shares ownership, so the object is still there
    // for the parse and for run; a local Options would be gone.
    auto options = std::make_shared<Options>();
    command->add_flag("--json", options->json, "print one JSON object");
    return [options](const CommandContext& context) { return run(*options, context); };
}

}  // namespace
}  // namespace properties_command

Command propertiesCommand() {
    return {"properties", "print the device's properties", properties_command::declare};
}

}  // namespace tool
}  // namespace earshot
