// The server's capacity, cost and latency at real time: 64 clients (BENCH_STREAMS) each stream
// the bundled recording to `earshot serve` (in this process, on a loopback port, paced as the
// tool paces the device) at real-time pace, from a child process, while the same streams fed
// straight to the reference device through the service (a recognition each, on a pipe of its
// own) give the device's own cost. It prints whether every stream got every detection, the
// latency from the moment the client sent the end of each phrase to the detection's arrival,
// the server's CPU time (against the device's, and in cores) and its memory, and the time from
// each detection's device callback to its arrival at the client.

#include <SoundTriggerHalImpl.h>
#include <log/log.h>

#include "modules/reference/format/Environment.h"
#include "modules/reference/format/ModelFormat.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include <asio/executor_work_guard.hpp>

#include "tools/serve/RecognitionRelay.h"
#include "tools/serve/Server.h"
#include "tools/support/Enroll.h"
#include "tools/support/EnrollWords.h"
#include "tools/support/ModelRequest.h"
#include "tools/support/Service.h"

namespace {

using namespace earshot;
using Clock = std::chrono::steady_clock;
using ::android::sp;
using ::android::hardware::soundtrigger::V2_0::implementation::SoundTriggerHalImpl;

constexpr int kDefaultStreams = 64;
constexpr size_t kChunkSamples = 320;  // 20 ms, as a satellite sends it.
// Both sides pace by this rate, and it makes 16 samples per millisecond: the first phrase, ending
// at 3143 ms, ends at sample 3143 * 16 = 50288.
constexpr uint32_t kRate = 16000;
// Where the phrase ends in the recording (data/stream.json).
constexpr uint32_t kPhraseEndsMs[] = {3143, 6528};
// Compared in main with the 95th percentile of the phrase latencies pooled over all repetitions.
constexpr double kLatencyGoalMs = 400;

// The streams, and how far apart they start: spread over one recording, so that the phrases of
// different streams do not come at once and each detection's callback and arrival pair up.
int gStreams = kDefaultStreams;
// main sets this and gStreams before it starts any stream or forks the clients' process.
// Afterwards they are only read, so the threads need no lock for them and the child inherits the
// same values.
std::chrono::microseconds gStagger{0};

std::string dataPath(const char* name) { return std::string(EARSHOT_BENCH_DATA_DIR) + "/" + name; }

std::vector<int16_t> readRecording() {
    SF_INFO info{};
    SNDFILE* file = sf_open(dataPath("stream.wav").c_str(), SFM_READ, &info);
    if (file == nullptr) {
        std::fprintf(stderr, "cannot read stream.wav\n");
        std::exit(1);
    }
    // One 16-bit sample per frame: the recording is taken as a single channel at kRate.
    std::vector<int16_t> samples(static_cast<size_t>(info.frames));
    sf_read_short(file, samples.data(), info.frames);
    sf_close(file);
    return samples;
}

// User and system time of all threads of this process, but not of child processes. That is what
// keeps the clients' work out of the server's figure, since they run in a forked child.
double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Counts the calling thread only, so both readings of a difference must be taken on the same
// thread.
double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The model as `earshot enroll` makes it: its recordings, and its words where the speech model
// knows them (unless BENCH_RECORDINGS_ONLY is set), so each stream is heard both ways.
tool::ModelRequest enroll() {
    std::vector<std::string> samples = {dataPath("enroll/hey-earshot-1.wav"),
                                        dataPath("enroll/hey-earshot-2.wav"),
                                        dataPath("enroll/hey-earshot-3.wav")};
    const std::vector<tool::PhraseArgument> phrases = {{1, "hey earshot", "en", {}}};
    reference::ReferenceModel model;
    std::string error;
    tool::ModelRequest request;
    // Without a model there is nothing to measure, so a failure here ends the program.
    if (!tool::enrollModel(samples, phrases, reference::kDefaultConfidence, &model, &error)) {
        std::fprintf(stderr, "cannot enroll: %s\n", error.c_str());
        std::exit(1);
    }
    std::vector<std::string> lines;
    std::vector<std::string> notes;
    if (std::getenv("BENCH_RECORDINGS_ONLY") == nullptr) {
        tool::addWords(samples, phrases, &model, &lines, &notes);
    }
    for (const std::string& note : notes) std::fprintf(stderr, "%s\n", note.c_str());
    // The request is made from the encoded model, and main encodes request.model again into the
    // file for the server's catalogue, so the device alone and the server listen for the same
    // phrase.
    if (!tool::makeModelRequest(reference::encodeModel(model), &request, &error)) {
        std::fprintf(stderr, "cannot enroll: %s\n", error.c_str());
        std::exit(1);
    }
    return request;
}

// Writes samples to fd in 20 ms chunks at real-time pace, starting at start.
void feedAtRealTime(int fd, const std::vector<int16_t>& samples, Clock::time_point start) {
    for (size_t at = 0; at < samples.size(); at += kChunkSamples) {
        // Each chunk is due at a time counted from start, not from the previous chunk, so a late
        // wake-up does not add up over the recording. The chunk at sample 3200 is due 3200 *
        // 1000000 / 16000 = 200000 us after start.
        std::this_thread::sleep_until(start + std::chrono::microseconds(at * 1000000 / 16000));
        size_t n = std::min(kChunkSamples, samples.size() - at) * 2;
        const char* bytes = reinterpret_cast<const char*>(samples.data() + at);
        while (n > 0) {
            // A pipe may accept only part of a chunk, so the rest is offered again; when the pipe
            // is full the call blocks, and the feed falls behind its pace instead of losing
            // samples. An error ends the feed.
            ssize_t w = write(fd, bytes, n);
            if (w <= 0) return;
            bytes += w;
            n -= static_cast<size_t>(w);
        }
    }
}

// The device alone: 8 recognitions, each with a pipe as its capture handle, fed at real time.
double deviceCost(const tool::ModelRequest& request, const std::vector<int16_t>& samples,
                  int* detections, double* feedingCpu) {
    std::mutex feedingLock;
    *feedingCpu = 0;
    sp<SoundTriggerHalImpl> service = new SoundTriggerHalImpl();
    std::atomic<int> count{0};
    asio::io_context io;
    // Without this guard io.run() would return at once, because no handler is queued when the
    // thread starts, and later events would never be delivered.
    auto work = asio::make_work_guard(io);
    std::thread ioThread([&] { io.run(); });
    struct Stream {
        int fds[2];
        int32_t handle = 0;
        ::android::hardware::soundtrigger::V2_0::ISoundTriggerHw::RecognitionConfig config;
    };
    // Sized once and never resized, because the event handler and the feeder threads reach its
    // elements by index while the streams run.
    std::vector<Stream> streams(static_cast<size_t>(gStreams));
    sp<serve::RecognitionRelay> relay;
    relay = new serve::RecognitionRelay(io.get_executor(), [&](const serve::RelayedEvent& e) {
        if (e.status != 0) return;
        ++count;
        // The cookie is the stream's index, given to loadModel below, and leads back to the handle
        // and configuration of the stream that was heard.
        Stream& s = streams[static_cast<size_t>(e.cookie)];
        // Starts the recognition again after its detection, so that the later phrase in the same
        // recording can be detected too.
        service->startRecognition(s.handle, s.config);
    });
    // Read before the models are loaded, so the cost covers loading, feeding and recognition
    // together. The feeders' share is also summed separately through feedingCpu.
    double before = cpuSeconds();
    for (int i = 0; i < gStreams; ++i) {
        Stream& s = streams[static_cast<size_t>(i)];
        if (pipe2(s.fds, O_CLOEXEC) != 0) std::exit(1);
        if (tool::loadModel(*service, request, relay, i, &s.handle) != 0) std::exit(1);
        s.config = tool::makeRecognitionConfig(request, std::nullopt);
        // The device reads this stream's audio from the read end; a feeder thread writes the other
        // end.
        s.config.captureHandle = s.fds[0];
        if (service->startRecognition(s.handle, s.config) != 0) std::exit(1);
    }
    std::vector<std::thread> feeders;
    Clock::time_point start = Clock::now();
    for (int i = 0; i < gStreams; ++i) {
        feeders.emplace_back([&, i] {
            // Read on the feeder thread itself, as is the closing value, so the difference is that
            // thread's own CPU time.
            double started = threadCpuSeconds();
            feedAtRealTime(streams[static_cast<size_t>(i)].fds[1], samples, start + i * gStagger);
            // Closing the write end tells the reader that the stream is over.
            close(streams[static_cast<size_t>(i)].fds[1]);
            std::lock_guard<std::mutex> guard(feedingLock);
            *feedingCpu += threadCpuSeconds() - started;
        });
    }
    for (auto& t : feeders) t.join();
    // Gives the device time to work through the audio still in the pipes and to deliver the last
    // detections before the recognitions are stopped.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (Stream& s : streams) {
        // The order matters: the recognition is stopped and its model unloaded before the read end
        // it was given is closed.
        service->stopRecognition(s.handle);
        service->unloadSoundModel(s.handle);
        close(s.fds[0]);
    }
    double cost = cpuSeconds() - before;
    // Dropping the guard lets io.run() return once its remaining handlers are done. The count is
    // copied out only after the join, when no handler can still raise it.
    work.reset();
    ioThread.join();
    *detections = count;
    return cost;
}

