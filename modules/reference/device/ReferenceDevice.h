// ReferenceDevice: the reference software sound trigger device behind the legacy device table.
//
// Inputs. A recognition listens to the input its configuration's capture_handle names:
//
//   0      the device's default input, named by EARSHOT_REFERENCE_INPUT:
//            PATH      a recording in any format libsndfile reads, any rate and channel count;
//            -, fd:N   raw PCM from standard input or descriptor N, in the layout
//                      EARSHOT_REFERENCE_FORMAT gives ("s16le:48000:2"; s16le:16000:1 when unset);
//            alsa:NAME live capture from an ALSA PCM ("alsa:default").
//   N > 0  a stream of raw PCM read from the open descriptor N of this process (a pipe the
//          service client made), in the device's native form, s16le:16000:1: the client
//          converts. The device reads its own duplicate of N and never closes or changes N
//          itself. Recognitions started with descriptors of the same pipe share one input.
//
// Each input is read and detected on on its own threads, so an input that stalls never delays
// another; positions in events are milliseconds from that input's first sample. A stall is
// idle input, not an error. An input that cannot be opened makes start_recognition fail, with
// the reason logged: -EIO for the default input, -EBADF for a capture handle that is not a
// descriptor open for reading, -EINVAL for a negative one.
//
// While no recognition runs on it, a recording pauses and goes on where it stopped; an ALSA
// capture is closed once none has run for a second (a start within it goes on with what was
// captured meanwhile) and opened again by the next start (positions start again from 0); a stream
// is not read, so its writer waits in its pipe and the next recognition hears what was written
// meanwhile: nothing said between a detection and the restart is lost. A model's recognition
// started again where its last one on the same input stopped goes on with that one's recogniser
// for its words, so a phrase spoken across the restart is heard whole, and the utterance the last
// one detected is not reported again by its words; it is made afresh when audio was lost between
// (or the input is another one, or a recording replays). A stream nothing listens
// to is let go (its duplicate closed) at the next start once its writer has closed it or the
// client has closed the descriptor it gave.
//
// End of input. When a recording ends, or a stream's writer closes it, every recognition on
// that input gets an ABORT event (or its detection, if one was being confirmed on the last
// frames, and then an ABORT when started again). After an ABORT, the next start replays a
// recording from its beginning; a stream that ended ends again at once.
//
// Pace. A stream is always read at detection's pace: when the audio held for detection (2 s)
// is full, the device stops reading, so its writer waits in its pipe, and nothing from a stream
// is lost (a real-time writer is not slowed, as detection outpaces it).
// EARSHOT_REFERENCE_PACE=realtime (the default) reads recordings at the pace they were spoken
// and takes an ALSA capture as live: when detection falls behind it, the capture overruns and
// whole 10 ms frames are lost (the oldest first), counted and logged with what the device's own
// ring lost (see format/DropReport.h), so capture never waits and memory stays bounded. With
// fast, recordings are read as fast as they can be and an ALSA capture only as fast as
// detection goes (a real device's ring may then overrun, which is counted the same way).
//
// Threads: the operations may be called from any number of threads at once, and from inside a
// recognition callback. Callbacks come only from the inputs' processing threads, never while
// the device lock is held, so a callback may call the device. unload_sound_model,
// stop_recognition and stop_all_recognitions wait until no callback of the models they touch is
// being delivered (a call made from inside a callback does not wait, so two callbacks never wait
// for each other), and close joins every thread, so no callback arrives after any of them
// returns.
//
// Device API 1.3. get_model_state asks a running recognition for its state: the processing
// thread answers within a block's time through the recognition callback, with an event of
// status RECOGNITION_STATUS_GET_STATE_RESPONSE carrying each phrase's confidence at the last
// frame heard (Session::makeState); the recognition goes on. A model without a running
// recognition is answered -ENODATA, an unknown handle -EINVAL. MODEL_PARAMETER_THRESHOLD_FACTOR
// (kMinThresholdFactor to kMaxThresholdFactor, 0 at load) lowers every phrase's level by that
// many points, raising it when negative; a change reaches a running recognition at its next
// block. The extended properties name the model format (kModelArchitecture) and offer
// SOUND_TRIGGER_AUDIO_CAPABILITY_NOISE_SUPPRESSION; start_recognition_extended hears the input
// through the noise suppressor only when that bit is asked for (start_recognition always does),
// and refuses any other capability with -EINVAL.
//
// Trace. When EARSHOT_REFERENCE_TRACE names where, the device writes there, frame by frame, the
// input's level and each phrase's confidence of the first recognition started (TraceWriter.h).
//
// Every request block is copied during the call; the device keeps no pointer into it.
#ifndef EARSHOT_MODULES_REFERENCE_DEVICE_REFERENCE_DEVICE_H
#define EARSHOT_MODULES_REFERENCE_DEVICE_REFERENCE_DEVICE_H

