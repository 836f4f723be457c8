// earshot-detection-eval: runs the reference device's detection over recordings, without the
// service and the capture thread around it, for the detection evaluation (bench/detection/run).
//
//   earshot-detection-eval MODEL --levels 0,10,...,100 [--trace] AUDIO...
//
// For each recording it prints one JSON object a line: the recording, its length, and every
// detection each phrase's detector made at each confidence level asked for (and at the level
// the model names as its default), and the processor time that features and the default
// level's detection took. With --trace, also the smallest match cost of any example in each
// half second, [ms, cost] pairs, for looking at how far matches lie from the phrase's.
//
// Phrases with words are also heard by them through the speech model, as the device does (a
// phrase with examples too by either route): the speech route's detections carry "route":
// "speech", the search's score per phone and the verifier's ("check", null when it did not
// weigh it), "reported_ms" (the end of the block after which it was reported) and
// "delivered_ms" (when it would reach a client of a device hearing the stream in real time on
// one core); its processor time is "speech_cpu_seconds". EARSHOT_EVAL_ROUTES=speech or
// =examples keeps only one route; EARSHOT_EVAL_SPEECH_FRONT sets what the speech route hears
// through, over the device's own (modules/reference/speech/SpeechFrontEnd.h: "none" for nothing,
// "speex=-30", "-remove_noise=no", "noverify", ...).

#include <nlohmann/json.hpp>

#include "modules/reference/audio/AudioFile.h"
#include "modules/reference/audio/SampleRate.h"
#include "modules/reference/detect/Detector.h"
#include "modules/reference/features/Features.h"
#include "modules/reference/format/ModelFormat.h"
#include "modules/reference/speech/PhraseSpotter.h"
#include "modules/reference/speech/SpeechModel.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace earshot {
namespace reference {
namespace {

constexpr int kExitUsage = 2;
constexpr int kExitFailure = 1;

// The process's processor time, or the calling thread's.
double cpuSeconds(clockid_t clock = CLOCK_PROCESS_CPUTIME_ID) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

bool readModel(const std::string& path, ReferenceModel* model, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot open " + path;
        return false;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    if (!decodeModel(bytes.data(), bytes.size(), model, error)) {
        *error = path + ": " + *error;
        return false;
    }
    return true;
}

bool parseLevels(const std::string& text, std::vector<uint32_t>* levels) {
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, ',')) {
        char* end = nullptr;
        unsigned long v = std::strtoul(part.c_str(), &end, 10);
        if (part.empty() || *end != '\0' || v > 100) return false;
        levels->push_back(static_cast<uint32_t>(v));
    }
    return !levels->empty();
}

// Runs every phrase's detector at one level over the features; appends the detections.
void detect(const ReferenceModel& model,
            const std::vector<std::shared_ptr<const PreparedPhrase>>& prepared,
            const FeatureMatrix& features, uint32_t level, bool isDefault, nlohmann::json* out) {
    for (size_t p = 0; p < model.templates.size(); ++p) {
        const PhraseTemplate& t = model.templates[p];
        if (!prepared[p]) continue;
        Detector detector(prepared[p], level);
        auto record = [&](const Detection& hit) {
            out->push_back({{"phrase", t.phraseId},
                            {"level", level},
                            {"default", isDefault},
                            {"confidence", hit.confidence},
                            {"start_ms", hit.startFrame * kFrameMs},
                            {"end_ms", hit.endFrame * kFrameMs + kWindowMs}});
        };
        Detection hit;
        for (size_t i = 0; i < features.frames(); ++i) {
            if (detector.push(features.frame(i), i, &hit)) record(hit);
        }
        if (detector.flush(&hit)) record(hit);
    }
}

// The phrases heard by their words, as the device hears them (modules/reference/device).
std::vector<SpokenPhrase> spokenPhrases(const ReferenceModel& model) {
    std::vector<SpokenPhrase> spoken;
    for (size_t p = 0; p < model.templates.size(); ++p) {
        if (!model.templates[p].words.empty()) spoken.push_back({p, model.templates[p].words});
    }
    return spoken;
}

