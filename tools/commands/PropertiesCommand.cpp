// earshot properties: what the bound device says it is.

#include <nlohmann/json.hpp>

#include <cstdio>
#include <iostream>
#include <memory>

#include "tools/commands/Entries.h"
#include "tools/support/CommandHelp.h"
#include "tools/support/Service.h"
#include "tools/support/Status.h"

namespace earshot {
namespace tool {

using ::android::hardware::soundtrigger::V2_0::ISoundTriggerHw;
using ::android::hardware::soundtrigger::V2_0::RecognitionMode;

namespace {

std::string uuidText(const ::android::hardware::audio::common::V2_0::Uuid& uuid) {
    char text[40];
    std::snprintf(text, sizeof text, "%08x-%04x-%04x-%04x-%02x%02x%02x%02x%02x%02x", uuid.timeLow,
                  uuid.timeMid, uuid.versionAndTimeHigh, uuid.variantAndClockSeqHigh, uuid.node[0],
                  uuid.node[1], uuid.node[2], uuid.node[3], uuid.node[4], uuid.node[5]);
    return text;
}

std::string modesText(uint32_t modes) {
    std::string text;
    auto add = [&](RecognitionMode mode, const char* name) {
        if ((modes & static_cast<uint32_t>(mode)) == 0) return;
        if (!text.empty()) text += " ";
        text += name;
    };
    add(RecognitionMode::VOICE_TRIGGER, "voice_trigger");
    add(RecognitionMode::USER_IDENTIFICATION, "user_identification");
    add(RecognitionMode::USER_AUTHENTICATION, "user_authentication");
    add(RecognitionMode::GENERIC_TRIGGER, "generic_trigger");
    return text.empty() ? "none" : text;
}

struct Options {
    bool json = false;
};

int run(const Options& options, const CommandContext& context) {
    BoundService bound;
    std::string error;
    if (!makeService(context.modulePath, &bound, &error)) return context.fail(error);
    int32_t status = -1;
    ISoundTriggerHw::Properties properties{};
    bound.service->getProperties([&](int32_t s, const ISoundTriggerHw::Properties& p) {
        status = s;
        properties = p;
    });
    if (status != 0) return context.fail("getProperties failed: " + describeStatus(status));
    if (options.json) {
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
            {"module_file", bound.moduleFile},
        };
        std::cout << json.dump() << "\n";
        return kExitSuccess;
    }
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
              << "module file:          " << bound.moduleFile << "\n";
    return kExitSuccess;
}

CommandRun declare(CLI::App* command) {
    describeCommand(command, {modulePathVariable()},
                    "the device could not be bound, or the query failed");
    auto options = std::make_shared<Options>();
    command->add_flag("--json", options->json, "print one JSON object");
    return [options](const CommandContext& context) { return run(*options, context); };
}

}  // namespace

Command propertiesCommand() { return {"properties", "print the device's properties", declare}; }

}  // namespace tool
}  // namespace earshot
