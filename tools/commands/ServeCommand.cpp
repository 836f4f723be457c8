// earshot serve: the service's models as a wake-phrase service other programs reach over the
// event protocol, on a TCP or Unix socket or on standard input and output.

#include <signal.h>

#include <cstdlib>
#include <iostream>

#include "tools/Commands.h"
#include "tools/serve/ModelCatalogue.h"
#include "tools/serve/Server.h"
#include "tools/serve/Uri.h"
#include "tools/support/Service.h"
#include "tools/support/Status.h"

namespace earshot {
namespace tool {

int runServe(const ServeOptions& options) {
    serve::ListenUri uri;
    std::string error;
    if (!serve::parseUri(options.uri, &uri, &error)) {
        std::cerr << "earshot serve: " << error << "\n";
        return kExitUsage;
    }
    serve::ModelCatalogue catalogue;
    for (const std::string& file : options.models) {
        if (!catalogue.addFile(file, &error)) {
            std::cerr << "earshot serve: " << error << "\n";
            return kExitFailure;
        }
    }
    if (!options.modelDir.empty()) {
        std::vector<std::string> skipped;
        bool ok = catalogue.addDirectory(options.modelDir, &skipped, &error);
        for (const std::string& why : skipped)
            std::cerr << "earshot serve: skipped " << why << "\n";
        if (!ok) {
            std::cerr << "earshot serve: " << error << "\n";
            return kExitFailure;
        }
    }
    if (catalogue.models().empty()) {
        std::cerr << "earshot serve: no model given (--model FILE... or --model-dir DIR)\n";
        return kExitUsage;
    }

    // A client that goes away while its answer is written must not end the server.
    signal(SIGPIPE, SIG_IGN);
    // The server hands the device a chunk only once it has taken the last, so a client streaming
    // faster than real time is slowed down; the reference device is to wait for detection rather
    // than drop audio, which it does for live input. The caller's choice wins.
    setenv("EARSHOT_REFERENCE_PACE", "fast", 0);
    BoundService bound;
    if (!makeService(options.modulePath, &bound, &error)) {
        std::cerr << "earshot serve: " << error << "\n";
        return kExitFailure;
    }
    SoundTriggerHalImpl* service = bound.service.get();
    int32_t status = -1;
    service->getProperties([&](int32_t s, const ISoundTriggerHw::Properties&) { status = s; });
    if (status != 0) {
        std::cerr << "earshot serve: getProperties failed: " << describeStatus(status) << "\n";
        return kExitFailure;
    }
    serve::ServeSettings settings;
    settings.confidence = options.confidence;
    serve::Server server(*service, catalogue, settings);
    if (!server.listen(uri, &error)) {
        std::cerr << "earshot serve: " << error << "\n";
        return kExitFailure;
    }
    // Standard output may be the protocol's channel, so this goes to standard error.
    std::cerr << "earshot serve: listening on " << server.boundUri() << " with "
              << catalogue.models().size()
              << (catalogue.models().size() == 1 ? " model" : " models") << std::endl;
    server.run();
    std::cerr << "earshot serve: stopped" << std::endl;
    return kExitSuccess;
}

}  // namespace tool
}  // namespace earshot
