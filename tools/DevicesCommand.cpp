// earshot devices: lists the ALSA PCMs the reference device can capture from (--input
// alsa:NAME), with ALSA's descriptions.

#include "modules/reference/input/AlsaSource.h"

#include <nlohmann/json.hpp>

#include <iostream>

#include "Commands.h"

namespace earshot {
namespace tool {

int runDevices(const DevicesOptions& options) {
    const std::vector<reference::AlsaDevice> devices = reference::listAlsaCaptureDevices();
    if (options.json) {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& d : devices) {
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

}  // namespace tool
}  // namespace earshot
