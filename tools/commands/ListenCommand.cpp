// earshot listen: loads a model and prints its events as they arrive, then one closing summary
// (a line, or with --json one object) however listening ends.

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <iostream>

#include "tools/Commands.h"
#include "tools/support/DropCount.h"
#include "tools/support/EventFormat.h"
#include "tools/support/InputChoice.h"
#include "tools/support/Listener.h"
#include "tools/support/ModelSource.h"
#include "tools/support/Service.h"
#include "tools/support/Status.h"

namespace earshot {
namespace tool {

namespace {

void printSummary(const ListenCommandOptions& options, const ListenResult& result,
                  uint64_t dropped) {
    if (options.json) {
        nlohmann::json summary = {{"kind", "summary"},
                                  {"ended_by", endReason(result)},
                                  {"detections", result.detections},
                                  {"dropped_frames", dropped}};
        if (result.failedStatus != 0) {
            summary["error"] =
                result.failedCall + " failed: " + describeStatus(result.failedStatus);
        }
        std::cout << summary.dump() << std::endl;
        return;
    }
    if (result.failedStatus != 0) return;
    std::cout << result.detections << (result.detections == 1 ? " detection" : " detections")
              << ", " << endReason(result) << ", " << dropped
              << (dropped == 1 ? " frame" : " frames") << " dropped\n";
}

}  // namespace

int runListen(const ListenCommandOptions& options) {
    std::string error;
    // The input first: a bad one is named before anything is read or loaded.
    if (!chooseInput(options.input, options.format, &error)) {
        std::cerr << "earshot listen: " << error << "\n";
        return kExitFailure;
    }
    ModelRequest request;
    if (int code = readModelSource(options, &request, &error); code != kExitSuccess) {
        std::cerr << "earshot listen: " << error << "\n";
        return code;
    }

    blockInterruptSignals();
    BoundService bound;
    if (!makeService(options.modulePath, &bound, &error)) {
        std::cerr << "earshot listen: " << error << "\n";
        return kExitFailure;
    }
    SoundTriggerHalImpl* service = bound.service.get();
    ListenOptions listenOptions;
    listenOptions.confidence = options.confidence;
    listenOptions.restart = options.restart;
    listenOptions.forSeconds = options.forSeconds;
    if (!options.json) {
        listenOptions.onStarted = [&](int32_t id) {
            std::cout << "listening for "
                      << (options.model.empty() ? options.modelData : options.model) << " (model "
                      << id << ")" << std::endl;
        };
    }
    ListenResult result = listen(*service, request, listenOptions, [&](const ReceivedEvent& e) {
        if (options.json) {
            std::cout << eventJson(e).dump() << std::endl;
        } else {
            std::cout << formatEventLine(e) << std::endl;
        }
    });
    // Releasing the service closes the device, which reports the last of any dropped audio.
    service = nullptr;
    bound.service.clear();
    printSummary(options, result, droppedFrames());
    if (result.failedStatus != 0) {
        std::cerr << "earshot listen: " << result.failedCall
                  << " failed: " << describeStatus(result.failedStatus) << "\n";
        return kExitFailure;
    }
    return kExitSuccess;
}

}  // namespace tool
}  // namespace earshot
