// earshot check-module: checks a device module against the device contract, one check a child
// process, and reports a verdict a check.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "tools/Commands.h"
#include "tools/check/CheckTable.h"
#include "tools/check/ChildRunner.h"
#include "tools/check/Report.h"
#include "tools/support/Paths.h"

namespace earshot {
namespace tool {

namespace {

using namespace earshot::check;

constexpr char kInputVariable[] = "EARSHOT_REFERENCE_INPUT";
constexpr char kPaceVariable[] = "EARSHOT_REFERENCE_PACE";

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

bool loadModels(const std::vector<std::string>& files, CheckModels* models, std::string* error) {
    for (const std::string& file : files) {
        ModelBlock block;
        if (!readModelArgument(file, &block, error)) return false;
        (block.isPhrase ? models->phrase : models->generic) = std::move(block);
        models->builtin = false;
    }
    return true;
}

}  // namespace

int runCheckModule(const CheckModuleOptions& options) {
    // The tool's own timing covers everything it does, the built-in models' enrollment included.
    const auto start = std::chrono::steady_clock::now();
    if (options.listMarkdown) {
        std::cout << checksMarkdown();
        return kExitSuccess;
    }
    std::vector<const Check*> checks;
    std::string error;
    if (!selectChecks(options.only, &checks, &error)) {
        std::cerr << "earshot check-module: " << error << "\n";
        return kExitUsage;
    }
    const std::string dataDir = defaultDataDir();
    CheckContext context;
    context.options.seconds = options.seconds;
    context.options.timeoutMs = options.timeoutMs;
    context.models = builtinModels(dataDir);
    if (!loadModels(options.models, &context.models, &error)) {
        std::cerr << "earshot check-module: " << error << "\n";
        return kExitUsage;
    }
    // The reference device listens to the bundled recording, as fast as it can be read, unless
    // the caller chose otherwise.
    const std::string recording = (std::filesystem::path(dataDir) / "stream.wav").string();
    setenv(kInputVariable, recording.c_str(), 0);
    setenv(kPaceVariable, "fast", 0);

    std::vector<CheckResult> results;
    for (const Check* check : checks) {
        results.push_back({check, runInChild(*check, context)});
        if (options.json) {
            printJsonResult(std::cout, results.back());
        } else {
            printTextResult(std::cout, results.back());
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Summary summary = summarize(results, seconds);
    if (options.json) {
        printJsonSummary(std::cout, summary);
    } else {
        printTextSummary(std::cout, summary);
    }
    if (!options.junit.empty() && !writeJunitReport(options.junit, results, summary, &error)) {
        std::cerr << "earshot check-module: " << error << "\n";
        return kExitFailure;
    }
    return summary.failed > 0 ? kExitFailure : kExitSuccess;
}

}  // namespace tool
}  // namespace earshot