// What the clients' process reports of one detection.
struct Arrival {
    int64_t at = 0;         // Steady clock, nanoseconds.
    int64_t latencyNs = 0;  // From the end of its phrase being sent; -1 past the phrases.
    int32_t stream = 0;
};

// The client side, in a child process: gStreams connections streaming at real time; writes an
// Arrival for each detection to resultFd.
[[noreturn]] void runClients(uint16_t port, const std::vector<int16_t>& samples, int resultFd) {
    std::mutex lock;
    // Filled by the reader threads of all connections under the lock, and read without it only
    // after every client thread has been joined.
    std::vector<Arrival> arrivals;
    std::vector<std::thread> clients;
    // Starts a little in the future, so that the connections can be made before the first chunk is
    // due.
    Clock::time_point start = Clock::now() + std::chrono::milliseconds(200);
    for (int i = 0; i < gStreams; ++i) {
        clients.emplace_back([&, i] {
            int fd = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(port);
            inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
            if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
            // When the chunk holding each phrase's end went out; read by the reader thread.
            std::vector<std::atomic<int64_t>> phraseSent(std::size(kPhraseEndsMs));
            // Zero means that the phrase's end has not been sent yet, and the reader tests for it.
            // The values are atomic because the sending thread writes them while the reader thread
            // reads them.
            for (auto& sent : phraseSent) sent = 0;
            std::thread reader([&, fd, i] {
                std::string buffer;
                char block[4096];
                size_t heard = 0;
                while (true) {
                    ssize_t n = read(fd, block, sizeof block);
                    if (n <= 0) return;
                    // Taken as soon as the read returns, before any parsing, so the client's own
                    // work on the message is not counted as latency.
                    auto now = Clock::now().time_since_epoch().count();
                    buffer.append(block, static_cast<size_t>(n));
                    size_t at;
                    // One read may bring several messages or only part of one, so whole messages
                    // are taken off the front of the buffer and the rest waits for the next read.
                    while ((at = buffer.find('\n')) != std::string::npos) {
                        auto header = nlohmann::json::parse(buffer.substr(0, at), nullptr, false);
                        // A message is a header line, its newline and then data_length bytes of
                        // data. A header of 40 characters with a data_length of 25 takes 40 + 1 +
                        // 25 = 66 bytes, and until all of them have come the message stays in the
                        // buffer.
                        size_t skip = at + 1 + header.value("data_length", size_t{0});
                        if (buffer.size() < skip) break;
                        if (header.value("type", "") == "detection") {
                            Arrival arrival{now, -1, i};
                            // The stream's nth detection is set against its nth phrase. A
                            // detection beyond the known phrases, or one that comes before its
                            // phrase's end was sent, keeps -1 and is left out of the latency
                            // figures.
                            if (heard < phraseSent.size() && phraseSent[heard] != 0) {
                                arrival.latencyNs = now - phraseSent[heard];
                            }
                            ++heard;
                            std::lock_guard<std::mutex> guard(lock);
                            arrivals.push_back(arrival);
                        }
                        buffer.erase(0, skip);
                        // This answer ends the reader, which lets the sending thread's join
                        // return.
                        if (header.value("type", "") == "not-detected") return;
                    }
                }
            });
            std::string format = R"({"rate":16000,"width":2,"channels":1})";
            std::string startMessage = R"({"type":"audio-start","data":)" + format + "}\n";
            // MSG_NOSIGNAL makes a connection closed by the server an error return; otherwise
            // SIGPIPE would kill the whole clients' process and lose the arrivals of the other
            // streams.
            send(fd, startMessage.data(), startMessage.size(), MSG_NOSIGNAL);
            Clock::time_point mine = start + i * gStagger;
            size_t phrase = 0;
            for (size_t at = 0; at < samples.size(); at += kChunkSamples) {
                std::this_thread::sleep_until(mine +
                                              std::chrono::microseconds(at * 1000000 / kRate));
                // Bytes, at two per sample: a full chunk is 640, and the last one may be shorter.
                size_t n = std::min(kChunkSamples, samples.size() - at) * 2;
                std::string chunk = R"({"type":"audio-chunk","data":)" + format +
                                    ",\"payload_length\":" + std::to_string(n) + "}\n";
                chunk.append(reinterpret_cast<const char*>(samples.data() + at), n);
                send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL);
                size_t end = at + n / 2;
                // Stamps a phrase when the chunk that holds its end has been sent. Sample 50288
                // lies in the chunk from 50240 to 50560, so the first phrase is stamped by the
                // chunk due at 3140 ms. A loop, because one chunk could hold more than one end.
                while (phrase < phraseSent.size() &&
                       kPhraseEndsMs[phrase] * (kRate / 1000) <= end) {
                    phraseSent[phrase++] = Clock::now().time_since_epoch().count();
                }
            }
            std::string stop = "{\"type\":\"audio-stop\"}\n";
            send(fd, stop.data(), stop.size(), MSG_NOSIGNAL);
            // Said all it will say: the server closes once the stream's end is answered.
            shutdown(fd, SHUT_WR);
            // The reader still uses the descriptor and the phrase times, so it has to finish
            // before the socket is closed and this scope ends.
            reader.join();
            close(fd);
        });
    }
    for (auto& t : clients) t.join();
    for (const Arrival& arrival : arrivals) {
        // The struct goes through the pipe as raw bytes, which works because the parent is the
        // same program with the same layout.
        if (write(resultFd, &arrival, sizeof arrival) != sizeof arrival) break;
    }
    close(resultFd);
    // Leaves without running the exit handlers or flushing the output buffers that the child
    // inherited from the parent.
    _exit(0);
}

