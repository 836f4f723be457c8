// Detection latency at real-time pace: the bundled stream is written into a pipe as fast as it
// would be spoken, the reference device listens to the pipe (a recognition's capture handle),
// and each detection's callback is timed against the moment the writer wrote the end of the
// phrase it found (stream.json gives where each phrase really ends). Goal: under 300 ms.
//
// Usage: earshot_latency_bench [ROUNDS]  (each round plays the 8.7 s stream once)

#include <hardware/hardware.h>
#include <hardware/sound_trigger.h>
#include <log/log.h>

#include "modules/reference/audio/AudioFile.h"
#include "modules/reference/audio/SampleRate.h"
#include "modules/reference/detect/Enrollment.h"
#include "modules/reference/format/Environment.h"
#include "modules/reference/format/EventData.h"
#include "modules/reference/format/ModelFormat.h"

#include <nlohmann/json.hpp>

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace earshot::reference;

constexpr double kGoalMs = 300;
constexpr size_t kChunkSamples = 320;  // Written 20 ms at a time, as a capture would.

// One callback as main needs it. endMs is the match's end as a position in the stream, or 0 when
// the event's data could not be decoded.
struct Detection {
    Clock::time_point at;
    uint32_t endMs;
    int32_t status;
};

// Passes events from the device's callback to main. The mutex guards events, which only grows, so
// main can walk it by index without losing any.
struct Recorder {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Detection> events;

    static void onRecognition(struct sound_trigger_recognition_event* event, void* cookie) {
        // The cookie is the address given to start_recognition, so the Recorder must outlive the
        // recognition.
        auto* self = static_cast<Recorder*>(cookie);
        EventData data;
        const auto* bytes = reinterpret_cast<const uint8_t*>(event) + event->data_offset;
        bool has = decodeEventData(bytes, event->data_size, &data);
        std::lock_guard<std::mutex> lock(self->mutex);
        // The time is taken once the lock is held, so decoding and any wait for the mutex count as
        // latency. Events without data are kept too, because main needs their status.
        self->events.push_back({Clock::now(), has ? data.endMs : 0, event->status});
        self->changed.notify_all();
    }
};

// Enrols one template from the recordings in the enroll folder and returns it as a single block,
// the record followed by the encoded model. Files that cannot be read are left out; a failed
// enrolment ends the program.
std::vector<uint8_t> modelBlock(const std::string& dataDir) {
    std::vector<std::vector<float>> recordings;
    for (const auto& entry : std::filesystem::directory_iterator(dataDir + "/enroll")) {
        std::vector<float> samples;
        std::string error;
        if (readAudioFile(entry.path().string(), &samples, &error)) recordings.push_back(samples);
    }
    ReferenceModel model;
    model.kind = ModelKind::kGeneric;
    PhraseTemplate t;
    t.recognitionModes = RECOGNITION_MODE_GENERIC_TRIGGER;
    t.defaultConfidence = 55;
    std::string error;
    if (!enrollTemplate(recordings, &t, &error)) {
        std::fprintf(stderr, "enrolment failed: %s\n", error.c_str());
        std::exit(1);
    }
    model.templates.push_back(t);
    std::vector<uint8_t> data = encodeModel(model);
    std::vector<uint8_t> block(sizeof(struct sound_trigger_sound_model) + data.size());
    auto* record = reinterpret_cast<struct sound_trigger_sound_model*>(block.data());
    record->type = SOUND_MODEL_TYPE_GENERIC;
    // The offset counts from the start of the record, so the data begins right behind it.
    record->data_offset = sizeof(struct sound_trigger_sound_model);
    record->data_size = static_cast<uint32_t>(data.size());
    std::copy(data.begin(), data.end(), block.begin() + record->data_offset);
    return block;
}

}  // namespace