#include <hardware/sound_trigger.h>
#include <utils/Mutex.h>
#include <utils/ThreadAnnotations.h>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "modules/reference/detect/PhraseCache.h"
#include "modules/reference/device/CaptureInput.h"
#include "modules/reference/device/LoadedModel.h"
#include "modules/reference/device/Session.h"
#include "modules/reference/device/TraceWriter.h"
#include "modules/reference/features/Features.h"

namespace earshot {
namespace reference {

constexpr uint32_t kMaxSoundModels = 64;
// The model architecture the extended properties name: the model format of ModelFormat.h.
constexpr char kModelArchitecture[] = "earshot-reference ESHM 3";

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
    int getModelState(sound_model_handle_t handle) EXCLUDES(mLock);
    // Valid until the device is destroyed.
    const struct sound_trigger_properties_header* getPropertiesExtended() const;
    int startRecognitionExtended(sound_model_handle_t handle,
                                 const struct sound_trigger_recognition_config_header* header,
                                 recognition_callback_t callback, void* cookie) EXCLUDES(mLock);
    int setParameter(sound_model_handle_t handle, sound_trigger_model_parameter_t parameter,
                     int32_t value) EXCLUDES(mLock);
    int getParameter(sound_model_handle_t handle, sound_trigger_model_parameter_t parameter,
                     int32_t* value) EXCLUDES(mLock);
    int queryParameter(sound_model_handle_t handle, sound_trigger_model_parameter_t parameter,
                       sound_trigger_model_parameter_range_t* range) EXCLUDES(mLock);
    // Stops every recognition and joins every thread. Called once, by common.close.
    void close() EXCLUDES(mLock);

  private:
    using Running = std::vector<std::pair<std::shared_ptr<LoadedModel>, std::shared_ptr<Session>>>;

    struct Delivery {
        std::shared_ptr<LoadedModel> model;
        PendingEvent event;
    };

    // start_recognition's work, hearing the input through the noise suppressor or not.
    int startSession(sound_model_handle_t handle,
                     const struct sound_trigger_recognition_config* config,
                     recognition_callback_t callback, void* cookie, bool suppressNoise)
        EXCLUDES(mLock);
    // The loaded model of handle that can take a parameter request, or null.
    LoadedModel* parameterModelLocked(sound_model_handle_t handle,
                                      sound_trigger_model_parameter_t parameter) REQUIRES(mLock);

