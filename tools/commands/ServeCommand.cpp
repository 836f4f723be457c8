// earshot serve: the service's models as a wake-phrase service other programs reach over the
// event protocol, on a TCP or Unix socket or on standard input and output.

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>

#include "modules/reference/format/Environment.h"
#include "tools/commands/Entries.h"
#include "tools/serve/ModelCatalogue.h"
#include "tools/serve/Server.h"
#include "tools/serve/Uri.h"
#include "tools/support/CommandHelp.h"
#include "tools/support/Listener.h"
#include "tools/support/OptionChecks.h"
#include "tools/support/Plural.h"
#include "tools/support/Service.h"
#include "tools/support/Status.h"

namespace earshot {
namespace tool {

namespace serve_command {
namespace {

constexpr uint32_t kMaxIdleSeconds = 1000000;

struct Options {
    std::string uri = "tcp://127.0.0.1:10400";
    std::vector<std::string> models;
    std::string modelDir;
    std::optional<uint32_t> confidence;
    uint32_t idleSeconds = static_cast<uint32_t>(serve::ServeSettings().idle.count());
    std::optional<std::string> socketMode;
};

// The models the options name, in *catalogue. Returns kExitSuccess, or the exit code once
// what is wrong is said.
int collectModels(const Options& options, const CommandContext& context,
                  serve::ModelCatalogue* catalogue) {
    std::string error;
    for (const std::string& file : options.models) {
        if (!catalogue->addFile(file, &error)) return context.fail(error);
    }
    if (!options.modelDir.empty()) {
        std::vector<std::string> skipped;
        const bool ok = catalogue->addDirectory(options.modelDir, &skipped, &error);
        for (const std::string& why : skipped) {
            std::cerr << context.prefix() << "skipped " << why << "\n";
        }
        if (!ok) return context.fail(error);
    }
    if (catalogue->models().empty()) {
        return context.fail("no model given (--model FILE... or --model-dir DIR)", kExitUsage);
    }
    return kExitSuccess;
}

// Prepares the process for serving and binds the service, checking that the device answers.
// Returns kExitSuccess, or the exit code once what is wrong is said.
int bindService(const CommandContext& context, BoundService* bound) {
    // A client that goes away while its answer is written must not end the server.
    signal(SIGPIPE, SIG_IGN);
    // The server hands the device a chunk only once it has taken the last, so a client streaming
    // faster than real time is slowed down. The reference device reads a stream at detection's
    // pace whatever the pace setting; fast also keeps any recording or capture the device is
    // given read at that pace. The caller's choice wins.
    setenv(reference::kPaceVariable, reference::kPaceFast, 0);
    std::string error;
    if (!makeService(context.modulePath, bound, &error)) return context.fail(error);
    int32_t status = -1;
    bound->service->getProperties(
        [&](int32_t s, const ISoundTriggerHw::Properties&) { status = s; });
    if (status != 0) return context.fail("getProperties failed: " + describeStatus(status));
    return kExitSuccess;
}

// Serves the catalogue at uri until the server is stopped.
int serveModels(SoundTriggerHalImpl& service, const serve::ModelCatalogue& catalogue,
                const serve::ListenUri& uri, const Options& options,
                const CommandContext& context) {
    serve::ServeSettings settings;
    settings.confidence = options.confidence;
    settings.idle = std::chrono::seconds(options.idleSeconds);
    if (options.socketMode) settings.socketMode = permissionBitsValue(*options.socketMode);
    serve::Server server(service, catalogue, settings);
    std::string error;
    if (!server.listen(uri, &error)) return context.fail(error);
    // Standard output may be the protocol's channel, so this goes to standard error.
    std::cerr << context.prefix() << "listening on " << server.boundUri() << " with "
              << counted(catalogue.models().size(), "model") << std::endl;
    server.run();
    std::cerr << context.prefix() << "stopped" << std::endl;
    return kExitSuccess;
}

int run(const Options& options, const CommandContext& context) {
    serve::ListenUri uri;
    std::string error;
    if (!serve::parseUri(options.uri, &uri, &error)) return context.fail(error, kExitUsage);
    if (options.socketMode && uri.kind != serve::ListenUri::Kind::kUnix) {
        return context.fail("--socket-mode is for a unix:// socket only", kExitUsage);
    }
    // Before any thread starts, so that every thread inherits the mask: the server takes the
    // signals from a descriptor, and one that comes during the teardown stays pending.
    blockInterruptSignals();
    serve::ModelCatalogue catalogue;
    if (int code = collectModels(options, context, &catalogue); code != kExitSuccess) return code;
    BoundService bound;
    if (int code = bindService(context, &bound); code != kExitSuccess) return code;
    return serveModels(*bound.service.get(), catalogue, uri, options, context);
}

CommandRun declare(CLI::App* command) {
    describeCommand(command, {modulePathVariable(), referencePaceVariable()},
                    "the server could not start, or a model could not be read");
    auto options = std::make_shared<Options>();
    command->add_option("--uri", options->uri,
                        "tcp://HOST:PORT, unix:///PATH or stdio:// (default " + options->uri + ")");
    command->add_option("--model", options->models, "model files from enroll")
        ->check(CLI::ExistingFile);
    command->add_option("--model-dir", options->modelDir, "folder of model files")
        ->check(CLI::ExistingDirectory);
    command->add_option("--confidence", options->confidence, "level 0-100 asked of every phrase")
        ->check(confidenceLevel());
    command
        ->add_option("--idle-seconds", options->idleSeconds,
                     "close a client that sends nothing (or reads nothing) for this long, "
                     "and end a stream that gets no audio (default " +
                         std::to_string(options->idleSeconds) + ")")
        ->check(CLI::Range(uint32_t{1}, kMaxIdleSeconds));
    command
        ->add_option("--socket-mode", options->socketMode,
                     "permission bits of a unix:// socket, in octal (default 600: the owner's "
                     "only)")
        ->check(permissionBits());
    return [options](const CommandContext& context) { return run(*options, context); };
}

}  // namespace
}  // namespace serve_command

Command serveCommand() {
    return {"serve", "serve the models to other programs over the event protocol",
            serve_command::declare};
}

}  // namespace tool
}  // namespace earshot
