// ReferenceDevice: the reference software sound trigger device behind the legacy device table.
//
// It listens to a recording instead of a microphone: the WAV file named by
// EARSHOT_REFERENCE_INPUT, read on the device's own capture thread while any recognition runs,
// in real time or, with EARSHOT_REFERENCE_PACE=fast, as fast as it can be read. The input pauses
// while no recognition runs and goes on where it stopped. When it ends, every running recognition
// gets an ABORT event (or its detection, if one was being confirmed on the last frames, and then
// an ABORT when started again); after an ABORT, the next start replays the input from its
// beginning. Positions in events are milliseconds from the input's start.
//
// Threads: the operations may be called from any number of threads at once, and from inside a
// recognition callback. Callbacks come only from the capture thread, never while the device lock
// is held, so a callback may call the device. unload_sound_model, stop_recognition and
// stop_all_recognitions wait until no callback of the models they touch is being delivered (a
// call made from inside such a callback does not wait for itself), and close joins the capture
// thread, so no callback arrives after any of them returns.
//
// Every request block is copied during the call; the device keeps no pointer into it.
#ifndef EARSHOT_MODULES_REFERENCE_REFERENCE_DEVICE_H
#define EARSHOT_MODULES_REFERENCE_REFERENCE_DEVICE_H

#include <hardware/sound_trigger.h>
#include <utils/Mutex.h>
#include <utils/ThreadAnnotations.h>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "AudioFile.h"
#include "Features.h"
#include "LoadedModel.h"
#include "Session.h"

namespace earshot {
namespace reference {

constexpr uint32_t kMaxSoundModels = 8;

class ReferenceDevice {
  public:
    ReferenceDevice();
    ~ReferenceDevice();
    ReferenceDevice(const ReferenceDevice&) = delete;
    ReferenceDevice& operator=(const ReferenceDevice&) = delete;

    int getProperties(struct sound_trigger_properties* properties);
    int loadSoundModel(const struct sound_trigger_sound_model* soundModel,
                       sound_model_callback_t callback, void* cookie, sound_model_handle_t* handle)
        EXCLUDES(mLock);
    int unloadSoundModel(sound_model_handle_t handle) EXCLUDES(mLock);
    int startRecognition(sound_model_handle_t handle,
                         const struct sound_trigger_recognition_config* config,
                         recognition_callback_t callback, void* cookie) EXCLUDES(mLock);
    int stopRecognition(sound_model_handle_t handle) EXCLUDES(mLock);
    int stopAllRecognitions() EXCLUDES(mLock);
    // Stops every recognition and joins the capture thread. Called once, by common.close.
    void close() EXCLUDES(mLock);

  private:
    // The recording being listened to and where in it the device is.
    struct Input {
        AudioFileReader reader;
        FeatureExtractor extractor;
        uint64_t nextFrame = 0;
    };

    struct Delivery {
        std::shared_ptr<LoadedModel> model;
        PendingEvent event;
    };

    // Opens the input when none is open. 0, or -EIO when it cannot be read.
    int openInputLocked() REQUIRES(mLock);
    // Starts the capture thread when it is not running.
    void ensureCaptureLocked() REQUIRES(mLock);
    // Waits until no callback of model (every model when null) is being delivered, unless the
    // caller is the capture thread itself.
    void waitForCallbacksLocked(const LoadedModel* model) REQUIRES(mLock);
    bool onCaptureThread() const REQUIRES(mLock);

    // The capture thread's body and its steps.
    void captureLoop() EXCLUDES(mLock);
    void processFrames(
        const std::vector<std::pair<std::shared_ptr<LoadedModel>, std::shared_ptr<Session>>>&
            running,
        const FeatureMatrix& frames, uint64_t firstFrame) EXCLUDES(mLock);
    void endOfInput(const std::shared_ptr<Input>& input) EXCLUDES(mLock);
    // Delivers the event unless the session was stopped or the model is being unloaded
    // meanwhile; the session ends either way.
    void deliver(const std::shared_ptr<LoadedModel>& model, const std::shared_ptr<Session>& session,
                 PendingEvent* event) EXCLUDES(mLock);

    android::Mutex mLock;
    std::condition_variable_any mCallbacksDone;
    std::map<sound_model_handle_t, std::shared_ptr<LoadedModel>> mModels GUARDED_BY(mLock);
    sound_model_handle_t mNextHandle GUARDED_BY(mLock) = 1;
    std::shared_ptr<Input> mInput GUARDED_BY(mLock);
    std::thread mCapture GUARDED_BY(mLock);
    std::thread::id mCaptureId GUARDED_BY(mLock);
    bool mCaptureRunning GUARDED_BY(mLock) = false;
    bool mClosing GUARDED_BY(mLock) = false;
};

}  // namespace reference
}  // namespace earshot

#endif  // EARSHOT_MODULES_REFERENCE_REFERENCE_DEVICE_H