    // The input capture handle names, opened when it is not open yet. 0 with *input, or the
    // status start_recognition answers.
    int findInputLocked(int32_t captureHandle, CaptureInput** input) REQUIRES(mLock);
    // The input capture handle names when it is open already, without opening it; else null.
    CaptureInput* openInputLocked(int32_t captureHandle) REQUIRES(mLock);
    int openDefaultInputLocked(CaptureInput** input) REQUIRES(mLock);
    int openStreamInputLocked(int32_t fd, CaptureInput** input) REQUIRES(mLock);
    CaptureInput* addInputLocked(std::unique_ptr<CaptureInput> input) REQUIRES(mLock);
    // Retires the streams nothing listens to whose writers have gone or whose client has
    // closed the descriptor it gave.
    void sweepStreamsLocked() REQUIRES(mLock);
    // Moves input out of the open inputs; its threads are joined and it is destroyed later,
    // outside the lock.
    void retireLocked(CaptureInput* input) REQUIRES(mLock);
    // Takes the retired inputs whose processing thread may be joined by the caller.
    std::vector<std::unique_ptr<CaptureInput>> takeRetiredLocked() REQUIRES(mLock);
    static void destroyInputs(std::vector<std::unique_ptr<CaptureInput>> inputs);
    // Starts the input's processing thread when it is not running.
    void ensureProcessingLocked(CaptureInput* input) REQUIRES(mLock);
    // Waits until no callback of model (every model when null) is being delivered, unless the
    // caller is delivering a callback itself.
    void waitForCallbacksLocked(const LoadedModel* model) REQUIRES(mLock);
    // Gives a loaded model the next free handle and keeps it; 0, or -ENODEV while closing and
    // -ENOSPC when the device holds as many models as it can.
    int registerModelLocked(const std::shared_ptr<LoadedModel>& model, sound_model_handle_t* handle)
        REQUIRES(mLock);
    static void endSessionLocked(LoadedModel* model);

    // An input's processing thread and its steps.
    void processLoop(CaptureInput* input) EXCLUDES(mLock);
    enum class Step { kProcess, kLinger, kStop };
    // The recognitions running on input (kProcess). When there are none, or the device is
    // closing, ends the processing thread's run (kStop), except that a capture device is kept
    // open for a moment first (kLinger).
    Step collectRunningLocked(CaptureInput* input, Running* running) REQUIRES(mLock);
    void processBlock(CaptureInput* input, const Running& running, const AudioBlock& block)
        EXCLUDES(mLock);
    // Gives frames the stream's extractor made to the running recognitions that hear that
    // stream, numbered on from the extractor's last.
    void processFrames(const Running& running, const FeatureMatrix& frames, FeatureStream* stream,
                       CaptureInput* input) EXCLUDES(mLock);
    // At the end of the input, or before a gap in it: the frames the extractors held back for
    // their context.
    void processLastFrames(CaptureInput* input, const Running& running) EXCLUDES(mLock);
    void reportDrops(CaptureInput* input, bool final);
    // Traces one frame of a recognition; *event is what the session reported at it, if anything.
    void traceFrame(CaptureInput* input, const LoadedModel& model, const Session& session,
                    uint64_t frameIndex, const PendingEvent* event);
    void endOfInput(CaptureInput* input) EXCLUDES(mLock);
    // Delivers the event unless the session was stopped or the model is being unloaded
    // meanwhile; the session ends either way.
    void deliver(const std::shared_ptr<LoadedModel>& model, const std::shared_ptr<Session>& session,
                 PendingEvent* event, CaptureInput* input) EXCLUDES(mLock);
    // A callback is delivered in two steps, so that unload and stop can wait for it: under the
    // lock, beginCallbackLocked ends the model's recognition (its event ends it) and counts the
    // callback in flight; then, with the lock released, finishCallback calls it and no longer
    // counts it.
    void beginCallbackLocked(LoadedModel* model) REQUIRES(mLock);
    void finishCallback(LoadedModel* model, PendingEvent* event) EXCLUDES(mLock);
    // On the processing thread, between blocks: hands each running recognition its model's
    // threshold factor, and takes the recognitions whose model state was asked for.
    void takeModelRequestsLocked(const Running& running, Running* stateQueries) REQUIRES(mLock);
    // Delivers each one's state answer, unless it was stopped meanwhile; the recognitions go on.
    void answerStateQueries(const Running& stateQueries) EXCLUDES(mLock);

