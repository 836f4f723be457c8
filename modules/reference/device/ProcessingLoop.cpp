// The reference device's processing threads: one per input while any recognition listens to
// it. Each takes the input block by block (from its live buffer, or from the file itself), turns
// it into features and runs the input's recognitions over them.

#include "modules/reference/device/ReferenceDevice.h"

#define LOG_TAG "earshot-reference"

#include <log/log.h>

#include <algorithm>
#include <cinttypes>
#include <set>

#include "modules/reference/audio/Level.h"
#include "modules/reference/audio/SampleRate.h"
#include "modules/reference/format/DropReport.h"

namespace earshot {
namespace reference {

namespace {

// How long a processing thread waits for a live input's next block before it looks again at
// whether anything still listens; it bounds how long a stop leaves the thread running.
constexpr auto kBlockWait = std::chrono::milliseconds(20);
// Reading times kept for the latency report: 10 s of blocks.
constexpr size_t kArrivalsKept = 500;
// How long a capture device stays open once nothing listens to it.
constexpr auto kIdleLinger = std::chrono::seconds(1);
// Drops are reported at most this often while they go on.
constexpr auto kDropReportInterval = std::chrono::seconds(1);

// Keeps the level of each whole 10 ms of the block for the trace; after a gap, the levels start
// again at the block's frame.
void trackLevels(CaptureInput* input, const AudioBlock& block, bool gap) {
    if (gap) {
        input->levels.clear();
        input->hopSamples.clear();
        input->levelsFrom = block.position / kHopSamples;
    }
    for (float sample : block.samples) {
        input->hopSamples.push_back(sample);
        if (input->hopSamples.size() < kHopSamples) continue;
        input->levels.push_back(levelDbfs(input->hopSamples.data(), kHopSamples));
        input->hopSamples.clear();
    }
}

// The level of the frame's 10 ms, forgetting those before it; silence for a frame whose 10 ms
// were not all heard (the last of an input).
float takeLevel(CaptureInput* input, uint64_t frame) {
    while (!input->levels.empty() && input->levelsFrom < frame) {
        input->levels.pop_front();
        ++input->levelsFrom;
    }
    if (input->levels.empty() || input->levelsFrom != frame) return kSilenceDbfs;
    return input->levels.front();
}

// Whether the model has a phrase heard by its examples, which needs the frames' features.
bool matchesExamples(const LoadedModel& model) {
    return std::any_of(model.prepared.begin(), model.prepared.end(),
                       [](const auto& prepared) { return prepared != nullptr; });
}

// Makes *stream, starting at frame first, when there is none or it keeps only the timing of
// frames whose features are now wanted (the frames that one still held are let go). A stream
// of features runs on once made, so that a recognition started again hears them as they have
// run on.
void keepStream(std::unique_ptr<FeatureStream>* stream, bool suppressNoise, FrameValues wanted,
                uint64_t first) {
    if (*stream && ((*stream)->values == FrameValues::kFeatures || (*stream)->values == wanted)) {
        return;
    }
    *stream = std::make_unique<FeatureStream>(suppressNoise, wanted, first);
}

}  // namespace

void ReferenceDevice::ensureProcessingLocked(CaptureInput* input) {
    if (input->processing) return;
    // A previous run has already left its last locked step, so joining it here cannot wait on
    // the lock we hold.
    if (input->processor.joinable()) input->processor.join();
    input->processing = true;
    if (input->live) input->live->setListening(true);
    input->processor = std::thread(&ReferenceDevice::processLoop, this, input);
}

ReferenceDevice::Step ReferenceDevice::collectRunningLocked(CaptureInput* input, Running* running) {
    for (const auto& entry : mModels) {
        const std::shared_ptr<LoadedModel>& model = entry.second;
        if (model->session && model->input == input) running->emplace_back(model, model->session);
    }
    if (!mClosing && !running->empty()) {
        input->idleSince = {};
        return Step::kProcess;
    }
    if (!mClosing && input->closeWhenIdle) {
        // A capture device stays open a moment, so a client that starts again right after an
        // event (listen --restart) hears what came meanwhile instead of a device reopened.
        const auto now = CaptureInput::Clock::now();
        if (input->idleSince == CaptureInput::Clock::time_point{}) input->idleSince = now;
        if (now - input->idleSince < kIdleLinger) return Step::kLinger;
    }
    input->processing = false;
    if (input->live) input->live->setListening(false);
    if (input->closeWhenIdle) retireLocked(input);
    return Step::kStop;
}

void ReferenceDevice::processLoop(CaptureInput* input) {
    const auto origin = CaptureInput::Clock::now();
    uint64_t pacedSamples = 0;
    while (true) {
        Running running;
        Running stateQueries;
        Step step;
        {
            android::Mutex::Autolock lock(mLock);
            step = collectRunningLocked(input, &running);
            takeModelRequestsLocked(running, &stateQueries);
        }
        answerStateQueries(stateQueries);
        if (step == Step::kStop) break;
        if (step == Step::kLinger) {
            std::this_thread::sleep_for(kBlockWait);
            continue;
        }
        AudioBlock block;
        bool ended = false;
        if (input->live) {
            LiveBuffer::Next next = input->live->pop(kBlockWait, &block);
            if (next == LiveBuffer::Next::kIdle) continue;
            ended = next == LiveBuffer::Next::kEnd;
        } else {
            block.position = input->nextSample;
            block.arrival = CaptureInput::Clock::now();
            ended = input->file->read(LiveBuffer::kBlockSamples, kBlockWait, &block.samples) ==
                    ReadStatus::kEnd;
        }
        if (ended) {
            processLastFrames(input, running);
            endOfInput(input);
            continue;
        }
        reportDrops(input, false);
        processBlock(input, running, block);
        if (input->paced) {
            pacedSamples += block.samples.size();
            std::this_thread::sleep_until(
                origin + std::chrono::microseconds(pacedSamples * 1000000 / kSampleRate));
        }
    }
    reportDrops(input, true);
}

void ReferenceDevice::processBlock(CaptureInput* input, const Running& running,
                                   const AudioBlock& block) {
    const uint64_t blockFrame = block.position / kHopSamples;
    if (mTrace) trackLevels(input, block, block.position != input->nextSample);
    if (block.position != input->nextSample) {
        // Audio was dropped: features do not run across the gap, and frame indices stay true
        // to the input's time. The frames before the gap are still heard.
        processLastFrames(input, running);
        input->features.reset();
        input->plain.reset();
    }
    // A stream's frames carry features while a recognition hearing it matches examples, and
    // only their timing otherwise.
    auto wanted = [&running](bool suppressed) {
        const bool examples = std::any_of(running.begin(), running.end(), [&](const auto& entry) {
            return entry.second->suppressesNoise() == suppressed && matchesExamples(*entry.first);
        });
        return examples ? FrameValues::kFeatures : FrameValues::kNone;
    };
    keepStream(&input->features, true, wanted(true), blockFrame);
    // Features without noise suppression are made while a recognition wants them.
    const bool wantPlain = std::any_of(running.begin(), running.end(), [](const auto& entry) {
        return !entry.second->suppressesNoise();
    });
    if (!wantPlain) {
        input->plain.reset();
    } else {
        keepStream(&input->plain, false, wanted(false), blockFrame);
    }
    input->nextSample = block.position + block.samples.size();
    input->arrivals.emplace_back(input->nextSample, block.arrival);
    if (input->arrivals.size() > kArrivalsKept) input->arrivals.pop_front();
    for (FeatureStream* stream : {input->features.get(), input->plain.get()}) {
        if (stream == nullptr) continue;
        FeatureMatrix frames;
        stream->extractor.push(block.samples.data(), block.samples.size(), &frames);
        processFrames(running, frames, stream, input);
    }
    processSpeech(running, block, input);
}

void ReferenceDevice::processLastFrames(CaptureInput* input, const Running& running) {
    for (FeatureStream* stream : {input->features.get(), input->plain.get()}) {
        if (stream == nullptr) continue;
        FeatureMatrix frames;
        stream->extractor.flush(&frames);
        processFrames(running, frames, stream, input);
    }
}

void ReferenceDevice::processFrames(const Running& running, const FeatureMatrix& frames,
                                    FeatureStream* stream, CaptureInput* input) {
    const uint64_t firstFrame = stream->firstFrame + stream->framesPushed;
    stream->framesPushed += frames.frames();
    std::set<const Session*> finished;
    for (size_t f = 0; f < frames.frames(); ++f) {
        for (const auto& entry : running) {
            const std::shared_ptr<Session>& session = entry.second;
            if (session->suppressesNoise() != stream->suppressNoise) continue;
            if (finished.count(session.get()) != 0) continue;
            PendingEvent event;
            const bool reported = session->push(frames.frame(f), firstFrame + f, &event);
            if (mTrace) {
                traceFrame(input, *entry.first, *session, firstFrame + f,
                           reported ? &event : nullptr);
            }
            if (!reported) continue;
            finished.insert(session.get());
            deliver(entry.first, session, &event, input);
        }
    }
    // The rows reach a reader as the frames are heard.
    if (mTrace && frames.frames() != 0) mTrace->flush();
}

void ReferenceDevice::traceFrame(CaptureInput* input, const LoadedModel& model,
                                 const Session& session, uint64_t frameIndex,
                                 const PendingEvent* event) {
    std::vector<uint32_t> detected;
    if (event != nullptr) detected = session.reportedPhrases(*event);
    mTrace->frame(input->key, model.handle, frameIndex, takeLevel(input, frameIndex),
                  session.phraseStates(), detected);
}

void ReferenceDevice::reportDrops(CaptureInput* input, bool final) {
    if (!input->live) return;
    input->unreportedDrops += input->live->takeDroppedFrames();
    if (input->unreportedDrops == 0) return;
    const auto now = CaptureInput::Clock::now();
    if (!final && now - input->lastDropReport < kDropReportInterval) return;
    ALOGW("%s", formatDropReport(input->name, input->unreportedDrops).c_str());
    input->unreportedDrops = 0;
    input->lastDropReport = now;
}

void ReferenceDevice::endOfInput(CaptureInput* input) {
    std::vector<Delivery> deliveries;
    {
        android::Mutex::Autolock lock(mLock);
        bool detected = false;
        for (const auto& entry : mModels) {
            LoadedModel& model = *entry.second;
            if (!model.session || model.input != input) continue;
            Delivery delivery{entry.second, {}};
            // A detection still being held is reported; otherwise the recognition is aborted.
            if (model.session->flush(&delivery.event)) {
                detected = true;
            } else {
                model.session->makeAbort(&delivery.event);
            }
            beginCallbackLocked(&model);
            deliveries.push_back(std::move(delivery));
        }
        // The next start replays a recording from its beginning, but only once every running
        // recognition has been told that it ended: a model that triggered on the last frames is
        // started again on the exhausted recording and aborted, rather than hearing it again,
        // which would make a client that restarts after each event listen for ever. A stream
        // that ended is let go at once; it ends again when opened again.
        if (!detected || input->live) retireLocked(input);
    }
    for (Delivery& delivery : deliveries) finishCallback(delivery.model.get(), &delivery.event);
}

namespace {

// Logs how long after the match's end was read the detection is being delivered.
void logLatency(sound_model_handle_t model, PendingEvent* event, const CaptureInput& input) {
    EventData match;
    const uint8_t* data = event->isPhrase ? event->phrase.data : event->generic.data;
    if (!decodeEventData(data, event->event()->data_size, &match)) return;
    const uint64_t endSample = static_cast<uint64_t>(match.endMs) * kSampleRate / 1000;
    for (const auto& arrival : input.arrivals) {
        if (arrival.first < endSample) continue;
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(CaptureInput::Clock::now() -
                                                                        arrival.second)
                      .count();
        ALOGI("model %d: detection at %u-%u ms of input %s, %lld ms after the match ended in it",
              model, match.startMs, match.endMs, input.name.c_str(), static_cast<long long>(ms));
        return;
    }
}

}  // namespace

void ReferenceDevice::deliver(const std::shared_ptr<LoadedModel>& model,
                              const std::shared_ptr<Session>& session, PendingEvent* event,
                              CaptureInput* input) {
    {
        android::Mutex::Autolock lock(mLock);
        if (model->session != session || model->unloading || mClosing) return;
        noteDetectionLocked(model.get(), *session, *input);
        beginCallbackLocked(model.get());
    }
    logLatency(model->handle, event, *input);
    finishCallback(model.get(), event);
}

void ReferenceDevice::beginCallbackLocked(LoadedModel* model) {
    // After a recognition event the model's recognition is over until it is started again.
    endSessionLocked(model);
    ++model->callbacksInFlight;
}

void ReferenceDevice::finishCallback(LoadedModel* model, PendingEvent* event) {
    event->callback(event->event(), event->cookie);
    android::Mutex::Autolock lock(mLock);
    --model->callbacksInFlight;
    mCallbacksDone.notify_all();
}

}  // namespace reference
}  // namespace earshot
