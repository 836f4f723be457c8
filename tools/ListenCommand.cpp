// earshot listen: loads a model and prints its events as they arrive.

#include <cstdlib>
#include <iostream>

#include "Commands.h"
#include "EventFormat.h"
#include "Listener.h"
#include "ModelSource.h"
#include "Service.h"
#include "Status.h"

namespace earshot {
namespace tool {

// Reads the model, makes the service, then hands control to listen, which calls back here for each
// event until it ends. The exit code does not depend on the number of detections.
int runListen(const ListenCommandOptions& options) {
    ModelRequest request;
    std::string error;
    // readModelSource chooses the exit code, which is passed on unchanged.
    if (int code = readModelSource(options, &request, &error); code != kExitSuccess) {
        std::cerr << "earshot listen: " << error << "\n";
        return code;
    }
    // Without an input option, a value already in the environment stays in force.
    if (!options.input.empty()) setenv("EARSHOT_REFERENCE_INPUT", options.input.c_str(), 1);

    // Comes before makeService so that threads started there inherit the blocked mask and listen
    // can take the signal itself.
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
        // listen calls this once, after the first successful start and not after restarts. The
        // reference captures are valid because listen returns before they go out of scope.
        listenOptions.onStarted = [&](int32_t id) {
            std::cout << "listening for "
                      << (options.model.empty() ? options.modelData : options.model) << " (model "
                      << id << ")" << std::endl;
        };
    }
    ListenResult result = listen(*service, request, listenOptions, [&](const ReceivedEvent& e) {
        if (options.json) {
            // endl flushes each event, so a reader on a pipe sees it at once.
            std::cout << eventJson(e).dump() << std::endl;
        } else {
            std::cout << formatEventLine(e) << std::endl;
        }
    });
    if (result.failedStatus != 0) {
        std::cerr << "earshot listen: " << result.failedCall
                  << " failed: " << describeStatus(result.failedStatus) << "\n";
        return kExitFailure;
    }
    if (!options.json) {
        const char* why = result.inputEnded    ? "input ended"
                          : result.interrupted ? "interrupted"
                          : result.timedOut    ? "time limit reached"
                                               : "recognised";
        std::cout << result.detections << (result.detections == 1 ? " detection" : " detections")
                  << ", " << why << "\n";
    }
    return kExitSuccess;
}

}  // namespace tool
}  // namespace earshot
