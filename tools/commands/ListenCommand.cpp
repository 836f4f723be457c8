// earshot listen: loads a model and prints its events as they arrive, then one closing summary
// (a line, or with --json one object) however listening ends.

#include <nlohmann/json.hpp>

#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>

#include "modules/reference/format/Environment.h"
#include "tools/commands/Entries.h"
#include "tools/support/CommandHelp.h"
#include "tools/support/DeviceTrace.h"
#include "tools/support/DropCount.h"
#include "tools/support/EventFormat.h"
#include "tools/support/InputChoice.h"
#include "tools/support/Listener.h"
#include "tools/support/ModelDataOptions.h"
#include "tools/support/ModelSource.h"
#include "tools/support/OptionChecks.h"
#include "tools/support/Plural.h"
#include "tools/support/ReferenceIdentity.h"
#include "tools/support/Service.h"
#include "tools/support/Status.h"
#include "tools/support/UsageErrors.h"

namespace earshot {
namespace tool {

namespace listen_command {
namespace {

// Binds a recognition service, listens for one model on it and prints each event as it arrives, as
// text or as JSON lines. run() settles the input, the trace file and the model before it binds the
// service, then copies the options into ListenOptions and stays in listen() until listening ends.
// After that the order matters: the service is released, the trace is finished, and only then are
// the dropped frames read and the summary printed. Failures found after listening are returned
// once the summary is out.
struct Options {
    ModelSourceOptions source;
    InputOptions input;  // Empty fields: the environment's EARSHOT_REFERENCE_* variables.
    // Unset means the user asked for no level, which is kept apart from an explicit 0, a valid
    // level.
    std::optional<uint32_t> confidence;
    bool restart = false;
    bool json = false;
    // The option accepts only positive seconds, so 0 can only mean that --for was not given;
    // stateEverySeconds works the same way.
    double forSeconds = 0.0;
    // Optional because a number cannot stand for "not given" here: negative values raise the level
    // and are as valid as positive ones.
    std::optional<int32_t> thresholdFactor;
    double stateEverySeconds = 0.0;
    std::string noiseSuppression;  // "on", "off", or empty: the device's default.
    TraceOptions trace;
};

// Used both for the values --noise-suppression accepts and for the comparison in run(), so the two
// cannot drift apart.
constexpr char kOn[] = "on";
constexpr char kOff[] = "off";

// The two formats differ on failure. JSON output still gets its closing object, with an added
// "error" field, so a reader can count on a last line; text output prints nothing here and leaves
// the message to context.fail() in run().
void printSummary(const Options& options, const ListenResult& result, uint64_t dropped) {
    if (options.json) {
        nlohmann::json summary = {{"kind", "summary"},
                                  {"ended_by", endReason(result)},
                                  {"detections", result.detections},
                                  {"dropped_frames", dropped}};
        if (result.failedStatus != 0) summary["error"] = failureText(result);
        std::cout << summary.dump() << std::endl;
        return;
    }
    if (result.failedStatus != 0) return;
    std::cout << counted(static_cast<size_t>(result.detections), "detection") << ", "
              << endReason(result) << ", " << counted(dropped, "frame") << " dropped\n";
}

// Why the --trace file cannot be written where it is named, or empty: it is not to replace the
// model or the input listened to, and its folder must be there.
std::string checkTraceFile(const Options& options) {
    const std::string& file = options.trace.file;
    if (file.empty()) return "";
    // Options left empty are skipped. An input such as - or alsa:NAME normally names no file, so
    // the comparison fails, returns false through ec and refuses nothing; the same holds for a
    // trace file that does not exist yet.
    for (const std::string* other :
         {&options.source.model, &options.source.modelData, &options.input.input}) {
        std::error_code ec;
        if (!other->empty() && std::filesystem::equivalent(file, *other, ec)) {
            return "the trace " + file + " is " + *other + "; name another file";
        }
    }
    // A bare name such as trace.csv has an empty parent path, meaning the current folder, and
    // needs no folder check. For out/trace.csv the folder is out, which must already exist because
    // it is not created here.
    const std::filesystem::path folder = std::filesystem::path(file).parent_path();
    std::error_code ec;
    if (!folder.empty() && !std::filesystem::is_directory(folder, ec)) {
        return "cannot write the trace " + file + ": no folder " + folder.string();
    }
    return "";
}

// The trace and level line, which only the reference device gives: false with *error when the
// service is bound to another.
bool startTrace(DeviceTrace* trace, const Options& options, const BoundRevisionService& bound,
                std::string* error) {
    // With neither --trace nor --levels asked for, any device will do, so the device check is
    // skipped.
    if (!options.trace.wanted()) return true;
    trace->start();
    if (isReferenceDevice(*bound.service)) return true;
    *error = std::string(options.trace.levels ? "--levels" : "--trace") +
             " needs the reference device; " +
             (bound.moduleFile.empty() ? "the module" : bound.moduleFile) + " is another device";
    return false;
}

int run(const Options& options, const CommandContext& context) {
    std::string error;
    // The input first: a bad one is named before anything is read or loaded.
    if (!chooseInput(options.input, &error)) return context.fail(error);
    // Comes after chooseInput() and before the model is read, so a trace path that would overwrite
    // the model or the recording is refused while both are still untouched.
    if (std::string why = checkTraceFile(options); !why.empty()) {
        return context.fail(why, kExitUsage);
    }
    ModelRequest request;
    // readModelSource() picks the exit code itself, and it is passed on unchanged along with the
    // message.
    if (int code = readModelSource(options.source, &request, &error); code != kExitSuccess) {
        return context.fail(error, code);
    }

    // A new thread inherits the signal mask of the thread that creates it, so this comes before
    // the service is made and before listening begins.
    blockInterruptSignals();
    // Declared before bound, so on an early return the service is released first and the trace is
    // destroyed after it.
    DeviceTrace trace(options.trace);
    if (options.trace.wanted() && !trace.prepare(&error)) return context.fail(error);
    BoundRevisionService bound;
    if (!makeService(context.modulePath, &bound, &error)) return context.fail(error);
    // Only a notice: it goes to standard error and listening continues with whatever input the
    // service uses.
    const std::string unread =
        unreadInputNotice(*bound.service, options.input, context.modulePath, bound.moduleFile);
    if (!unread.empty()) std::cerr << context.prefix() << unread << std::endl;
    // Has to follow makeService(), because whether a trace is possible depends on which device was
    // bound.
    if (!startTrace(&trace, options, bound, &error)) return context.fail(error, kExitUsage);
    ListenOptions listenOptions;
    listenOptions.confidence = options.confidence;
    listenOptions.restart = options.restart;
    listenOptions.forSeconds = options.forSeconds;
    listenOptions.thresholdFactor = options.thresholdFactor;
    listenOptions.stateEverySeconds = options.stateEverySeconds;
    // With the option left empty the field stays unset and the device's default applies. The
    // option's check lets through only "on" and "off", so whatever is not "on" here is "off".
    if (!options.noiseSuppression.empty()) {
        listenOptions.noiseSuppression = options.noiseSuppression == kOn;
    }
    // Left out with --json, so that standard output holds nothing but JSON objects, one a line.
    if (!options.json) {
        const std::string& model =
            options.source.model.empty() ? options.source.modelData : options.source.model;
        listenOptions.onStarted = [&](int32_t id) {
            std::cout << "listening for " << model << " (model " << id << ")" << std::endl;
        };
    }
    // Runs until listening ends and hands each event to the callback. Each line ends in std::endl
    // so that it is flushed at once; through a pipe, events would otherwise sit in the buffer.
    ListenResult result =
        listen(*bound.service, request, listenOptions, [&](const ReceivedEvent& e) {
            if (options.json) {
                std::cout << eventJson(e).dump() << std::endl;
            } else {
                std::cout << formatEventLine(e) << std::endl;
            }
        });
    // Releasing the service closes the device, which reports the last of any dropped audio.
    bound.service.clear();
    const bool traced = trace.finish(&error);
    // Printed before the checks below return, so a trace that could not be finished or a failed
    // call still leaves the summary. The dropped count is read here, after the release, to include
    // what the closing device reports.
    printSummary(options, result, droppedFrames());
    if (!traced) return context.fail(error);
    // Hearing no frame is not a failure by itself: the missing file is explained on standard error
    // and the exit code still depends on the result below.
    if (!options.trace.file.empty() && !trace.traced()) {
        std::cerr << context.prefix() << "no trace written to " << options.trace.file
                  << ": no frame was heard\n";
    }
    if (result.failedStatus != 0) return context.fail(failureText(result));
    return kExitSuccess;
}

void declareModelSource(CLI::App* command, ModelSourceOptions* source) {
    CLI::Option* model = command->add_option("--model", source->model, "model file from enroll")
                             ->check(CLI::ExistingFile);
    // CLI11 refuses --model together with the model data option, and the callback in declare()
    // refuses the lack of both, so run() gets exactly one source.
    declareModelData(command, source)->excludes(model);
}

void declareTraceOptions(CLI::App* command, TraceOptions* trace) {
    command
        ->add_option("--trace", trace->file,
                     "write FILE, a CSV row each 10 ms: time, input level (dBFS), each "
                     "phrase's confidence and level (reference device only; see earshot plot)")
        ->type_name("FILE");
    command->add_flag("--levels", trace->levels,
                      "show the input level and the best confidence as it listens, on standard "
                      "error (reference device only)");
}

CommandRun declare(CLI::App* command) {
    describeCommand(
        command,
        {modulePathVariable(), referenceInputVariable(), referenceFormatVariable(),
         referencePaceVariable(), referenceTraceVariable()},
        "the device could not be bound, a call failed, or the trace could not be written");
    auto options = std::make_shared<Options>();
    declareModelSource(command, &options->source);
    // The variable's name is joined in from the constant, here and for --pace, so the help text
    // follows it if it changes.
    command->add_option("--input", options->input.input,
                        std::string("what to listen to: a recording, - (standard input), fd:N or "
                                    "alsa:NAME (else ") +
                            reference::kInputVariable + ")");
    command->add_option("--format", options->input.format,
                        "layout of raw PCM on - or fd:N, ENCODING:RATE:CHANNELS "
                        "(default s16le:16000:1)");
    command
        ->add_option("--pace", options->input.pace,
                     std::string("how a recording or an ALSA capture is read: realtime (as "
                                 "spoken) or fast (as fast as detection goes); else ") +
                         reference::kPaceVariable + ", else realtime")
        ->check(oneOf({reference::kPaceRealtime, reference::kPaceFast}));
    command->add_option("--confidence", options->confidence, "level 0-100 asked of every phrase")
        ->check(confidenceLevel());
    command->add_flag("--restart", options->restart, "start again after each recognition");
    command->add_flag("--json", options->json, "print one JSON object a line");
    command->add_option("--for", options->forSeconds, "stop after SECONDS")
        ->check(positiveSeconds());
    command->add_option("--threshold-factor", options->thresholdFactor,
                        "lower every phrase's level by N points (raise it when negative), within "
                        "the model's range");
    command
        ->add_option("--state-every", options->stateEverySeconds,
                     "ask for the model's state every SECONDS; each answer is an event")
        ->check(positiveSeconds());
    command
        ->add_option("--noise-suppression", options->noiseSuppression,
                     "turn the device's noise suppression on or off for the recognition")
        ->check(oneOf({kOn, kOff}));
    declareTraceOptions(command, &options->trace);
    // Runs after parsing, when all the values are known: both rules span more than one option,
    // which a check on a single option cannot see. Refusing here means run() can rely on having a
    // model source.
    command->callback([options] {
        if (options->source.model.empty() && options->source.modelData.empty()) {
            refuseUsage("--model or --model-data is required");
        }
        const std::string misplaced = misplacedFormat(options->input);
        if (!misplaced.empty()) refuseUsage(misplaced);
    });
    return [options](const CommandContext& context) { return run(*options, context); };
}

}  // namespace
}  // namespace listen_command

Command listenCommand() {
    return {"listen", "listen for a model and print events", listen_command::declare};
}

}  // namespace tool
}  // namespace earshot
