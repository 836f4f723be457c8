/*
 * Loads sound models, starts and stops recognition sessions on them, and shuts the device down. A
 * model is decoded and checked in a private object and enters mModels under mLock only once it is
 * complete. Starting opens the input if none is open, gives the model a session and then makes
 * sure the capture thread runs. The stopping operations drop sessions first and then wait for
 * callbacks in flight, a wait that releases mLock. Closing sets mClosing, which turns away later
 * loads and starts, before it waits for the capture thread.
 */
#include "ReferenceDevice.h"

// This has to be defined before the log header is included, because that header supplies a default
// tag when there is none.
#define LOG_TAG "earshot-reference"

#include <log/log.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace earshot {
namespace reference {

namespace {

constexpr char kInputVariable[] = "EARSHOT_REFERENCE_INPUT";
// A model's data beyond this is refused before it is read: ten 5 s templates take about 250 KiB.
constexpr uint32_t kMaxModelBytes = 1u << 20;

// The device's own uuid, fixed so that a service client can tell it apart.
constexpr sound_trigger_uuid_t kDeviceUuid = {
    0x6a3f2c1e, 0x94b7, 0x4d21, 0xa8c5, {0x3e, 0x71, 0x0b, 0x92, 0xd4, 0x5f}};

// Copies text into a fixed field, cut to fit with its NUL.
void copyString(char* out, size_t size, const std::string& text) {
    // size must be at least 1, since size - 1 would wrap at 0. A text of exactly size characters
    // loses its last one to the NUL.
    size_t n = std::min(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

}  // namespace

ReferenceDevice::ReferenceDevice() = default;

// After an earlier close there is no thread left to join and nothing left to clear, so this second
// call changes nothing.
ReferenceDevice::~ReferenceDevice() { close(); }

int ReferenceDevice::getProperties(struct sound_trigger_properties* properties) {
    if (properties == nullptr) return -EINVAL;
    // Zeroing the whole struct first also clears its padding and the unused tails of the text
    // fields.
    std::memset(properties, 0, sizeof *properties);
    copyString(properties->implementor, sizeof properties->implementor, "earshot");
    copyString(properties->description, sizeof properties->description,
               "reference software device: log-mel templates matched by DTW");
    properties->version = 1;
    properties->uuid = kDeviceUuid;
    properties->max_sound_models = kMaxSoundModels;
    properties->max_key_phrases = SOUND_TRIGGER_MAX_PHRASES;
    properties->max_users = SOUND_TRIGGER_MAX_USERS;
    properties->recognition_modes = RECOGNITION_MODE_VOICE_TRIGGER |
                                    RECOGNITION_MODE_USER_IDENTIFICATION |
                                    RECOGNITION_MODE_GENERIC_TRIGGER;
    properties->capture_transition = false;
    properties->max_buffer_ms = 0;
    properties->concurrent_capture = true;
    properties->trigger_in_event = false;
    properties->power_consumption_mw = 0;
    return 0;
}

int ReferenceDevice::loadSoundModel(const struct sound_trigger_sound_model* soundModel,
                                    sound_model_callback_t callback, void* cookie,
                                    sound_model_handle_t* handle) {
    if (soundModel == nullptr || handle == nullptr) return -EINVAL;
    // Everything up to the lock works on this private object, so a slow decode does not hold up
    // other calls, and a rejected model leaves no trace in the device.
    auto model = std::make_shared<LoadedModel>();
    // The type is read as the integer it is: a caller may store any value there, and reading
    // one outside the enumeration's range as the enumeration is undefined.
    int32_t type = 0;
    static_assert(sizeof soundModel->type == sizeof type, "model type is 32 bits");
    std::memcpy(&type, &soundModel->type, sizeof type);
    size_t recordSize = 0;
    if (type == SOUND_MODEL_TYPE_KEYPHRASE) {
        model->isPhrase = true;
        recordSize = sizeof(struct sound_trigger_phrase_sound_model);
    } else if (type == SOUND_MODEL_TYPE_GENERIC) {
        recordSize = sizeof(struct sound_trigger_sound_model);
    } else {
        ALOGW("load_sound_model: model type %d is not supported", type);
        return -EINVAL;
    }
    // The offset counts from the start of the record, so the data has to begin after the whole
    // struct of its type. The caller must provide a block that reaches to data_offset + data_size.
    // A size of exactly 1 MiB is still accepted.
    if (soundModel->data_offset < recordSize || soundModel->data_size > kMaxModelBytes) {
        ALOGW("load_sound_model: data offset %u or size %u out of range", soundModel->data_offset,
              soundModel->data_size);
        return -EINVAL;
    }

    const auto* data = reinterpret_cast<const uint8_t*>(soundModel) + soundModel->data_offset;
    std::string error;
    if (!decodeModel(data, soundModel->data_size, &model->model, &error)) {
        ALOGW("load_sound_model: %s", error.c_str());
        return -EINVAL;
    }
    ModelKind expected = model->isPhrase ? ModelKind::kKeyPhrase : ModelKind::kGeneric;
    // isPhrase came from the caller's type field and the templates from the data, so the two must
    // agree before the templates are matched to phrases.
    if (model->model.kind != expected) {
        ALOGW("load_sound_model: the data is not a model of this type");
        return -EINVAL;
    }
    const std::vector<PhraseTemplate>& templates = model->model.templates;
    if (model->isPhrase) {
        const auto* phraseModel =
            reinterpret_cast<const struct sound_trigger_phrase_sound_model*>(soundModel);
        if (phraseModel->num_phrases != templates.size()) {
            ALOGW("load_sound_model: %u phrases but %zu templates", phraseModel->num_phrases,
                  templates.size());
            return -EINVAL;
        }
        for (size_t i = 0; i < templates.size(); ++i) {
            const struct sound_trigger_phrase& phrase = phraseModel->phrases[i];
            // Phrases and templates pair up by position: ids 1, 2 against templates 2, 1 fail at
            // the first phrase. The user count is checked here because it sets the length of the
            // copy from the fixed users array below.
            if (phrase.id != templates[i].phraseId || phrase.num_users > SOUND_TRIGGER_MAX_USERS) {
                ALOGW("load_sound_model: phrase %zu (id %u) does not match its template", i,
                      phrase.id);
                return -EINVAL;
            }
            LoadedModel::Phrase copy;
            copy.id = phrase.id;
            copy.recognitionModes = phrase.recognition_mode;
            copy.users.assign(phrase.users, phrase.users + phrase.num_users);
            model->phrases.push_back(std::move(copy));
        }
    }
    model->modelCallback = callback;
    model->modelCookie = cookie;

    android::Mutex::Autolock lock(mLock);
    // Checked under the same lock that close() takes to set mClosing, so no model can be added
    // after close() has begun.
    if (mClosing) return -ENODEV;
    if (mModels.size() >= kMaxSoundModels) return -ENOSPC;
    // Handles are positive, and one that is still loaded is skipped: if the next is 3 and 3 is
    // taken, 4 is tried. The search ends because fewer than kMaxSoundModels are in use here.
    while (mNextHandle <= 0 || mModels.count(mNextHandle) != 0) {
        mNextHandle = mNextHandle <= 0 ? 1 : mNextHandle + 1;
    }
    model->handle = mNextHandle++;
    mModels[model->handle] = model;
    *handle = model->handle;
    return 0;
}

int ReferenceDevice::unloadSoundModel(sound_model_handle_t handle) {
    android::Mutex::Autolock lock(mLock);
    auto it = mModels.find(handle);
    if (it == mModels.end()) return -EINVAL;
    // The wait below releases mLock, and another unload of this handle may erase the entry
    // meanwhile. This copy keeps the model alive until the wait is over.
    std::shared_ptr<LoadedModel> model = it->second;
    // Set before the wait so that startRecognition refuses the model while mLock is released;
    // otherwise a new session could begin on a model about to be erased.
    model->unloading = true;
    model->session.reset();
    waitForCallbacksLocked(model.get());
    // Erased by handle because the iterator may be stale after the wait; if the entry is already
    // gone, this does nothing.
    mModels.erase(handle);
    return 0;
}

int ReferenceDevice::startRecognition(sound_model_handle_t handle,
                                      const struct sound_trigger_recognition_config* config,
                                      recognition_callback_t callback, void* cookie) {
    if (config == nullptr || callback == nullptr) return -EINVAL;
    if (config->num_phrases > SOUND_TRIGGER_MAX_PHRASES) return -EINVAL;
    android::Mutex::Autolock lock(mLock);
    auto it = mModels.find(handle);
    if (it == mModels.end() || it->second->unloading || mClosing) return -EINVAL;
    LoadedModel& model = *it->second;
    // A running session is not replaced; it has to end before the model can be started again.
    if (model.session) return -EBUSY;
    // The input is opened before the session is made, so a failed open leaves the model idle and a
    // later start can try again.
    int status = openInputLocked();
    if (status != 0) return status;
    model.session = std::make_shared<Session>(model, *config, callback, cookie);
    ensureCaptureLocked();
    return 0;
}

int ReferenceDevice::stopRecognition(sound_model_handle_t handle) {
    android::Mutex::Autolock lock(mLock);
    auto it = mModels.find(handle);
    if (it == mModels.end()) return -EINVAL;
    // A model without a session is no error: the reset does nothing and the call still returns 0.
    it->second->session.reset();
    waitForCallbacksLocked(it->second.get());
    return 0;
}

int ReferenceDevice::stopAllRecognitions() {
    android::Mutex::Autolock lock(mLock);
    // All sessions are dropped before the single wait, so no model keeps running while the
    // callbacks of another finish.
    for (auto& entry : mModels) entry.second->session.reset();
    waitForCallbacksLocked(nullptr);
    return 0;
}

void ReferenceDevice::close() {
    std::thread capture;
    {
        android::Mutex::Autolock lock(mLock);
        mClosing = true;
        for (auto& entry : mModels) entry.second->session.reset();
        // The thread is moved into a local so that it can be joined without mLock. The capture
        // thread's steps take that lock, so joining while holding it would deadlock.
        capture = std::move(mCapture);
        if (capture.joinable() && capture.get_id() == std::this_thread::get_id()) {
            // Closed from inside a callback: the loop ends by itself once the callback returns.
            capture.detach();
        }
    }
    if (capture.joinable()) capture.join();
    android::Mutex::Autolock lock(mLock);
    mModels.clear();
    mInput.reset();
}

int ReferenceDevice::openInputLocked() {
    if (mInput) return 0;
    const char* path = std::getenv(kInputVariable);
    if (path == nullptr || *path == '\0') {
        ALOGE("start_recognition: %s names no input recording", kInputVariable);
        return -EIO;
    }
    // The input is opened in a local and stored only on success, so a failure leaves mInput empty
    // and the next start reads the variable again.
    auto input = std::make_shared<Input>();
    std::string error;
    if (!input->reader.open(path, &error)) {
        ALOGE("start_recognition: %s", error.c_str());
        return -EIO;
    }
    mInput = std::move(input);
    return 0;
}

bool ReferenceDevice::onCaptureThread() const {
    // The id counts only while the thread runs, because the system may give the id of an ended
    // thread to a new one.
    return mCaptureRunning && mCaptureId == std::this_thread::get_id();
}

void ReferenceDevice::waitForCallbacksLocked(const LoadedModel* model) {
    // On the capture thread the callback in flight is the caller's own, so waiting for it to
    // return would never end.
    bool self = onCaptureThread();
    auto busy = [&]() REQUIRES(mLock) {
        if (self) return false;
        if (model != nullptr) return model->callbacksInFlight > 0;
        // The map is walked afresh at each check, since models may come and go while the wait has
        // mLock released.
        for (const auto& entry : mModels) {
            if (entry.second->callbacksInFlight > 0) return true;
        }
        return false;
    };
    while (busy()) mCallbacksDone.wait(mLock);
}

}  // namespace reference
}  // namespace earshot