// The resident memory of this process, in KiB.
long residentKb() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return -1;
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        // The line reads like "VmRSS:   12345 kB"; atol skips the blanks after the label and stops
        // at the unit. The result stays -1 if the line is not found.
        if (std::strncmp(line, "VmRSS:", 6) == 0) kb = std::atol(line + 6);
    }
    std::fclose(status);
    return kb;
}

struct ServerRun {
    double cpu = 0;
    double wall = 0;
    double ioThreadCpu = 0;  // The server's own thread.
    long memoryBeforeKb = 0;
    long peakMemoryKb = 0;                  // Resident, sampled while it served.
    std::vector<double> latenciesMs;        // Callback to arrival.
    std::vector<double> phraseLatenciesMs;  // End of the phrase sent to arrival.
    int detections = 0;
    int streamsWithEveryDetection = 0;
};

// Serves one round of all streams and measures it. The clients run in a forked child and send
// their arrivals back through a pipe; a collector thread reads them until the child is done and
// then stops the server, while another thread samples the memory. The figures are worked out only
// after both threads have been joined.
ServerRun serverCost(const serve::ModelCatalogue& catalogue, const std::vector<int16_t>& samples) {
    ServerRun run;
    std::mutex lock;
    std::vector<int64_t> callbacks;
    serve::ServeSettings settings;
    settings.onDetection = [&](const std::string&, Clock::time_point callback) {
        std::lock_guard<std::mutex> guard(lock);
        callbacks.push_back(callback.time_since_epoch().count());
    };
    sp<SoundTriggerHalImpl> service = new SoundTriggerHalImpl();
    serve::Server server(*service, catalogue, settings);
    serve::ListenUri uri;
    std::string error;
    // Port 0 lets the system pick a free port, which is read back from the end of the bound
    // address below.
    serve::parseUri("tcp://127.0.0.1:0", &uri, &error);
    if (!server.listen(uri, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::exit(1);
    }
    uint16_t port = static_cast<uint16_t>(
        std::stoi(server.boundUri().substr(server.boundUri().rfind(':') + 1)));
    int results[2];
    if (pipe(results) != 0) std::exit(1);
    run.memoryBeforeKb = residentKb();
    // Read before the fork; the child's CPU time belongs to another process and does not enter the
    // difference.
    double before = cpuSeconds();
    Clock::time_point started = Clock::now();
    pid_t child = fork();
    if (child == 0) {
        // The child keeps only the write end. runClients does not return, so the child never
        // reaches the parent's code below.
        close(results[0]);
        runClients(port, samples, results[1]);
    }
    // The parent must give up its copy of the write end, or the collector's read would never see
    // the end of the pipe after the child has exited.
    close(results[1]);
    std::vector<Arrival> arrivals;
    std::atomic<bool> done{false};
    std::thread collector([&] {
        Arrival arrival;
        // Ends when the child has closed its end. Nothing else touches arrivals until the
        // collector is joined, so it needs no lock.
        while (read(results[0], &arrival, sizeof arrival) == sizeof arrival) {
            arrivals.push_back(arrival);
        }
        int status = 0;
        waitpid(child, &status, 0);
        // Ends the sampler's loop, and the stop that follows lets server.run() return on the main
        // thread.
        done = true;
        server.stop();
    });
    std::thread sampler([&] {
        while (!done) {
            // Only this thread writes the peak, and it is read after the join. A rise that lasts
            // less than the 50 ms between samples can be missed.
            run.peakMemoryKb = std::max(run.peakMemoryKb, residentKb());
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    // server.run() occupies this thread until the collector stops it, so this thread's clock gives
    // the CPU time of the server's own thread.
    double ioBefore = threadCpuSeconds();
    server.run();
    run.ioThreadCpu = threadCpuSeconds() - ioBefore;
    collector.join();
    sampler.join();
    close(results[0]);
    run.cpu = cpuSeconds() - before;
    run.wall = std::chrono::duration<double>(Clock::now() - started).count();
    std::vector<int> perStream(static_cast<size_t>(gStreams), 0);
    std::vector<int64_t> arrivalTimes;
    for (const Arrival& arrival : arrivals) {
        arrivalTimes.push_back(arrival.at);
        ++perStream[static_cast<size_t>(arrival.stream)];
        // Negative latencies mark detections that could not be set against a phrase; they still
        // count as detections.
        if (arrival.latencyNs >= 0) run.phraseLatenciesMs.push_back(arrival.latencyNs / 1e6);
    }
    for (int count : perStream) {
        // Exactly as many as there are phrases: a stream with an extra detection does not count as
        // complete either.
        if (count == static_cast<int>(std::size(kPhraseEndsMs))) ++run.streamsWithEveryDetection;
    }
    std::sort(arrivalTimes.begin(), arrivalTimes.end());
    std::sort(callbacks.begin(), callbacks.end());
    run.detections = static_cast<int>(arrivals.size());
    // Nothing ties a callback to its arrival here, so both lists are sorted and matched by rank.
    // The times are comparable although they come from two processes, because the steady clock is
    // common to the machine. The staggered starts keep detections apart, so that the order is the
    // same on both sides.
    for (size_t i = 0; i < std::min(arrivalTimes.size(), callbacks.size()); ++i) {
        run.latenciesMs.push_back((arrivalTimes[i] - callbacks[i]) / 1e6);
    }
    return run;
}

}  // namespace

int main() {
    // Warnings and errors only: the server's informational lines would bury the figures.
    __android_log_set_logger([](const struct __android_log_message* message) {
        if (message->priority >= ANDROID_LOG_WARN) __android_log_stderr_logger(message);
    });
    // Replaces any value from the caller's environment, whereas the pace below is set only if the
    // caller has not chosen one.
    setenv("EARSHOT_MODULE_PATH", EARSHOT_BENCH_REFERENCE_MODULE_DIR, 1);
    // As `earshot serve` has it: the device waits for detection rather than drop stream audio.
    setenv(reference::kPaceVariable, reference::kPaceFast, 0);
    if (const char* streams = std::getenv("BENCH_STREAMS"))
        gStreams = std::max(1, std::atoi(streams));
    std::vector<int16_t> samples = readRecording();
    // The recording's length divided by the number of streams, so gStreams has to be final by now.
    // A recording of 128000 samples (8 s) and 64 streams gives 8000000 / 64 = 125000 us between
    // starts.
    gStagger = std::chrono::microseconds(static_cast<int64_t>(samples.size()) * 1000000 / kRate /
                                         gStreams);
    tool::ModelRequest request = enroll();

    // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the
    // X's.
    char dir[] = "/tmp/earshot-serve-bench-XXXXXX";
    if (mkdtemp(dir) == nullptr) return 1;
    std::string modelPath = std::string(dir) + "/hey-earshot.model";
    {
        std::vector<uint8_t> bytes = reference::encodeModel(request.model);
        FILE* out = std::fopen(modelPath.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
    }
    serve::ModelCatalogue catalogue;
    std::string error;
    if (!catalogue.addFile(modelPath, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    // The file is gone before the first run, so every run serves the model from what the catalogue
    // took in here.
    unlink(modelPath.c_str());
    rmdir(dir);

    const char* repetitionsText = std::getenv("BENCH_REPETITIONS");
    // Three runs by default; text that is not a number reads as 0 and is raised to 1.
    int repetitions = repetitionsText != nullptr ? std::max(1, std::atoi(repetitionsText)) : 3;
    std::vector<double> device, feeding, served, ioThread, cores, latencies, phraseLatencies;
    std::vector<double> memoryMb, memoryBeforeMb;
    int deviceDetections = 0, servedDetections = 0, complete = 0;
    // Alternated, so that a change in the machine's load reaches both alike.
    for (int r = 0; r < repetitions; ++r) {
        double feedingCpu = 0;
        device.push_back(deviceCost(request, samples, &deviceDetections, &feedingCpu));
        feeding.push_back(feedingCpu);
        ServerRun run = serverCost(catalogue, samples);
        served.push_back(run.cpu);
        // CPU seconds per second of wall time: 12 s of CPU over 15 s would be 0.8 cores.
        cores.push_back(run.cpu / run.wall);
        memoryMb.push_back(run.peakMemoryKb / 1024.0);
        memoryBeforeMb.push_back(run.memoryBeforeKb / 1024.0);
        ioThread.push_back(run.ioThreadCpu);
        servedDetections = run.detections;
        complete = run.streamsWithEveryDetection;
        std::fprintf(stderr, "run %d: %d detections, %d of %d streams got every one\n", r + 1,
                     run.detections, run.streamsWithEveryDetection, gStreams);
        // Latencies are pooled over all repetitions, unlike the CPU and memory figures, of which
        // the median run is shown. The detection and stream counts printed at the end are those of
        // the last run.
        latencies.insert(latencies.end(), run.latenciesMs.begin(), run.latenciesMs.end());
        phraseLatencies.insert(phraseLatencies.end(), run.phraseLatenciesMs.begin(),
                               run.phraseLatenciesMs.end());
    }
    // Takes a sorted copy. For an even count it picks the upper of the two middle values, and it
    // gives 0 when there are none.
    auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values.empty() ? 0.0 : values[values.size() / 2];
    };
    auto percentile = [](std::vector<double> values, double p) {
        std::sort(values.begin(), values.end());
        if (values.empty()) return 0.0;
        // Nearest rank: of 384 latencies (64 streams, 2 phrases, 3 runs) the 95th percentile is
        // number ceil(364.8) = 365, at index 364.
        size_t at = static_cast<size_t>(std::ceil(p * static_cast<double>(values.size()))) - 1;
        return values[std::min(at, values.size() - 1)];
    };
    double deviceCpu = median(device), servedCpu = median(served);
    double worst = latencies.empty() ? 0 : *std::max_element(latencies.begin(), latencies.end());
    double audioSeconds = static_cast<double>(samples.size()) / kRate;
    const int expected = gStreams * static_cast<int>(std::size(kPhraseEndsMs));
    std::printf("%d streams of %.2f s at real time, starting %.1f ms apart; medians of %d runs\n",
                gStreams, audioSeconds, gStagger.count() / 1000.0, repetitions);
    std::printf("device alone:   %.3f s CPU, %d detections\n", deviceCpu, deviceDetections);
    std::printf("                of which the threads feeding the pipes %.3f s\n", median(feeding));
    std::printf(
        "through server: %.3f s CPU (%.3f cores), %d of %d detections, %d of %d streams "
        "got every one (last run)\n",
        servedCpu, median(cores), servedDetections, expected, complete, gStreams);
    std::printf("                of which the server's I/O thread %.3f s\n", median(ioThread));
    std::printf("                peak resident memory %.1f MB (%.1f MB before the clients came)\n",
                median(memoryMb), median(memoryBeforeMb));
    // The device's figure includes the threads that feed its pipes, so the ratio compares the
    // server with the device and its feeders together.
    std::printf("server CPU / device CPU: %.3f\n", servedCpu / deviceCpu);
    // With no latencies at all this is 0, which is below the goal. The verdict therefore also
    // requires that every stream of the last run got each of its detections.
    const double p95 = percentile(phraseLatencies, 0.95);
    std::printf(
        "end of phrase sent to detection at client: median %.0f ms, p95 %.0f ms, worst %.0f "
        "ms of %zu (goal p95 < %.0f ms: %s)\n",
        median(phraseLatencies), p95,
        phraseLatencies.empty() ? 0.0
                                : *std::max_element(phraseLatencies.begin(), phraseLatencies.end()),
        phraseLatencies.size(), kLatencyGoalMs,
        p95 < kLatencyGoalMs && complete == gStreams ? "met" : "MISSED");
    std::printf("callback to client: median %.2f ms, worst %.2f ms of %zu\n", median(latencies),
                worst, latencies.size());
    return 0;
}
