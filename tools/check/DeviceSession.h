// DeviceSession: one check's own binding to the module and its device, the device calls it
// makes (each marked in the CallTracker and given blocks from a BlockLender), and what the
// device's callbacks did.
//
// Every loaded model gets a ModelWatch, which is the cookie its callbacks carry. A watch knows
// where its model is in its life (loading, loaded, unloading, unloaded, never loaded), so a
// callback can tell whether it came inside its window; the session knows whether close has
// returned. Callbacks record what broke the contract as Violations, which a check reads once the
// device is quiet. A session and its watches are never freed: they live until the child ends, so
// a module that calls back after the check's body returned still reaches a live cookie.
//
// Threads: the calls may be made from any thread; the callbacks come on the module's threads.
#ifndef EARSHOT_TOOLS_CHECK_DEVICE_SESSION_H
#define EARSHOT_TOOLS_CHECK_DEVICE_SESSION_H

#include <hardware/sound_trigger.h>
#include <utils/Mutex.h>
#include <utils/ThreadAnnotations.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "tools/check/BlockLender.h"
#include "tools/check/CallTracker.h"
#include "tools/check/ModelBlocks.h"

namespace earshot {
namespace check {

class DeviceSession;

// kNeverLoaded: the load failed, or the handle is one the device never gave.
enum class Phase : int { kLoading, kLoaded, kUnloading, kUnloaded, kNeverLoaded };

struct ModelWatch {
    DeviceSession* session = nullptr;
    // The model loaded into it, set when the watch is made; null for a handle the device never
    // gave.
    const ModelBlock* model = nullptr;
    bool isPhrase = false;
    // When set, each recognition callback calls stop_recognition on its own model.
    bool stopFromCallback = false;
    std::atomic<Phase> phase{Phase::kLoading};
    std::atomic<sound_model_handle_t> handle{0};
    std::atomic<int> modelEvents{0};
    std::atomic<int> recognitionEvents{0};
    std::atomic<int> lastRecognitionStatus{-1};
    std::atomic<int> callbacksEntered{0};
    std::atomic<int> callbacksReturned{0};
    // Recognition events of status RECOGNITION_STATUS_GET_STATE_RESPONSE, and the last handle
    // one carried that was not the stored one (0 when none).
    std::atomic<int> stateAnswers{0};
    std::atomic<sound_model_handle_t> wrongStateHandle{0};
};

enum class ViolationKind {
    kBeforeLoadReturned,
    kAfterUnloadReturned,
    kAfterCloseReturned,
    kContent,  // A wrong handle, type, data range or count in an event.
    kPhrases,  // A phrase or user in a phrase event that its model does not have.
};

class DeviceSession {
  public:
    // A new session, on the heap for the rest of the child's life.
    static DeviceSession& create(CallTracker* tracker, BlockLender::Mode mode);
    DeviceSession(const DeviceSession&) = delete;
    DeviceSession& operator=(const DeviceSession&) = delete;

    // Finds the module through the loader. 0, or the loader's result with *why saying why in
    // the loader's words (which it then does not log). Call before any module thread runs.
    int bindModule(std::string* why);
    // Opens the device (binding the module first if needed). 0, or what failed; *why says it.
    int open(std::string* why);
    // Whether the module was bound: false after an open that failed in the loader.
    bool bound() const { return mModule != nullptr; }
    const struct hw_module_t* module() const { return mModule; }
    struct sound_trigger_hw_device* device() const {
        return mDevice;
    }

    // The device calls, each tracked as call. load loads the watch's model (the watch from
    // newWatch, which may be loaded again once unloaded) and stores the handle in it on 0.
    int close(Call call = Call::kClose);
    ModelWatch* newWatch(const ModelBlock* model);
    int load(ModelWatch* watch);
    int unload(ModelWatch* watch, Call call = Call::kUnload);
    int start(ModelWatch* watch, Call call = Call::kStart);
    // A start with the given recognition configuration block instead of one without extras.
    int startWith(ModelWatch* watch, const std::vector<uint8_t>& config, Call call);
    int stop(ModelWatch* watch, Call call = Call::kStop);
    // get_model_state on the watch's model; -ENOSYS when the device lacks it.
    int getModelState(ModelWatch* watch);
    // The same with a raw handle, for handles the device never gave.
    int unloadHandle(sound_model_handle_t handle);
    int startHandle(sound_model_handle_t handle);
    int stopHandle(sound_model_handle_t handle);

    // The violations of the given kinds seen so far, "; "-joined, with a count of those not kept.
    std::string violations(const std::vector<ViolationKind>& kinds) EXCLUDES(mLock);

    // The callbacks given to the device. Threads: the module's.
    static void onModelEvent(struct sound_trigger_model_event* event, void* cookie);
    static void onRecognitionEvent(struct sound_trigger_recognition_event* event, void* cookie);

  private:
    DeviceSession(CallTracker* tracker, BlockLender::Mode mode);
    ~DeviceSession() = default;

    struct Violation {
        ViolationKind kind;
        std::string text;
    };
    // start_recognition and stop_recognition on handle, tracked as call; watch is the cookie.
    int startRecognition(sound_model_handle_t handle, ModelWatch* watch,
                         const std::vector<uint8_t>& config, Call call);
    int stopRecognition(sound_model_handle_t handle, Call call);
    void record(ViolationKind kind, std::string text) EXCLUDES(mLock);
    // Checks the callback's timing against the watch's window; kind is "model" or "recognition".
    void checkWindow(ModelWatch* watch, const char* kind);
    void checkRecognitionEvent(ModelWatch* watch, const struct sound_trigger_recognition_event* e);
    // Checks the phrases a phrase event names against its model's.
    void checkEventPhrases(ModelWatch* watch,
                           const struct sound_trigger_phrase_recognition_event* e);
    void checkModelEvent(ModelWatch* watch, const struct sound_trigger_model_event* e);

    CallTracker* mTracker;
    BlockLender mLender;
    std::vector<uint8_t> mConfig;
    const struct hw_module_t* mModule = nullptr;
    struct sound_trigger_hw_device* mDevice = nullptr;
    std::atomic<bool> mClosed{false};
    std::deque<ModelWatch> mWatches;  // Grown by the thread driving the check only.

    android::Mutex mLock;
    std::vector<Violation> mViolations GUARDED_BY(mLock);
    size_t mViolationsDropped GUARDED_BY(mLock) = 0;
};

}  // namespace check
}  // namespace earshot

#endif  // EARSHOT_TOOLS_CHECK_DEVICE_SESSION_H
