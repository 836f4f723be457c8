// earshot devices: lists the ALSA PCMs the reference device can capture from (--input
// alsa:NAME), with ALSA's descriptions.

#include "modules/reference/input/AlsaSource.h"

#include <nlohmann/json.hpp>

#include <iostream>
#include <memory>

#include "tools/commands/Entries.h"
#include "tools/support/CommandHelp.h"

namespace earshot {
namespace tool {

namespace devices_command {
namespace {

// Asks ALSA for its capture devices and prints them either as indented text or as one JSON object.
// declare() registers the flag and hands back a function that calls run() with the parsed options.
// Both forms give each name with the alsa: prefix, ready to pass to --input.
struct Options {
    bool json = false;
};

int run(const Options& options) {
    const std::vector<reference::AlsaDevice> devices = reference::listAlsaCaptureDevices();
    if (options.json) {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& d : devices) {
            // Each entry is a list of pairs that start with a string, which nlohmann::json builds
            // as an object and not as an array.
            list.push_back(
                {{"name", d.name}, {"input", "alsa:" + d.name}, {"description", d.description}});
        }
        std::cout << nlohmann::json{{"devices", list}}.dump() << std::endl;
        return kExitSuccess;
    }
    if (devices.empty()) {
        std::cout << "no ALSA capture devices\n";
        return kExitSuccess;
    }
    for (const auto& d : devices) {
        std::cout << "alsa:" << d.name << "\n";
        if (!d.description.empty()) std::cout << "    " << d.description << "\n";
    }
    return kExitSuccess;
}

CommandRun declare(CLI::App* command) {
    describeCommand(command, {}, "not used: finding no capture device is an empty list");
    // Shared because parsing writes into it after declare() has returned; the copy in the returned
    // function keeps it alive until the command runs.
    auto options = std::make_shared<Options>();
    command->add_flag("--json", options->json, "print one JSON object");
    return [options](const CommandContext&) { return run(*options); };
}

}  // namespace
}  // namespace devices_command

Command devicesCommand() {
    return {"devices", "list the ALSA capture devices --input alsa:NAME can use",
            devices_command::declare};
}

}  // namespace tool
}  // namespace earshot