    // True when the calling thread is one of this device's processing threads, which deliver
    // the callbacks. (A thread-local variable would serve too, but dynamic thread-local storage
    // in a module loaded at run time is what the race detector's runtime handles worst.)
    bool onProcessingThreadLocked() const REQUIRES(mLock);

    // Decides, for each template of a model being loaded, whether it is heard by its words or
    // by its examples, and prepares the examples. False, logged, when a phrase could be heard
    // by neither. Any thread, without the lock.
    bool chooseRoutes(LoadedModel* model) EXCLUDES(mSpeechLock);
    // The recogniser for the loaded model handle names, when it has phrases heard by their
    // words, hearing through the noise suppressor when suppressNoise; made without the lock, as
    // it takes some milliseconds. Null otherwise (logged when it cannot be made). Any thread.
    std::unique_ptr<PhraseSpotter> makeSpotter(sound_model_handle_t handle, bool suppressNoise)
        EXCLUDES(mLock);
    // True when a recognition of handle started on the input captureHandle names (if it is open
    // already) would go on with the spotter of the model's last recognition there.
    bool canCarrySpotterLocked(sound_model_handle_t handle, int32_t captureHandle,
                               bool suppressNoise) REQUIRES(mLock);
    // What a recognition of model started on input hears its words by: the spotter carried from
    // its last recognition on input, or else *fresh, which start_recognition made (nullopt when
    // it made none). False when a spotter is needed and there is none to take.
    bool takeSpeechStartLocked(LoadedModel* model, const CaptureInput& input, bool suppressNoise,
                               std::optional<std::unique_ptr<PhraseSpotter>>* fresh,
                               SpeechStart* speech) REQUIRES(mLock);
    // Notes where a detection delivered for model lay in input, for its next recognition there.
    static void noteDetectionLocked(LoadedModel* model, const Session& session,
                                    const CaptureInput& input);
    // Logs, the first time only, that phrases with words are heard by their recordings alone.
    void reportSpeechModelMissing() EXCLUDES(mSpeechLock);
    // Gives the running recognitions of input the block's samples, for the phrases heard by
    // their words. The input's processing thread.
    void processSpeech(const Running& running, const AudioBlock& block, CaptureInput* input)
        EXCLUDES(mLock);

    // Filled at construction, then only read.
    struct sound_trigger_properties_extended_1_3 mExtendedProperties {};
    // Prepared forms of the phrases loaded lately; it locks itself.
    PhraseCache mPreparedPhrases;
    // The trace EARSHOT_REFERENCE_TRACE asks for, or null; it locks itself.
    const std::unique_ptr<TraceWriter> mTrace;
    // The speech model as the environment named it when the device was made, and whether its
    // acoustic model is there (else why not); immutable.
    const SpeechModelPaths mSpeechModel;
    std::string mSpeechModelMissing;
    // Whether a missing speech model has been reported; it is, once.
    android::Mutex mSpeechLock;
    bool mSpeechMissingReported GUARDED_BY(mSpeechLock) = false;
    android::Mutex mLock;
    std::condition_variable_any mCallbacksDone;
    std::map<sound_model_handle_t, std::shared_ptr<LoadedModel>> mModels GUARDED_BY(mLock);
    sound_model_handle_t mNextHandle GUARDED_BY(mLock) = 1;
    std::map<std::string, std::unique_ptr<CaptureInput>> mInputs GUARDED_BY(mLock);
    std::vector<std::unique_ptr<CaptureInput>> mRetired GUARDED_BY(mLock);
    uint64_t mLastInputSerial GUARDED_BY(mLock) = 0;
    bool mClosing GUARDED_BY(mLock) = false;
};

}  // namespace reference
}  // namespace earshot

#endif  // EARSHOT_MODULES_REFERENCE_DEVICE_REFERENCE_DEVICE_H
