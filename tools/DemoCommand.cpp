// earshot demo: enrolls the bundled phrase, listens to the bundled stream in which it is spoken
// twice among other speech and noise, and checks each detection against where the phrase
// really lies (stream.json beside the recordings).

#include <nlohmann/json.hpp>

#include "modules/reference/format/EventData.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "Commands.h"
#include "Enroll.h"
#include "EventFormat.h"
#include "Listener.h"
#include "Plural.h"
#include "Service.h"
#include "Status.h"

namespace earshot {
namespace tool {

namespace fs = std::filesystem;

namespace {

// How far a detected match may lie outside the phrase's true span and still count.
constexpr uint32_t kToleranceMs = 300;

// The true span of one spoken phrase, in milliseconds on the stream's clock. found is set by judge
// at the first detection that matches, so one occurrence is credited at most once.
struct Occurrence {
    uint32_t startMs;
    uint32_t endMs;
    bool found = false;
};

// Filled by loadDemoData from one folder: phrase and occurrences come from stream.json, samples
// are the paths of the .wav files under enroll, and stream is the path of stream.wav.
struct DemoData {
    std::string phrase;
    std::vector<std::string> samples;
    std::string stream;
    std::vector<Occurrence> occurrences;
};

// {"phrase": TEXT, "occurrences": [{"start_ms": N, "end_ms": N}...]}, checked whole so that
// reading it cannot throw.
bool isDemoTruth(const nlohmann::json& json) {
    // contains must come before each [] here: on a const json object, operator[] requires that the
    // key exists.
    if (!json.is_object() || !json.contains("phrase") || !json["phrase"].is_string() ||
        !json.contains("occurrences") || !json["occurrences"].is_array()) {
        return false;
    }
    // Accepts only unsigned integers that fit uint32_t, so -5, 1.5 and 4294967296 are all refused
    // and the get<uint32_t>() calls in loadDemoData lose nothing.
    auto isMs = [](const nlohmann::json& o, const char* key) {
        return o.contains(key) && o[key].is_number_unsigned() &&
               o[key].get<uint64_t>() <= UINT32_MAX;
    };
    for (const auto& o : json["occurrences"]) {
        if (!o.is_object() || !isMs(o, "start_ms") || !isMs(o, "end_ms")) return false;
    }
    return true;
}

// Appends to data rather than clearing it, so it expects a fresh DemoData; after a failure data
// may be partly filled.
bool loadDemoData(const std::string& dir, DemoData* data, std::string* error) {
    std::ifstream in(fs::path(dir) / "stream.json");
    if (!in) {
        *error = "no stream.json in " + dir + " (use --data DIR)";
        return false;
    }
    // With exceptions turned off, bad syntax gives a discarded value, which is not an object, so
    // isDemoTruth refuses it along with JSON of the wrong shape.
    nlohmann::json json = nlohmann::json::parse(in, nullptr, false);
    if (!isDemoTruth(json)) {
        *error = "stream.json in " + dir + " is malformed";
        return false;
    }
    data->phrase = json["phrase"].get<std::string>();
    for (const auto& o : json["occurrences"]) {
        data->occurrences.push_back({o["start_ms"].get<uint32_t>(), o["end_ms"].get<uint32_t>()});
    }
    std::error_code ec;
    // Given ec, a missing enroll folder yields an empty range instead of an exception; the empty
    // samples list is then reported below.
    for (const auto& entry : fs::directory_iterator(fs::path(dir) / "enroll", ec)) {
        if (entry.path().extension() == ".wav") data->samples.push_back(entry.path().string());
    }
    // Directory order is unspecified, so sorting gives enrollment the same sequence on each run.
    std::sort(data->samples.begin(), data->samples.end());
    data->stream = (fs::path(dir) / "stream.wav").string();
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
    // The midpoint decides, not the two ends. A match at 1000 to 1800 has its middle at 1400; for
    // an occurrence at 1500 to 2300 the window is 1200 to 2600, so it counts.
    uint32_t middle = match.startMs + (match.endMs - match.startMs) / 2;
    for (Occurrence& o : *occurrences) {
        // A second detection of an occurrence already found passes over it and, unless another one
        // fits, is judged false.
        if (o.found) continue;
        // The times are unsigned: without this clamp an occurrence starting at 100 would wrap to a
        // huge lower bound and never match.
        uint32_t from = o.startMs > kToleranceMs ? o.startMs - kToleranceMs : 0;
        if (middle >= from && middle <= o.endMs + kToleranceMs) {
            o.found = true;
            return true;
        }
    }
    return false;
}

}  // namespace

// Enrolls in memory, listens through the service and scores the events. The exit code is success
// only when the final score is perfect; setup and service failures return early without a summary.
int runDemo(const DemoOptions& options) {
    std::string dir = options.dataDir;
    DemoData data;
    std::string error;
    if (!loadDemoData(dir, &data, &error)) {
        std::cerr << "earshot demo: " << error << "\n";
        return kExitFailure;
    }
    PhraseArgument phrase{1, data.phrase, "en", {1}};
    reference::ReferenceModel model;
    // With a single phrase there is one group, so the whole set of recordings goes into one
    // template, with 55 as its default confidence.
    if (!enrollModel(data.samples, {phrase}, 55, &model, &error)) {
        std::cerr << "earshot demo: " << error << "\n";
        return kExitFailure;
    }
    ModelRequest request;
    // The model goes through its encoded bytes, so the demo takes the same decoding step as a
    // model file written by earshot enroll.
    if (!makeModelRequest(reference::encodeModel(model), &request, &error)) {
        std::cerr << "earshot demo: " << error << "\n";
        return kExitFailure;
    }
    // Both variables are set before the service is made, and the final 1 replaces values inherited
    // from the shell.
    setenv("EARSHOT_REFERENCE_INPUT", data.stream.c_str(), 1);
    setenv("EARSHOT_REFERENCE_PACE", options.realtime ? "realtime" : "fast", 1);
    if (!options.json) {
        std::cout << "enrolled \"" << data.phrase << "\" from "
                  << counted(data.samples.size(), "recording") << "; listening to " << data.stream
                  << "\n";
    }

    // Must come before makeService, since only threads started after the mask is set inherit it.
    blockInterruptSignals();
    BoundService bound;
    if (!makeService(options.modulePath, &bound, &error)) {
        std::cerr << "earshot demo: " << error << "\n";
        return kExitFailure;
    }
    SoundTriggerHalImpl* service = bound.service.get();
    ListenOptions listenOptions;
    // Recognition stops with each detection, so without a restart the run would end at the first
    // phrase.
    listenOptions.restart = true;
    int trueDetections = 0, falseDetections = 0;
    ListenResult result = listen(*service, request, listenOptions, [&](const ReceivedEvent& e) {
        // Model events and recognition events with a nonzero status, such as the abort at the end
        // of input, are printed but not scored.
        bool detection = e.kind != ReceivedEvent::Kind::kModel && e.status == 0;
        // judge marks an occurrence as found, so the && keeps it from running for anything but a
        // detection. listen calls this lambda on the calling thread, so the counters need no lock.
        bool isTrue = detection && judge(e, &data.occurrences);
        if (detection) (isTrue ? trueDetections : falseDetections)++;
        if (options.json) {
            nlohmann::json json = eventJson(e);
            if (detection) json["verdict"] = isTrue ? "true" : "false";
            std::cout << json.dump() << std::endl;
        } else {
            std::cout << formatEventLine(e)
                      << (detection ? (isTrue ? "  [true detection]" : "  [FALSE detection]") : "")
                      << std::endl;
        }
    });
    if (result.failedStatus != 0) {
        std::cerr << "earshot demo: " << result.failedCall
                  << " failed: " << describeStatus(result.failedStatus) << "\n";
        return kExitFailure;
    }
    int expected = static_cast<int>(data.occurrences.size());
    // Finding every phrase is not enough: two occurrences with two true detections and one repeat
    // still fail, and so does a run that was interrupted before the input ended.
    bool ok = trueDetections == expected && falseDetections == 0 && result.inputEnded;
    if (options.json) {
        nlohmann::json summary = {{"kind", "summary"},
                                  {"phrase", data.phrase},
                                  {"expected", expected},
                                  {"true_detections", trueDetections},
                                  {"false_detections", falseDetections},
                                  {"input_ended", result.inputEnded},
                                  {"ok", ok}};
        std::cout << summary.dump() << std::endl;
    } else {
        std::cout << "demo " << (ok ? "passed" : "FAILED") << ": " << trueDetections << " of "
                  << counted(static_cast<size_t>(expected), "phrase") << " detected, "
                  << counted(static_cast<size_t>(falseDetections), "false detection") << ", input "
                  << (result.inputEnded ? "ended" : "did not end") << "\n";
    }
    return ok ? kExitSuccess : kExitFailure;
}

}  // namespace tool
}  // namespace earshot
