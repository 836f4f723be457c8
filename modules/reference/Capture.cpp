// The reference device's capture thread: reads the input recording block by block, turns it
// into features and runs every started recognition over them. One thread per device, started by
// the first recognition and ending by itself when none runs.

#include "ReferenceDevice.h"

#define LOG_TAG "earshot-reference"

#include <log/log.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <set>

namespace earshot {
namespace reference {

namespace {

constexpr char kPaceVariable[] = "EARSHOT_REFERENCE_PACE";
// Samples read per step: 20 ms, so stop requests take effect promptly.
constexpr size_t kBlockSamples = 320;

bool fastPace() {
    const char* pace = std::getenv(kPaceVariable);
    if (pace == nullptr || std::strcmp(pace, "realtime") == 0) return false;
    if (std::strcmp(pace, "fast") == 0) return true;
    ALOGW("%s=%s is neither realtime nor fast; reading in real time", kPaceVariable, pace);
    return false;
}

}  // namespace

void ReferenceDevice::ensureCaptureLocked() {
    if (mCaptureRunning) return;
    // A previous loop has already left its last locked step, so joining it here cannot wait on
    // the lock we hold.
    if (mCapture.joinable()) mCapture.join();
    mCaptureRunning = true;
    mCapture = std::thread(&ReferenceDevice::captureLoop, this);
    mCaptureId = mCapture.get_id();
}

void ReferenceDevice::captureLoop() {
    const bool fast = fastPace();
    const auto origin = std::chrono::steady_clock::now();
    uint64_t samplesRead = 0;
    std::vector<float> samples;
    while (true) {
        std::shared_ptr<Input> input;
        std::vector<std::pair<std::shared_ptr<LoadedModel>, std::shared_ptr<Session>>> running;
        {
            android::Mutex::Autolock lock(mLock);
            for (const auto& entry : mModels) {
                if (entry.second->session)
                    running.emplace_back(entry.second, entry.second->session);
            }
            if (mClosing || running.empty()) {
                mCaptureRunning = false;
                return;
            }
            input = mInput;
        }
        samples.clear();
        size_t n = input ? input->reader.read(kBlockSamples, &samples) : 0;
        if (n == 0) {
            endOfInput(input);
            continue;
        }
        FeatureMatrix frames;
        uint64_t firstFrame = input->nextFrame;
        input->extractor.push(samples.data(), n, &frames);
        input->nextFrame += frames.frames();
        processFrames(running, frames, firstFrame);
        samplesRead += n;
        if (!fast) {
            std::this_thread::sleep_until(
                origin + std::chrono::microseconds(samplesRead * 1000000 / kSampleRate));
        }
    }
}

void ReferenceDevice::processFrames(
    const std::vector<std::pair<std::shared_ptr<LoadedModel>, std::shared_ptr<Session>>>& running,
    const FeatureMatrix& frames, uint64_t firstFrame) {
    std::set<const Session*> finished;
    for (size_t f = 0; f < frames.frames(); ++f) {
        for (const auto& entry : running) {
            const std::shared_ptr<Session>& session = entry.second;
            if (finished.count(session.get()) != 0) continue;
            PendingEvent event;
            if (!session->push(frames.frame(f), firstFrame + f, &event)) continue;
            finished.insert(session.get());
            deliver(entry.first, session, &event);
        }
    }
}

void ReferenceDevice::endOfInput(const std::shared_ptr<Input>& input) {
    std::vector<Delivery> deliveries;
    {
        android::Mutex::Autolock lock(mLock);
        if (mInput != input) return;
        bool detected = false;
        for (const auto& entry : mModels) {
            LoadedModel& model = *entry.second;
            if (!model.session) continue;
            Delivery delivery{entry.second, {}};
            // A detection still being held is reported; otherwise the recognition is aborted.
            if (model.session->flush(&delivery.event)) {
                detected = true;
            } else {
                model.session->makeAbort(&delivery.event);
            }
            model.session.reset();
            ++model.callbacksInFlight;
            deliveries.push_back(std::move(delivery));
        }
        // The next start replays the input from its beginning, but only once every running
        // recognition has been told that it ended: a model that triggered on the last frames is
        // started again on the exhausted input and aborted, rather than hearing the recording
        // again, which would make a client that restarts after each event listen for ever.
        if (!detected) mInput.reset();
    }
    for (Delivery& delivery : deliveries) {
        delivery.event.callback(delivery.event.event(), delivery.event.cookie);
        android::Mutex::Autolock lock(mLock);
        --delivery.model->callbacksInFlight;
        mCallbacksDone.notify_all();
    }
}

void ReferenceDevice::deliver(const std::shared_ptr<LoadedModel>& model,
                              const std::shared_ptr<Session>& session, PendingEvent* event) {
    {
        android::Mutex::Autolock lock(mLock);
        if (model->session != session || model->unloading || mClosing) return;
        // After a recognition event the model's recognition is over until it is started again.
        model->session.reset();
        ++model->callbacksInFlight;
    }
    event->callback(event->event(), event->cookie);
    android::Mutex::Autolock lock(mLock);
    --model->callbacksInFlight;
    mCallbacksDone.notify_all();
}

}  // namespace reference
}  // namespace earshot
