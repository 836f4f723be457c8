// earshot check-module: checks a device module against the device contract, one check a child
// process, and reports a verdict a check.

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <sstream>

#include "modules/reference/format/Environment.h"
#include "tools/check/CheckTable.h"
#include "tools/check/ChildRunner.h"
#include "tools/check/LimitsProbe.h"
#include "tools/check/Report.h"
#include "tools/commands/Entries.h"
#include "tools/support/BundledData.h"
#include "tools/support/CommandHelp.h"
#include "tools/support/InterruptSignals.h"
#include "tools/support/ModelDataOptions.h"
#include "tools/support/ModelSource.h"
#include "tools/support/Paths.h"

namespace earshot {
namespace tool {

namespace check_module_command {
namespace {

using namespace earshot::check;

struct Options {
    std::vector<std::string> models;  // --model files, each replacing a built-in model.
    ModelSourceOptions source;        // --model-data, --kind, --phrase; model stays empty.
    std::string only;                 // Comma-separated check names; empty for all.
    bool json = false;
    std::string junit;  // JUnit report file; empty for none.
    double seconds = 2.0;
    uint32_t timeoutMs = kDefaultTimeoutMs;
    bool listMarkdown = false;  // Print the README's list of the checks and stop.
    bool strict = false;        // A SKIP or WARN fails the run too.
};

// The checks --only names (all when it is empty), in table order. False with *error naming an
// unknown one.
bool selectChecks(const std::string& only, std::vector<const Check*>* checks, std::string* error) {
    if (only.empty()) {
        for (const Check& check : checkTable()) checks->push_back(&check);
        return true;
    }
    std::vector<std::string> names;
    std::stringstream in(only);
    std::string name;
    while (std::getline(in, name, ',')) {
        if (findCheck(name) == nullptr) {
            *error = "unknown check \"" + name + "\" in --only (the checks are listed in --help)";
            return false;
        }
        names.push_back(name);
    }
    for (const Check& check : checkTable()) {
        for (const std::string& wanted : names) {
            if (wanted == check.name) {
                checks->push_back(&check);
                break;
            }
        }
    }
    return true;
}

// Puts block in place of the built-in model of its kind. False with *error when an earlier
// argument gave that kind already (*given holds those arguments' files, by kind).
bool replaceModel(ModelBlock block, CheckModels* given, CheckModels* models, std::string* error) {
    std::optional<ModelBlock>& earlier = block.isPhrase ? given->phrase : given->generic;
    if (earlier) {
        *error = "both " + earlier->source + " and " + block.source + " are " +
                 (block.isPhrase ? "key-phrase" : "generic") +
                 " models: give one model of each kind at most";
        return false;
    }
    earlier = ModelBlock{{}, block.isPhrase, block.source};
    (block.isPhrase ? models->phrase : models->generic) = std::move(block);
    return true;
}

// Replaces the built-in models with the ones the options give. kExitSuccess, or the exit code
// with *error.
int loadModels(const Options& options, CheckModels* models, std::string* error) {
    CheckModels given;
    for (const std::string& file : options.models) {
        ModelBlock block;
        if (!readModelArgument(file, &block, error)) return kExitUsage;
        if (!replaceModel(std::move(block), &given, models, error)) return kExitUsage;
    }
    if (options.source.modelData.empty()) return kExitSuccess;
    ModelRequest request;
    if (int code = readModelSource(options.source, &request, error); code != kExitSuccess) {
        return code;
    }
    ModelBlock block = blockOfRequest(request, options.source.modelData);
    return replaceModel(std::move(block), &given, models, error) ? kExitSuccess : kExitUsage;
}

bool selected(const std::vector<const Check*>& checks, const char* name) {
    return std::find(checks.begin(), checks.end(), findCheck(name)) != checks.end();
}

int run(const Options& options, const CommandContext& command) {
    // The tool's own timing covers everything it does, the built-in models' enrollment included.
    const auto start = std::chrono::steady_clock::now();
    if (options.listMarkdown) {
        std::cout << checksMarkdown();
        return kExitSuccess;
    }
    std::vector<const Check*> checks;
    std::string error;
    if (!selectChecks(options.only, &checks, &error)) {
        return command.fail(error, kExitUsage);
    }
    const std::string dataDir = defaultDataDir();
    CheckContext context;
    context.options.seconds = options.seconds;
    context.options.timeoutMs = options.timeoutMs;
    context.recordChecked = selected(checks, "module.record");
    // A bad model argument is named before any child runs.
    context.models = builtinModels(dataDir);
    if (int code = loadModels(options, &context.models, &error); code != kExitSuccess) {
        return command.fail(error, code);
    }
    // The reference device listens to the bundled recording, as fast as it can be read, unless
    // the caller chose otherwise.
    const std::string recording = bundledStream(dataDir);
    setenv(reference::kInputVariable, recording.c_str(), 0);
    setenv(reference::kPaceVariable, reference::kPaceFast, 0);
    // Ctrl-C ends the check that runs and prints what was found so far: the children inherit
    // the mask, and the runner takes the signal.
    const sigset_t interrupts = interruptSignals();
    sigprocmask(SIG_BLOCK, &interrupts, nullptr);

    bool interrupted = false;
    if (selected(checks, "recognition.phrases")) {
        PhraseLimits limits;
        if (probePhraseLimits(context, &limits, &interrupted)) {
            fitToLimits(limits, &context.models);
        }
    }
    std::vector<CheckResult> results;
    const Check* cut = nullptr;  // The check an interrupt ended, if any.
    for (const Check* check : checks) {
        Verdict verdict;
        if (!interrupted) verdict = runInChild(*check, context, &interrupted);
        if (interrupted) {
            cut = check;
            break;
        }
        results.push_back({check, std::move(verdict)});
        if (options.json) {
            printJsonResult(std::cout, results.back());
        } else {
            printTextResult(std::cout, results.back());
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Summary summary = summarize(results, seconds);
    summary.strict = options.strict;
    if (cut != nullptr) summary.interruptedDuring = cut->name;
    if (options.json) {
        printJsonSummary(std::cout, summary);
    } else {
        printTextSummary(std::cout, summary);
    }
    if (!options.junit.empty() && !writeJunitReport(options.junit, results, summary, &error)) {
        return command.fail(error);
    }
    if (cut != nullptr) return kExitInterrupted;
    return summary.runFailed() ? kExitFailure : kExitSuccess;
}

CommandRun declare(CLI::App* command) {
    auto options = std::make_shared<Options>();
    command
        ->add_option("--model", options->models,
                     "model to load instead of the built-in one of its kind: a reference model "
                     "file or a raw legacy sound model block; repeatable")
        ->type_name("FILE")
        ->check(CLI::ExistingFile);
    declareModelData(command, &options->source);
    command->add_option("--only", options->only, "comma-separated checks to run")
        ->type_name("NAMES");
    command->add_flag("--json", options->json, "print one JSON object a check");
    command->add_option("--junit", options->junit, "write a JUnit XML report to FILE")
        ->type_name("FILE");
    command->add_option("--seconds", options->seconds, "how long the timed checks run (default 2)")
        ->type_name("N")
        ->check(CLI::Range(0.01, 3600.0));
    command
        ->add_option("--timeout-ms", options->timeoutMs,
                     "how long a device call may take before it counts as hung (default " +
                         std::to_string(kDefaultTimeoutMs) + ")")
        ->type_name("N")
        ->check(CLI::Range(1u, 3600000u));
    command->add_flag("--strict", options->strict,
                      "fail the run (exit 1) when any check is skipped or warns, not only when "
                      "one fails");
    command->add_flag("--list-markdown", options->listMarkdown)->group("");
    command->footer(checksHelp());
    describeCommand(command,
                    {modulePathVariable(), referenceInputVariable(), referencePaceVariable()},
                    "a check failed (with --strict, also one skipped or warned), or the module "
                    "could not be checked");
    return [options](const CommandContext& context) { return run(*options, context); };
}

}  // namespace
}  // namespace check_module_command

Command checkModuleCommand() {
    return {"check-module", "check a device module against the device contract, one check a child",
            check_module_command::declare};
}

}  // namespace tool
}  // namespace earshot