// Listens with the speech route in the device's blocks; appends its detections at every level
// (the spotter reports each candidate with its confidence, whatever the level).
bool detectSpoken(const ReferenceModel& model, const std::vector<SpokenPhrase>& spoken,
                  const std::vector<float>& samples, const std::vector<uint32_t>& levels,
                  uint32_t defaultLevel, nlohmann::json* out, std::string* error) {
    SpeechFrontEndSettings front;
    const char* frontText = std::getenv("EARSHOT_EVAL_SPEECH_FRONT");
    if (frontText != nullptr && !parseSpeechFrontEnd(frontText, &front, error)) return false;
    std::unique_ptr<PhraseSpotter> spotter =
        PhraseSpotter::create(speechModelPaths(), spoken, error, front);
    if (!spotter) return false;
    constexpr size_t kBlock = 320;
    std::vector<SpeechHit> hits;
    std::vector<size_t> reported;  // The sample after the block each hit was reported after.
    // When each hit would reach a client of a device hearing the stream in real time on a core
    // of its own: a block is heard once it has come and the blocks before it are done, and
    // takes the processor time its push took here.
    std::vector<double> delivered;
    double busyUntilMs = 0.0;
    for (size_t i = 0; i < samples.size(); i += kBlock) {
        const size_t count = std::min(kBlock, samples.size() - i);
        const double arrivedMs = static_cast<double>(i + count) * 1000.0 / kSampleRate;
        const double before = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        spotter->push(&samples[i], count, i, &hits);
        busyUntilMs = std::max(busyUntilMs, arrivedMs) +
                      (cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - before) * 1000.0;
        reported.resize(hits.size(), i + count);
        delivered.resize(hits.size(), busyUntilMs);
    }
    spotter->flush(&hits);
    reported.resize(hits.size(), samples.size());
    delivered.resize(hits.size(), busyUntilMs);
    auto record = [&](size_t h, uint32_t level, bool isDefault) {
        const SpeechHit& hit = hits[h];
        nlohmann::json check = nullptr;
        if (hit.checked) {
            check = {{"per_phone", hit.check.perPhone},
                     {"frames", hit.check.endFrame - hit.check.startFrame + 1}};
        }
        out->push_back({{"phrase", model.templates[hit.index].phraseId},
                        {"level", level},
                        {"default", isDefault},
                        {"route", "speech"},
                        {"confidence", hit.confidence},
                        {"score_per_phone", hit.scorePerPhone},
                        {"check", check},
                        {"start_ms", hit.startFrame * kFrameMs},
                        {"end_ms", hit.endFrame * kFrameMs + kWindowMs},
                        {"reported_ms", reported[h] * 1000 / kSampleRate},
                        {"delivered_ms", std::lround(delivered[h])}});
    };
    for (size_t h = 0; h < hits.size(); ++h) {
        if (hits[h].confidence >= defaultLevel) record(h, defaultLevel, true);
        for (uint32_t level : levels) {
            if (hits[h].confidence >= level) record(h, level, false);
        }
    }
    return true;
}

constexpr size_t kTraceFrames = 50;

// The smallest match cost of any example in each block of kTraceFrames frames, less the
// phrase's background cost for phone-matched phrases (so that below 0 is better than ordinary
// speech matches).
nlohmann::json traceDistances(const std::vector<std::shared_ptr<const PreparedPhrase>>& prepared,
                              const FeatureMatrix& features) {
    std::vector<float> best(features.frames(), 1e30f);
    for (const auto& phrase : prepared) {
        if (!phrase) continue;
        const std::vector<float> costs = matchCosts(*phrase, features);
        for (size_t i = 0; i < costs.size(); ++i) {
            best[i] = std::min(best[i], costs[i] - phrase->backgroundCost);
        }
    }
    nlohmann::json out = nlohmann::json::array();
    for (size_t b = 0; b < best.size(); b += kTraceFrames) {
        size_t at = b;
        for (size_t i = b; i < std::min(best.size(), b + kTraceFrames); ++i) {
            if (best[i] < best[at]) at = i;
        }
        out.push_back({at * kFrameMs, best[at]});
    }
    return out;
}

