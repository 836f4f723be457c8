// earshot: a command-line service host for the sound trigger service. It serves one client,
// itself: it creates the service object over the device module and calls its operations.

#include <CLI/CLI.hpp>

#include <iostream>

#include "tools/Commands.h"
#include "tools/check/CheckTable.h"
#include "tools/support/Logging.h"
#include "tools/support/ModelSource.h"
#include "tools/support/ModuleFile.h"
#include "tools/support/OptionChecks.h"
#include "tools/support/Paths.h"

using namespace earshot::tool;

int main(int argc, char** argv) {
    CLI::App app{"earshot: run the sound trigger service against a device module"};
    app.set_version_flag("--version", "earshot " EARSHOT_VERSION);
    app.require_subcommand(1);

    std::string modulePath;
    bool verbose = false;
    auto addModulePath = [&](CLI::App* command) {
        command->add_option("--module-path", modulePath,
                            "folder the device module must be bound from (its "
                            "sound_trigger.primary.so, else sound_trigger.default.so)");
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
        ->check(confidenceLevel());
    addModulePath(enrollCommand);

    ListenCommandOptions listen;
    CLI::App* listenCommand = app.add_subcommand("listen", "listen for a model and print events");
    CLI::Option* modelOption =
        listenCommand->add_option("--model", listen.model, "model file from enroll")
            ->check(CLI::ExistingFile);
    CLI::Option* modelDataOption =
        listenCommand
            ->add_option("--model-data", listen.modelData,
                         "a device's own model data, loaded as it is (instead of --model)")
            ->check(CLI::ExistingFile)
            ->excludes(modelOption);
    CLI::Option* kindOption =
        listenCommand
            ->add_option("--kind", listen.kind,
                         "the type of --model-data's model: generic or keyphrase")
            ->check(oneOf({kKindGeneric, kKindKeyPhrase}))
            ->needs(modelDataOption);
    modelDataOption->needs(kindOption);
    listenCommand
        ->add_option("--phrase", listen.phrases,
                     "a phrase of --model-data's key-phrase model, ID:TEXT:LOCALE[:USERS]; "
                     "repeat for several")
        ->needs(modelDataOption);
    listenCommand->add_option("--input", listen.input,
                              "what to listen to: a recording, - (standard input), fd:N or "
                              "alsa:NAME (else EARSHOT_REFERENCE_INPUT)");
    listenCommand->add_option("--format", listen.format,
                              "layout of raw PCM on - or fd:N, ENCODING:RATE:CHANNELS "
                              "(default s16le:16000:1)");
    uint32_t confidence = 0;
    CLI::Option* confidenceOption =
        listenCommand->add_option("--confidence", confidence, "level 0-100 asked of every phrase")
            ->check(confidenceLevel());
    listenCommand->add_flag("--restart", listen.restart, "start again after each recognition");
    listenCommand->add_flag("--json", listen.json, "print one JSON object a line");
    listenCommand->add_option("--for", listen.forSeconds, "stop after SECONDS")
        ->check(positiveSeconds());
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

    CheckModuleOptions checkModule;
    CLI::App* checkModuleCommand = app.add_subcommand(
        "check-module", "check a device module against the device contract, one check a child");
    checkModuleCommand
        ->add_option("--model", checkModule.models,
                     "model to load instead of the built-in one of its kind: a reference model "
                     "file or a raw legacy sound model block; repeatable")
        ->type_name("FILE")
        ->check(CLI::ExistingFile);
    checkModuleCommand->add_option("--only", checkModule.only, "comma-separated checks to run")
        ->type_name("NAMES");
    checkModuleCommand->add_flag("--json", checkModule.json, "print one JSON object a check");
    checkModuleCommand->add_option("--junit", checkModule.junit, "write a JUnit XML report to FILE")
        ->type_name("FILE");
    checkModuleCommand
        ->add_option("--seconds", checkModule.seconds, "how long the timed checks run (default 2)")
        ->type_name("N")
        ->check(CLI::Range(0.01, 3600.0));
    checkModuleCommand
        ->add_option("--timeout-ms", checkModule.timeoutMs,
                     "how long a device call may take before it counts as hung (default 5000)")
        ->type_name("N")
        ->check(CLI::Range(1u, 3600000u));
    checkModuleCommand->add_flag("--list-markdown", checkModule.listMarkdown)->group("");
    checkModuleCommand->footer(earshot::check::checksHelp());
    addModulePath(checkModuleCommand);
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

    if (*listenCommand && listen.model.empty() && listen.modelData.empty()) {
        std::cerr << "--model or --model-data is required\nRun with --help for more information.\n";
        return kExitUsage;
    }

    configureLogging(verbose);
    std::string error;
    if (!modulePath.empty() && !checkModuleFolder(modulePath, &error)) {
        std::cerr << "earshot: " << error << "\n";
        return kExitFailure;
    }
    configureModulePath(modulePath);
    if (*propertiesCommand) {
        properties.modulePath = modulePath;
        return runProperties(properties);
    }
    if (*enrollCommand) return runEnroll(enroll);
    if (*devicesCommand) return runDevices(devices);
    if (*listenCommand) {
        if (*confidenceOption) listen.confidence = confidence;
        listen.modulePath = modulePath;
        return runListen(listen);
    }
    if (*checkModuleCommand) return runCheckModule(checkModule);
    if (*serveCommand) {
        if (*serveConfidenceOption) serve.confidence = serveConfidence;
        serve.modulePath = modulePath;
        return runServe(serve);
    }
    if (demo.dataDir.empty()) demo.dataDir = defaultDataDir();
    demo.modulePath = modulePath;
    return runDemo(demo);
}