// A writer thread plays the stream into a pipe and stamps each chunk, while this thread waits for
// detections, restarts the recognition and matches each detection to a true phrase end.
int main(int argc, char** argv) {
    // Two rounds without an argument; text that is not a number gives 0 from atoi and is raised to
    // 1.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2;
    const std::string dataDir = EARSHOT_BENCH_DATA_DIR;
    // Both variables are set before the module is looked up and before the writer thread exists;
    // the final 1 replaces values inherited from the environment.
    setenv("EARSHOT_MODULE_PATH", EARSHOT_BENCH_REFERENCE_MODULE_DIR, 1);
    setenv(kPaceVariable, kPaceRealtime, 1);
    // With the signal ignored, writing to a pipe without a reader returns an error, which ends the
    // writer's loop, instead of killing the process.
    signal(SIGPIPE, SIG_IGN);

    std::vector<float> stream;
    std::string error;
    if (!readAudioFile(dataDir + "/stream.wav", &stream, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::ifstream truthFile(dataDir + "/stream.json");
    nlohmann::json truth = nlohmann::json::parse(truthFile)["occurrences"];

    const struct hw_module_t* module = nullptr;
    struct hw_device_t* common = nullptr;
    if (hw_get_module_by_class(SOUND_TRIGGER_HARDWARE_MODULE_ID, "primary", &module) != 0 ||
        module->methods->open(module, SOUND_TRIGGER_HARDWARE_INTERFACE, &common) != 0) {
        std::fprintf(stderr, "cannot open the reference device\n");
        return 1;
    }
    // The common device is the first member of the sound trigger device, which makes this cast
    // valid.
    auto* device = reinterpret_cast<struct sound_trigger_hw_device*>(common);
    std::vector<uint8_t> block = modelBlock(dataDir);
    sound_model_handle_t handle = 0;
    device->load_sound_model(device,
                             reinterpret_cast<struct sound_trigger_sound_model*>(block.data()),
                             nullptr, nullptr, &handle);

    std::vector<double> latencies;
    int missed = 0;
    for (int round = 0; round < rounds; ++round) {
        int fds[2];
        if (pipe(fds) != 0) return 1;
        Recorder recorder;
        sound_trigger_recognition_config config{};
        config.capture_handle = fds[0];
        device->start_recognition(device, handle, &config, Recorder::onRecognition, &recorder);
        // When each chunk's last sample was written, by its position.
        std::vector<Clock::time_point> written(stream.size() / kChunkSamples + 1);
        std::thread writer([&] {
            const auto origin = Clock::now();
            std::vector<int16_t> chunk;
            for (size_t at = 0, i = 0; at < stream.size(); at += kChunkSamples, ++i) {
                size_t n = std::min(kChunkSamples, stream.size() - at);
                chunk.resize(n);
                for (size_t k = 0; k < n; ++k) {
                    // Maps -1.0..1.0 to -32767..32767.
                    chunk[k] = static_cast<int16_t>(std::lrint(stream[at + k] * 32767.0f));
                }
                // Deadlines count from origin, not from the previous chunk, so delays do not add
                // up. A chunk goes out when its last sample would have been spoken: the first at
                // 20 ms, the second at 40 ms.
                std::this_thread::sleep_until(
                    origin + std::chrono::microseconds((at + n) * 1000000 / kSampleRate));
                if (write(fds[1], chunk.data(), n * 2) < 0) break;
                written[i] = Clock::now();
            }
            // Closing the write end lets the reader see the end of the stream.
            close(fds[1]);
        });
        // Restart after each detection until the stream ends.
        size_t seen = 0;
        bool ended = false;
        while (!ended) {
            std::unique_lock<std::mutex> lock(recorder.mutex);
            // Comparing with seen catches an event that arrived before this wait and ignores
            // spurious wakeups.
            recorder.changed.wait(lock, [&] { return recorder.events.size() > seen; });
            Detection d = recorder.events[seen++];
            // Released before the device is called again, since the callback takes the same mutex.
            lock.unlock();
            if (d.status != RECOGNITION_STATUS_SUCCESS) {
                ended = true;
                continue;
            }
            device->start_recognition(device, handle, &config, Recorder::onRecognition, &recorder);
            // The phrase the detection found: the one whose true end is nearest its match's end.
            double best = 1e9;
            uint32_t trueEnd = 0;
            for (const auto& o : truth) {
                double gap = std::fabs(o["end_ms"].get<double>() - d.endMs);
                if (gap < best) {
                    best = gap;
                    trueEnd = o["end_ms"].get<uint32_t>();
                }
            }
            // Finds the chunk holding the true end: 1010 ms is sample 16160, and 16160 / 320 gives
            // chunk 50, written at about 1020 ms. The stamp can thus lie up to one chunk after the
            // phrase's end.
            size_t chunk = static_cast<size_t>(trueEnd) * kSampleRate / 1000 / kChunkSamples;
            // A detection more than 300 ms from every true end is counted as stray and not timed.
            if (best > 300 || chunk >= written.size()) {
                ++missed;
                continue;
            }
            latencies.push_back(
                std::chrono::duration<double, std::milli>(d.at - written[chunk]).count());
        }
        // The writer uses this round's locals by reference, so it must finish before they go out
        // of scope.
        writer.join();
        // Stopped before the read end is closed and the recorder, its cookie, is destroyed.
        device->stop_recognition(device, handle);
        close(fds[0]);
    }
    device->unload_sound_model(device, handle);
    common->close(common);

    if (latencies.empty()) {
        std::printf("no detection to time (%d stray)\n", missed);
        return 1;
    }
    std::sort(latencies.begin(), latencies.end());
    // For an even count this is the upper middle value: of four, the third smallest.
    const double median = latencies[latencies.size() / 2], worst = latencies.back();
    std::printf("detection latency at real-time pace, %zu detections in %d rounds%s\n",
                latencies.size(), rounds, missed ? " (some stray)" : "");
    std::printf("| measure | ms | goal | result |\n|---|---:|---|---|\n");
    std::printf("| median, end of phrase written -> callback | %.0f | < %.0f | %s |\n", median,
                kGoalMs, median < kGoalMs ? "met" : "MISSED");
    std::printf("| worst, end of phrase written -> callback | %.0f | < %.0f | %s |\n", worst,
                kGoalMs, worst < kGoalMs ? "met" : "MISSED");
    std::printf("| best | %.0f |  |  |\n", latencies.front());
    // The exit status follows the worst latency, so one slow detection fails the run even when the
    // median meets the goal.
    return worst < kGoalMs ? 0 : 1;
}