// What the detectors of a model hold while they listen: each example's copy of its frames and
// the three columns of alignment cells and one of frame costs (a cell is a float sum and a
// 64-bit start, 16 bytes aligned).
size_t detectorBytes(const std::vector<std::shared_ptr<const PreparedPhrase>>& prepared) {
    constexpr size_t kCellBytes = 16;
    size_t bytes = 0;
    for (const auto& phrase : prepared) {
        if (!phrase) continue;
        for (const FeatureMatrix& example : phrase->examples) {
            bytes += example.values.size() * sizeof(float) +
                     example.frames() * (3 * kCellBytes + sizeof(float));
        }
    }
    return bytes;
}

int run(int argc, char** argv) {
    if (argc < 4 || std::string(argv[2]) != "--levels") {
        std::cerr << "usage: earshot-detection-eval MODEL --levels L1,L2,... [--trace] AUDIO...\n";
        return kExitUsage;
    }
    ReferenceModel model;
    std::string error;
    std::vector<uint32_t> levels;
    if (!parseLevels(argv[3], &levels)) {
        std::cerr << "earshot-detection-eval: levels \"" << argv[3] << "\" are not 0-100\n";
        return kExitUsage;
    }
    if (!readModel(argv[1], &model, &error)) {
        std::cerr << "earshot-detection-eval: " << error << "\n";
        return kExitFailure;
    }
    const char* routes = std::getenv("EARSHOT_EVAL_ROUTES");
    const bool examplesRoute = routes == nullptr || std::string(routes) != "speech";
    const bool speechRoute = routes == nullptr || std::string(routes) != "examples";
    std::vector<std::shared_ptr<const PreparedPhrase>> prepared;
    for (const PhraseTemplate& t : model.templates) {
        prepared.push_back(examplesRoute && !t.examples.empty() ? preparePhrase(t) : nullptr);
    }
    const std::vector<SpokenPhrase> spoken =
        speechRoute ? spokenPhrases(model) : std::vector<SpokenPhrase>();
    const uint32_t defaultLevel = model.templates[0].defaultConfidence;
    int first = 4;
    const bool trace = argc > first && std::string(argv[first]) == "--trace";
    if (trace) ++first;
    for (int a = first; a < argc; ++a) {
        std::vector<float> samples;
        if (!readAudioFile(argv[a], &samples, &error)) {
            std::cerr << "earshot-detection-eval: " << error << "\n";
            return kExitFailure;
        }
        double t0 = cpuSeconds();
        FeatureMatrix features = extractFeatures(samples);
        double t1 = cpuSeconds();
        nlohmann::json detections = nlohmann::json::array();
        detect(model, prepared, features, defaultLevel, true, &detections);
        double t2 = cpuSeconds();
        for (uint32_t level : levels) detect(model, prepared, features, level, false, &detections);
        double t3 = cpuSeconds();
        if (!spoken.empty() &&
            !detectSpoken(model, spoken, samples, levels, defaultLevel, &detections, &error)) {
            std::cerr << "earshot-detection-eval: " << error << "\n";
            return kExitFailure;
        }
        double t4 = cpuSeconds();
        nlohmann::json line = {
            {"file", argv[a]},
            {"seconds", static_cast<double>(samples.size()) / kSampleRate},
            {"default_level", defaultLevel},
            {"detector_bytes", detectorBytes(prepared)},
            {"feature_cpu_seconds", t1 - t0},
            {"detect_cpu_seconds", t2 - t1},
            {"speech_cpu_seconds", t4 - t3},
            {"detections", detections},
        };
        if (trace) line["trace"] = traceDistances(prepared, features);
        std::cout << line.dump() << "\n";
    }
    return 0;
}

}  // namespace
}  // namespace reference
}  // namespace earshot

int main(int argc, char** argv) { return earshot::reference::run(argc, argv); }
