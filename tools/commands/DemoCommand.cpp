// earshot demo: enrolls the bundled phrase, listens to the bundled stream in which it is spoken
// twice among other speech and noise, and checks each detection against where the phrase
// really lies (stream.json beside the recordings).

#include <nlohmann/json.hpp>

#include "modules/reference/format/Environment.h"
#include "modules/reference/format/EventData.h"
#include "modules/reference/format/ModelFormat.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>

#include "tools/commands/Entries.h"
#include "tools/support/BundledData.h"
#include "tools/support/CommandHelp.h"
#include "tools/support/Enroll.h"
#include "tools/support/EventFormat.h"
#include "tools/support/Listener.h"
#include "tools/support/Paths.h"
#include "tools/support/Plural.h"
#include "tools/support/Service.h"
#include "tools/support/Status.h"

namespace earshot {
namespace tool {

namespace fs = std::filesystem;
using RecognitionStatus = ISoundTriggerHwCallback::RecognitionStatus;

namespace demo_command {
namespace {

// How far a detected match may lie outside the phrase's true span and still count.
constexpr uint32_t kToleranceMs = 300;

// The bundled phrase's id, locale and only user in the model demo enrolls.
constexpr uint32_t kPhraseId = 1;
constexpr char kLocale[] = "en";
constexpr uint32_t kUser = 1;

struct Options {
    std::string dataDir;  // Empty for the bundled recordings' own folder.
    bool json = false;
    bool realtime = false;
};

struct Occurrence {
    uint32_t startMs;
    uint32_t endMs;
    bool found = false;
};

struct DemoData {
    std::string phrase;
    std::vector<std::string> samples;
    std::string stream;
    std::vector<Occurrence> occurrences;
};

// {"phrase": TEXT, "occurrences": [{"start_ms": N, "end_ms": N}...]}, checked whole so that
// reading it cannot throw.
bool isDemoTruth(const nlohmann::json& json) {
    if (!json.is_object() || !json.contains("phrase") || !json["phrase"].is_string() ||
        !json.contains("occurrences") || !json["occurrences"].is_array()) {
        return false;
    }
    auto isMs = [](const nlohmann::json& o, const char* key) {
        return o.contains(key) && o[key].is_number_unsigned() &&
               o[key].get<uint64_t>() <= UINT32_MAX;
    };
    for (const auto& o : json["occurrences"]) {
        if (!o.is_object() || !isMs(o, "start_ms") || !isMs(o, "end_ms")) return false;
    }
    return true;
}

bool loadDemoData(const std::string& dir, DemoData* data, std::string* error) {
    std::ifstream in(bundledStreamTruth(dir));
    if (!in) {
        *error = "no stream.json in " + dir + " (use --data DIR)";
        return false;
    }
    nlohmann::json json = nlohmann::json::parse(in, nullptr, false);
    if (!isDemoTruth(json)) {
        *error = "stream.json in " + dir + " is malformed";
        return false;
    }
    data->phrase = json["phrase"].get<std::string>();
    for (const auto& o : json["occurrences"]) {
        data->occurrences.push_back({o["start_ms"].get<uint32_t>(), o["end_ms"].get<uint32_t>()});
    }
    data->samples = bundledEnrollSamples(dir);
    data->stream = bundledStream(dir);
    if (data->samples.empty() || !fs::exists(data->stream)) {
        *error = "the recordings are missing from " + dir;
        return false;
    }
    return true;
}

// Marks the occurrence the detection found; false when it found none (a false detection).
bool judge(const ReceivedEvent& event, std::vector<Occurrence>* occurrences) {
    reference::EventData match;
    if (!reference::decodeEventData(event.data.data(), event.data.size(), &match)) return false;
    uint32_t middle = match.startMs + (match.endMs - match.startMs) / 2;
    for (Occurrence& o : *occurrences) {
        if (o.found) continue;
        uint32_t from = o.startMs > kToleranceMs ? o.startMs - kToleranceMs : 0;
        if (middle >= from && middle <= o.endMs + kToleranceMs) {
            o.found = true;
            return true;
        }
    }
    return false;
}

// The bundled phrase as a model request: one phrase, one user, at the default level.
bool enrollPhrase(const DemoData& data, ModelRequest* request, std::string* error) {
    const PhraseArgument phrase{kPhraseId, data.phrase, kLocale, {kUser}};
    reference::ReferenceModel model;
    return enrollModel(data.samples, {phrase}, reference::kDefaultConfidence, &model, error) &&
           makeModelRequest(reference::encodeModel(model), request, error);
}

// Makes the reference device listen to the stream, in real time or as fast as it can.
void chooseStream(const std::string& stream, bool realtime) {
    setenv(reference::kInputVariable, stream.c_str(), 1);
    setenv(reference::kPaceVariable, realtime ? reference::kPaceRealtime : reference::kPaceFast, 1);
}

struct Tally {
    int trueDetections = 0;
    int falseDetections = 0;
};

// Judges a detection against the occurrences, counts it and prints the event with its verdict.
void showEvent(const ReceivedEvent& event, bool json, std::vector<Occurrence>* occurrences,
               Tally* tally) {
    const bool detection = event.hasStatus(RecognitionStatus::SUCCESS);
    const bool isTrue = detection && judge(event, occurrences);
    if (detection) (isTrue ? tally->trueDetections : tally->falseDetections)++;
    if (json) {
        nlohmann::json line = eventJson(event);
        if (detection) line["verdict"] = isTrue ? "true" : "false";
        std::cout << line.dump() << std::endl;
        return;
    }
    std::cout << formatEventLine(event)
              << (detection ? (isTrue ? "  [true detection]" : "  [FALSE detection]") : "")
              << std::endl;
}

// Prints the verdict of the whole demo; true when it passed.
bool printSummary(bool json, const DemoData& data, const Tally& tally, const ListenResult& result) {
    const int expected = static_cast<int>(data.occurrences.size());
    const bool ok =
        tally.trueDetections == expected && tally.falseDetections == 0 && result.inputEnded;
    if (json) {
        nlohmann::json summary = {{"kind", "summary"},
                                  {"phrase", data.phrase},
                                  {"expected", expected},
                                  {"true_detections", tally.trueDetections},
                                  {"false_detections", tally.falseDetections},
                                  {"input_ended", result.inputEnded},
                                  {"ok", ok}};
        std::cout << summary.dump() << std::endl;
        return ok;
    }
    std::cout << "demo " << (ok ? "passed" : "FAILED") << ": " << tally.trueDetections << " of "
              << counted(static_cast<size_t>(expected), "phrase") << " detected, "
              << counted(static_cast<size_t>(tally.falseDetections), "false detection")
              << ", input " << (result.inputEnded ? "ended" : "did not end") << "\n";
    return ok;
}

int run(const Options& options, const CommandContext& context) {
    const std::string dir = options.dataDir.empty() ? defaultDataDir() : options.dataDir;
    DemoData data;
    ModelRequest request;
    std::string error;
    if (!loadDemoData(dir, &data, &error) || !enrollPhrase(data, &request, &error)) {
        return context.fail(error);
    }
    chooseStream(data.stream, options.realtime);
    if (!options.json) {
        std::cout << "enrolled \"" << data.phrase << "\" from "
                  << counted(data.samples.size(), "recording") << "; listening to " << data.stream
                  << "\n";
    }

    blockInterruptSignals();
    BoundRevisionService bound;
    if (!makeService(context.modulePath, &bound, &error)) return context.fail(error);
    ListenOptions listenOptions;
    listenOptions.restart = true;
    Tally tally;
    const ListenResult result =
        listen(*bound.service.get(), request, listenOptions, [&](const ReceivedEvent& event) {
            showEvent(event, options.json, &data.occurrences, &tally);
        });
    if (result.failedStatus != 0) {
        return context.fail(result.failedCall + " failed: " + describeStatus(result.failedStatus));
    }
    return printSummary(options.json, data, tally, result) ? kExitSuccess : kExitFailure;
}

CommandRun declare(CLI::App* command) {
    describeCommand(command, {modulePathVariable()},
                    "the demo missed or misplaced a detection, or a call failed");
    auto options = std::make_shared<Options>();
    command->add_option("--data", options->dataDir, "folder of the bundled recordings");
    command->add_flag("--json", options->json, "print one JSON object a line");
    command->add_flag("--realtime", options->realtime, "listen in real time instead of fast");
    return [options](const CommandContext& context) { return run(*options, context); };
}

}  // namespace
}  // namespace demo_command

Command demoCommand() {
    return {"demo", "enroll the bundled phrase and detect it in a bundled stream",
            demo_command::declare};
}

}  // namespace tool
}  // namespace earshot
