/*
 * Drives one sound trigger module through its hardware interface on behalf of a check, and judges
 * the callbacks it makes. A body opens the session first, since the model calls use mDevice
 * without testing it, then loads, starts, stops and unloads through watches, and closes. Each
 * device call is marked in the CallTracker, which the parent process polls for hangs. The watch
 * travels to the module as the callback cookie; callbacks compare the event with the watch's
 * phase, handle and model, and record what is wrong. The body later collects those findings with
 * violations.
 */
#include "tools/check/DeviceSession.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "tools/support/Logging.h"
#include "tools/support/Status.h"

namespace earshot {
namespace check {

namespace {

// Violations kept word for word; past this they are only counted.
constexpr size_t kMaxViolationsKept = 8;
// How long a callback that finds its model still loading waits for the load to return before
// it counts as early: the load's return and the watch's update are not one step.
constexpr auto kLoadSettle = std::chrono::milliseconds(100);
// Measured from the start of the event, so it bounds data_offset plus data_size and not the data
// alone: 1048576 bytes.
constexpr uint32_t kMaxEventBytes = 1u << 20;
// The instance the service binds.
constexpr char kModuleInstance[] = "primary";

}  // namespace

// Hands out a reference to a heap object that is not deleted here. Callbacks reach the session
// through watch->session, possibly after the body has finished with it, so destroying it while
// module threads may still run would leave them a dangling pointer.
DeviceSession& DeviceSession::create(CallTracker* tracker, BlockLender::Mode mode) {
    return *new DeviceSession(tracker, mode);
}

DeviceSession::DeviceSession(CallTracker* tracker, BlockLender::Mode mode)
    : mTracker(tracker), mLender(mode), mConfig(recognitionConfigBlock()) {}

// Finds the module once; later calls return 0 straight away. On failure it leaves mModule null and
// writes the reason to *why, which stays untouched on success.
int DeviceSession::bindModule(std::string* why) {
    if (mModule != nullptr) return 0;
    const struct hw_module_t* module = nullptr;
    int status;
    std::string said;
    {
        // The reason goes into the verdict, once, rather than to standard error in every check.
        tool::LogCapture capture;
        status = hw_get_module_by_class(SOUND_TRIGGER_HARDWARE_MODULE_ID, kModuleInstance, &module);
        // The text is copied out while the capture still exists, as the capture ends with this
        // block.
        said = capture.text();
    }
    if (status == 0) {
        mModule = module;
        return 0;
    }
    // The loader's own words come first because they are the most exact; the status is turned into
    // a sentence when it logged nothing.
    if (!said.empty()) {
        *why = said;
    } else if (status == -ENOENT) {
        *why = std::string("no ") + SOUND_TRIGGER_HARDWARE_MODULE_ID + "." + kModuleInstance +
               ".so or " + SOUND_TRIGGER_HARDWARE_MODULE_ID +
               ".default.so in EARSHOT_MODULE_PATH or the installed module folder";
    } else {
        *why = "the loader returned " + tool::describeDeviceStatus(status);
    }
    return status;
}

// Binds the module if that has not been done, then calls its open method. Every failure returns a
// non-zero status with *why filled, and mDevice is set on success alone.
int DeviceSession::open(std::string* why) {
    int status = bindModule(why);
    if (status != 0) return status;
    if (mModule->methods == nullptr || mModule->methods->open == nullptr) {
        *why = "the module has no open method";
        return -ENOSYS;
    }
    struct hw_device_t* device = nullptr;
    {
        // The inner block ends the scope as soon as the call returns, so the time the parent
        // measures against --timeout-ms covers the device call and none of the handling after it.
        CallScope scope(mTracker, Call::kOpen);
        status = mModule->methods->open(mModule, SOUND_TRIGGER_HARDWARE_INTERFACE, &device);
    }
    if (status != 0) {
        *why = "open returned " + tool::describeDeviceStatus(status);
        return status;
    }
    // device began as null, so a module that returns 0 without storing anything is caught here
    // instead of crashing a later call.
    if (device == nullptr) {
        *why = "open returned 0 but stored no device";
        return -ENODEV;
    }
    // The cast relies on the interface's rule that the common hw_device_t part is the first member
    // of the sound trigger device.
    mDevice = reinterpret_cast<struct sound_trigger_hw_device*>(device);
    return 0;
}

// Does not clear mDevice, so a second call would enter the module's close again with the same
// device.
int DeviceSession::close(Call call) {
    if (mDevice == nullptr || mDevice->common.close == nullptr) return -ENOSYS;
    int status;
    {
        CallScope scope(mTracker, call);
        status = mDevice->common.close(&mDevice->common);
    }
    // Set after the call and whatever its status, so callbacks that arrive while close is still
    // running are not counted as late.
    mClosed.store(true);
    return status;
}

// The returned pointer becomes a callback cookie, so mWatches must be a container that does not
// move its elements as it grows. It is changed without mLock; checkConcurrency therefore makes all
// its watches before it starts its workers.
ModelWatch* DeviceSession::newWatch(const ModelBlock* model) {
    ModelWatch& watch = mWatches.emplace_back();
    watch.session = this;
    watch.model = model;
    watch.isPhrase = model != nullptr && model->isPhrase;
    return &watch;
}

// Lends the model block for the length of the call and moves the watch from kLoading to kLoaded,
// or to kNeverLoaded when the module refuses. The same watch can be loaded again after an unload,
// as the concurrency workers do.
int DeviceSession::load(ModelWatch* watch) {
    if (mDevice->load_sound_model == nullptr) return -ENOSYS;
    const ModelBlock& model = *watch->model;
    // Set before the call so that a callback arriving during it can be recognised as early.
    watch->phase.store(Phase::kLoading);
    void* block = mLender.lend(model.bytes, "sound model block", "load_sound_model");
    if (block == nullptr) return -ENOMEM;
    sound_model_handle_t handle = 0;
    int status;
    {
        CallScope scope(mTracker, Call::kLoad);
        status = mDevice->load_sound_model(mDevice,
                                           static_cast<struct sound_trigger_sound_model*>(block),
                                           onModelEvent, watch, &handle);
    }
    mLender.giveBack(block);
    // The handle is stored before the phase: a callback waiting in checkWindow goes on once the
    // phase changes, and checkModelEvent then compares against this handle.
    watch->handle.store(handle);
    watch->phase.store(status == 0 ? Phase::kLoaded : Phase::kNeverLoaded);
    return status;
}

// Callbacks during the call see kUnloading, which checkWindow accepts. Afterwards the phase is
// kUnloaded even if the module returned an error, so any later callback is recorded.
int DeviceSession::unload(ModelWatch* watch, Call call) {
    if (mDevice->unload_sound_model == nullptr) return -ENOSYS;
    watch->phase.store(Phase::kUnloading);
    int status;
    {
        CallScope scope(mTracker, call);
        status = mDevice->unload_sound_model(mDevice, watch->handle.load());
    }
    watch->phase.store(Phase::kUnloaded);
    return status;
}

int DeviceSession::start(ModelWatch* watch, Call call) {
    return startRecognition(watch->handle.load(), watch, mConfig, call);
}

// Same as start, but with the caller's configuration bytes in place of the session's default
// mConfig.
int DeviceSession::startWith(ModelWatch* watch, const std::vector<uint8_t>& config, Call call) {
    return startRecognition(watch->handle.load(), watch, config, call);
}

int DeviceSession::stop(ModelWatch* watch, Call call) {
    return stopRecognition(watch->handle.load(), call);
}

// Only asks for the state. The answer comes separately, as a recognition event that
// onRecognitionEvent counts in stateAnswers.
int DeviceSession::getModelState(ModelWatch* watch) {
    if (mDevice->get_model_state == nullptr) return -ENOSYS;
    CallScope scope(mTracker, Call::kGetModelState);
    return mDevice->get_model_state(mDevice, watch->handle.load());
}

// Takes a bare handle and touches no watch, so calls with a handle the device never gave leave the
// phases of real models alone.
int DeviceSession::unloadHandle(sound_model_handle_t handle) {
    if (mDevice->unload_sound_model == nullptr) return -ENOSYS;
    CallScope scope(mTracker, Call::kUnload);
    return mDevice->unload_sound_model(mDevice, handle);
}

int DeviceSession::startHandle(sound_model_handle_t handle) {
    // An unknown handle's callbacks would reach this watch; none may come.
    ModelWatch* watch = newWatch(nullptr);
    // This phase makes checkWindow record any callback as one for a model that never loaded.
    watch->phase.store(Phase::kNeverLoaded);
    return startRecognition(handle, watch, mConfig, Call::kStart);
}

int DeviceSession::stopHandle(sound_model_handle_t handle) {
    return stopRecognition(handle, Call::kStop);
}

// The shared path of start, startWith and startHandle. A result of -ENOSYS or -ENOMEM may come
// from here, before the device was called.
int DeviceSession::startRecognition(sound_model_handle_t handle, ModelWatch* watch,
                                    const std::vector<uint8_t>& config, Call call) {
    if (mDevice->start_recognition == nullptr) return -ENOSYS;
    void* block = mLender.lend(config, "recognition configuration block", "start_recognition");
    if (block == nullptr) return -ENOMEM;
    int status;
    {
        CallScope scope(mTracker, call);
        status = mDevice->start_recognition(
            mDevice, handle, static_cast<const struct sound_trigger_recognition_config*>(block),
            onRecognitionEvent, watch);
    }
    // Given back once the call has returned, because the module may read the configuration during
    // the call and no longer.
    mLender.giveBack(block);
    return status;
}

int DeviceSession::stopRecognition(sound_model_handle_t handle, Call call) {
    if (mDevice->stop_recognition == nullptr) return -ENOSYS;
    CallScope scope(mTracker, call);
    return mDevice->stop_recognition(mDevice, handle);
}

// Callbacks may arrive on several threads, hence the lock. A kept text is not stored twice; once
// eight are kept, each new one just raises the dropped count, so a ninth text arriving three times
// adds 3.
void DeviceSession::record(ViolationKind kind, std::string text) {
    android::Mutex::Autolock lock(mLock);
    for (const Violation& v : mViolations) {
        if (v.kind == kind && v.text == text) return;
    }
    if (mViolations.size() >= kMaxViolationsKept) {
        ++mViolationsDropped;
        return;
    }
    mViolations.push_back({kind, std::move(text)});
}

// Joins the kept texts of the wanted kinds in order of arrival, and returns an empty string when
// there are none. The dropped count is not split by kind, so it can include kinds the caller did
// not ask for.
std::string DeviceSession::violations(const std::vector<ViolationKind>& kinds) {
    android::Mutex::Autolock lock(mLock);
    std::string text;
    for (const Violation& v : mViolations) {
        bool wanted = false;
        for (ViolationKind kind : kinds) wanted = wanted || kind == v.kind;
        if (!wanted) continue;
        if (!text.empty()) text += "; ";
        text += v.text;
    }
    if (!text.empty() && mViolationsDropped > 0) {
        text += " (and " + std::to_string(mViolationsDropped) + " more)";
    }
    return text;
}

// Judges when a callback came, by mClosed and the watch's phase. If load_sound_model itself makes
// the callback on its own thread, the phase cannot change until the callback returns, so the wait
// runs its full 100 ms and the event is recorded as early.
void DeviceSession::checkWindow(ModelWatch* watch, const char* kind) {
    const std::string what = std::string("a ") + kind + " callback came ";
    if (mClosed.load()) record(ViolationKind::kAfterCloseReturned, what + "after close returned");
    if (watch->phase.load() == Phase::kLoading) {
        auto deadline = std::chrono::steady_clock::now() + kLoadSettle;
        while (watch->phase.load() == Phase::kLoading &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (watch->phase.load() == Phase::kLoading) {
            record(ViolationKind::kBeforeLoadReturned, what + "before load_sound_model returned");
        }
    }
    // The phase is read afresh, since it may have moved on during the wait above, for example to
    // kNeverLoaded when the load failed.
    if (watch->phase.load() == Phase::kUnloaded) {
        record(ViolationKind::kAfterUnloadReturned, what + "after unload_sound_model returned");
    }
    if (watch->phase.load() == Phase::kNeverLoaded) {
        record(ViolationKind::kBeforeLoadReturned, what + "for a model that never loaded");
    }
}

void DeviceSession::checkModelEvent(ModelWatch* watch, const struct sound_trigger_model_event* e) {
    // During kLoading the new handle is not stored yet, so there is nothing to compare with.
    if (watch->phase.load() != Phase::kLoading && e->model != watch->handle.load()) {
        record(ViolationKind::kContent, "a model event carried handle " + std::to_string(e->model) +
                                            ", not the stored handle " +
                                            std::to_string(watch->handle.load()));
    }
    // The sum is taken in 64 bits because it could wrap in 32: offset 0xFFFFFFF0 plus size 0x20
    // would become 0x10 and pass the limit. An event with no data may carry any offset.
    if (e->data_size > 0 &&
        (e->data_offset < sizeof *e || uint64_t{e->data_offset} + e->data_size > kMaxEventBytes)) {
        record(ViolationKind::kContent, "a model event's data_offset " +
                                            std::to_string(e->data_offset) + " and data_size " +
                                            std::to_string(e->data_size) +
                                            " do not describe bytes after the event within 1 MiB");
    }
}

void DeviceSession::checkRecognitionEvent(ModelWatch* watch,
                                          const struct sound_trigger_recognition_event* e) {
    // Read as the integer it is: a module may store any value there.
    int32_t type = 0;
    std::memcpy(&type, &e->type, sizeof type);
    const bool phraseEvent = type == SOUND_MODEL_TYPE_KEYPHRASE;
    if (phraseEvent != watch->isPhrase) {
        record(ViolationKind::kContent,
               "a recognition event of type " + std::to_string(type) + " came for a " +
                   (watch->isPhrase ? "key-phrase" : "generic") + " model");
    }
    // The event's own type decides the record size, even when it does not match the watch; a
    // phrase event's data must start after the larger phrase record.
    const size_t recordSize = phraseEvent ? sizeof(struct sound_trigger_phrase_recognition_event)
                                          : sizeof(struct sound_trigger_recognition_event);
    bool sane = true;
    if (e->data_size > 0 &&
        (e->data_offset < recordSize || uint64_t{e->data_offset} + e->data_size > kMaxEventBytes)) {
        sane = false;
        record(ViolationKind::kContent, "a recognition event's data_offset " +
                                            std::to_string(e->data_offset) + " and data_size " +
                                            std::to_string(e->data_size) +
                                            " do not describe bytes after the event (at least " +
                                            std::to_string(recordSize) + ") within 1 MiB");
    }
    if (phraseEvent) {
        const auto* p = reinterpret_cast<const struct sound_trigger_phrase_recognition_event*>(e);
        if (p->num_phrases > SOUND_TRIGGER_MAX_PHRASES) {
            record(ViolationKind::kContent, "a phrase recognition event reported num_phrases " +
                                                std::to_string(p->num_phrases) + " (at most 10)");
        }
        checkEventPhrases(watch, p);
    }
    // Bytes outside the allowed range are not touched, as reading them could crash the check for a
    // reason already recorded.
    if (!sane) return;
    // The service reads the data bytes in place: they must be readable now.
    const auto* data = reinterpret_cast<const volatile uint8_t*>(e) + e->data_offset;
    // The volatile reads must be carried out although the sum is unused. An unreadable byte faults
    // here, inside the child, and ends this check alone.
    uint8_t sum = 0;
    for (uint32_t i = 0; i < e->data_size; ++i) sum = static_cast<uint8_t>(sum + data[i]);
    (void)sum;
}

void DeviceSession::checkEventPhrases(ModelWatch* watch,
                                      const struct sound_trigger_phrase_recognition_event* e) {
    // Clamped to the length of the phrase_extras array. With num_phrases 12, ten extras are
    // examined, and for their num_levels only, since model is then null.
    const uint32_t n = std::min<uint32_t>(e->num_phrases, SOUND_TRIGGER_MAX_PHRASES);
    // A watch of a key-phrase model knows the model's phrases; one for an unknown handle does not.
    // An event with too many phrases is already wrong; its phrases are not judged.
    const ModelBlock* model =
        watch->isPhrase && e->num_phrases <= SOUND_TRIGGER_MAX_PHRASES ? watch->model : nullptr;
    for (uint32_t i = 0; i < n; ++i) {
        const struct sound_trigger_phrase_recognition_extra& extra = e->phrase_extras[i];
        if (extra.num_levels > SOUND_TRIGGER_MAX_USERS) {
            record(ViolationKind::kContent, "a phrase recognition event's extra " +
                                                std::to_string(i) + " reported num_levels " +
                                                std::to_string(extra.num_levels) + " (at most 10)");
            // Going on would read past the end of the extra's levels array.
            continue;
        }
        if (model == nullptr) continue;
        if (!hasPhrase(*model, extra.id)) {
            record(ViolationKind::kPhrases,
                   "a phrase recognition event named phrase id " + std::to_string(extra.id) +
                       ", which the model does not have (its phrases: " + phraseIds(*model) + ")");
            // With an unknown phrase id, each of its users would fail the next test too and repeat
            // the same finding.
            continue;
        }
        for (uint32_t u = 0; u < extra.num_levels; ++u) {
            if (hasPhrase(*model, extra.id, &extra.levels[u].user_id)) continue;
            record(ViolationKind::kPhrases, "a phrase recognition event named user " +
                                                std::to_string(extra.levels[u].user_id) +
                                                " for phrase " + std::to_string(extra.id) +
                                                ", which that phrase does not name");
        }
    }
}

void DeviceSession::onModelEvent(struct sound_trigger_model_event* event, void* cookie) {
    auto* watch = static_cast<ModelWatch*>(cookie);
    if (watch == nullptr || event == nullptr) return;
    DeviceSession* session = watch->session;
    session->checkWindow(watch, "model");
    session->checkModelEvent(watch, event);
    // Raised after the checks, so a body that sees the new count can already find what this event
    // recorded.
    watch->modelEvents.fetch_add(1);
}

// Runs on whatever thread the module calls from. It judges the event first, then publishes its
// status and counts, and last stops the recognition if the watch asks for that.
void DeviceSession::onRecognitionEvent(struct sound_trigger_recognition_event* event,
                                       void* cookie) {
    auto* watch = static_cast<ModelWatch*>(cookie);
    if (watch == nullptr || event == nullptr) return;
    DeviceSession* session = watch->session;
    session->checkWindow(watch, "recognition");
    session->checkRecognitionEvent(watch, event);
    watch->lastRecognitionStatus.store(event->status);
    watch->recognitionEvents.fetch_add(1);
    if (event->status == RECOGNITION_STATUS_GET_STATE_RESPONSE) {
        // Stored before stateAnswers goes up, so whoever waits for the answer count sees the wrong
        // handle along with it.
        if (event->model != watch->handle.load()) watch->wrongStateHandle.store(event->model);
        watch->stateAnswers.fetch_add(1);
    }
    if (!watch->stopFromCallback) return;
    // The two counters enclose the stop call. If it never returns, entered stays one ahead, for
    // example 5 against 4, and checkConcurrency reports that difference as a failure.
    watch->callbacksEntered.fetch_add(1);
    session->stop(watch, Call::kStopFromCallback);
    watch->callbacksReturned.fetch_add(1);
}

}  // namespace check
}  // namespace earshot
