// earshot: a command-line service host for the sound trigger service. It serves one client,
// itself: it creates the service object over the device module and calls its operations.

#include <CLI/CLI.hpp>

#include <iostream>

#include "Commands.h"
#include "Logging.h"
#include "Paths.h"

using namespace earshot::tool;

int main(int argc, char** argv) {
    CLI::App app{"earshot: run the sound trigger service against a device module"};
    app.set_version_flag("--version", "earshot " EARSHOT_VERSION);
    app.require_subcommand(1);

    std::string modulePath;
    bool verbose = false;
    auto addModulePath = [&](CLI::App* command) {
        command->add_option("--module-path", modulePath,
                            "folder to look for the device module in first");
        command->add_flag("-v,--verbose", verbose, "show informational log messages too");
    };

    PropertiesOptions properties;
    CLI::App* propertiesCommand = app.add_subcommand("properties", "print the device's properties");
    propertiesCommand->add_flag("--json", properties.json, "print one JSON object");
    addModulePath(propertiesCommand);

    EnrollOptions enroll;
    CLI::App* enrollCommand =
        app.add_subcommand("enroll", "make a model from example recordings of a phrase or sound");
    enrollCommand->add_option("-o,--output", enroll.output, "model file to write")->required();
    enrollCommand->add_option("samples", enroll.samples, "example recordings (WAV)")
        ->required()
        ->check(CLI::ExistingFile);
    enrollCommand->add_option("--phrase", enroll.phrases,
                              "key phrase ID:TEXT:LOCALE[:USERS], users comma-separated; "
                              "repeat for several phrases (the samples split evenly among them)");
    enrollCommand
        ->add_option("--default-confidence", enroll.defaultConfidence,
                     "level 0-100 that triggers when a recognition asks for none")
        ->check(CLI::Range(0, 100));
    addModulePath(enrollCommand);

    ListenCommandOptions listen;
    CLI::App* listenCommand = app.add_subcommand("listen", "listen for a model and print events");
    listenCommand->add_option("--model", listen.model, "model file from enroll")
        ->required()
        ->check(CLI::ExistingFile);
    listenCommand->add_option("--input", listen.input,
                              "what to listen to: a recording, - (standard input), fd:N or "
                              "alsa:NAME (else EARSHOT_REFERENCE_INPUT)");
    listenCommand->add_option("--format", listen.format,
                              "layout of raw PCM on - or fd:N, ENCODING:RATE:CHANNELS "
                              "(default s16le:16000:1)");
    uint32_t confidence = 0;
    CLI::Option* confidenceOption =
        listenCommand->add_option("--confidence", confidence, "level 0-100 asked of every phrase")
            ->check(CLI::Range(0, 100));
    listenCommand->add_flag("--restart", listen.restart, "start again after each recognition");
    listenCommand->add_flag("--json", listen.json, "print one JSON object a line");
    listenCommand->add_option("--for", listen.forSeconds, "stop after SECONDS")
        ->check(CLI::PositiveNumber);
    addModulePath(listenCommand);

    DevicesOptions devices;
    CLI::App* devicesCommand =
        app.add_subcommand("devices", "list the ALSA capture devices --input alsa:NAME can use");
    devicesCommand->add_flag("--json", devices.json, "print one JSON object");
    addModulePath(devicesCommand);

    DemoOptions demo;
    CLI::App* demoCommand =
        app.add_subcommand("demo", "enroll the bundled phrase and detect it in a bundled stream");
    demoCommand->add_option("--data", demo.dataDir, "folder of the bundled recordings");
    demoCommand->add_flag("--json", demo.json, "print one JSON object a line");
    demoCommand->add_flag("--realtime", demo.realtime, "listen in real time instead of fast");
    addModulePath(demoCommand);

    ServeOptions serve;
    CLI::App* serveCommand =
        app.add_subcommand("serve", "serve the models to other programs over the event protocol");
    serveCommand->add_option(
        "--uri", serve.uri,
        "tcp://HOST:PORT, unix:///PATH or stdio:// (default " + serve.uri + ")");
    serveCommand->add_option("--model", serve.models, "model files from enroll")
        ->check(CLI::ExistingFile);
    serveCommand->add_option("--model-dir", serve.modelDir, "folder of model files")
        ->check(CLI::ExistingDirectory);
    uint32_t serveConfidence = 0;
    CLI::Option* serveConfidenceOption =
        serveCommand
            ->add_option("--confidence", serveConfidence, "level 0-100 asked of every phrase")
            ->check(CLI::Range(0, 100));
    addModulePath(serveCommand);

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return kExitUsage;
    }

    configureLogging(verbose);
    configureModulePath(modulePath);
    if (*propertiesCommand) return runProperties(properties);
    if (*enrollCommand) return runEnroll(enroll);
    if (*devicesCommand) return runDevices(devices);
    if (*listenCommand) {
        if (*confidenceOption) listen.confidence = confidence;
        return runListen(listen);
    }
    if (*serveCommand) {
        if (*serveConfidenceOption) serve.confidence = serveConfidence;
        return runServe(serve);
    }
    if (demo.dataDir.empty()) demo.dataDir = defaultDataDir();
    return runDemo(demo);
}
