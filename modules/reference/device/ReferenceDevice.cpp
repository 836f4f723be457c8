#include "modules/reference/device/ReferenceDevice.h"

#define LOG_TAG "earshot-reference"

#include <log/log.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "convert/BoundedCopy.h"
#include "modules/reference/format/DeviceIdentity.h"
#include "modules/reference/format/Environment.h"
#include "modules/reference/input/InputAddress.h"
#include "modules/reference/input/StreamSource.h"

namespace earshot {
namespace reference {

namespace {

using ::android::hardware::soundtrigger::V2_0::implementation::boundedCopy;

constexpr char kDefaultInputKey[] = "default";
// Audio a live input may hold for detection before its reader waits (a stream) or its capture
// overruns: 2 s.
constexpr size_t kLiveCapacityBlocks = 100;
// A model's data beyond this is refused before it is read: ten 5 s templates take about 250 KiB.
constexpr uint32_t kMaxModelBytes = 1u << 20;

// What the properties say of the device. The description must fit its field with its NUL.
constexpr char kImplementor[] = "earshot";
constexpr char kDescription[] = "reference software device: phone likelihoods matched by DTW";
static_assert(sizeof kDescription <= SOUND_TRIGGER_MAX_STRING_LEN, "description fits its field");

bool fastPace() {
    const char* pace = std::getenv(kPaceVariable);
    if (pace == nullptr || std::strcmp(pace, kPaceRealtime) == 0) return false;
    if (std::strcmp(pace, kPaceFast) == 0) return true;
    ALOGW("%s=%s is neither %s nor %s; reading in real time", kPaceVariable, pace, kPaceRealtime,
          kPaceFast);
    return false;
}

// What tells one stream from another: descriptors of one pipe are one input, whatever their
// numbers. False when fd is not open.
bool streamKeyOf(int fd, std::string* key) {
    struct stat info {};
    if (fstat(fd, &info) != 0) return false;
    *key = "stream " + std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
    return true;
}

}  // namespace

ReferenceDevice::ReferenceDevice()
    : mTrace(TraceWriter::fromEnvironment()), mSpeechModel(speechModelPaths()) {
    acousticModelPresent(mSpeechModel, &mSpeechModelMissing);
    mExtendedProperties.header.version = SOUND_TRIGGER_DEVICE_API_VERSION_1_3;
    mExtendedProperties.header.size = sizeof mExtendedProperties;
    getProperties(&mExtendedProperties.base);
    static_assert(sizeof kModelArchitecture <= SOUND_TRIGGER_MAX_STRING_LEN, "fits its field");
    boundedCopy(mExtendedProperties.supported_model_arch, kModelArchitecture,
                sizeof mExtendedProperties.supported_model_arch);
    mExtendedProperties.audio_capabilities = SOUND_TRIGGER_AUDIO_CAPABILITY_NOISE_SUPPRESSION;
}

ReferenceDevice::~ReferenceDevice() { close(); }

int ReferenceDevice::getProperties(struct sound_trigger_properties* properties) {
    if (properties == nullptr) return -EINVAL;
    std::memset(properties, 0, sizeof *properties);
    boundedCopy(properties->implementor, kImplementor, sizeof properties->implementor);
    boundedCopy(properties->description, kDescription, sizeof properties->description);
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

namespace {

// Checks the legacy record: its type, and that its data lies after it and is not too large.
// False, logged, when it is refused; *isPhrase tells a key-phrase record from a generic one.
bool checkRecord(const struct sound_trigger_sound_model& soundModel, bool* isPhrase) {
    // The type is read as the integer it is: a caller may store any value there, and reading
    // one outside the enumeration's range as the enumeration is undefined.
    int32_t type = 0;
    static_assert(sizeof soundModel.type == sizeof type, "model type is 32 bits");
    std::memcpy(&type, &soundModel.type, sizeof type);
    size_t recordSize = 0;
    if (type == SOUND_MODEL_TYPE_KEYPHRASE) {
        *isPhrase = true;
        recordSize = sizeof(struct sound_trigger_phrase_sound_model);
    } else if (type == SOUND_MODEL_TYPE_GENERIC) {
        *isPhrase = false;
        recordSize = sizeof(struct sound_trigger_sound_model);
    } else {
        ALOGW("load_sound_model: model type %d is not supported", type);
        return false;
    }
    if (soundModel.data_offset < recordSize || soundModel.data_size > kMaxModelBytes) {
        ALOGW("load_sound_model: data offset %u or size %u out of range", soundModel.data_offset,
              soundModel.data_size);
        return false;
    }
    return true;
}

// Decodes the record's data into *model, which must be of the record's kind. False, logged,
// when it is not a model of that kind.
bool decodeRecordData(const struct sound_trigger_sound_model& soundModel, bool isPhrase,
                      ReferenceModel* model) {
    const auto* data = reinterpret_cast<const uint8_t*>(&soundModel) + soundModel.data_offset;
    std::string error;
    if (!decodeModel(data, soundModel.data_size, model, &error)) {
        ALOGW("load_sound_model: %s", error.c_str());
        return false;
    }
    const ModelKind expected = isPhrase ? ModelKind::kKeyPhrase : ModelKind::kGeneric;
    if (model->kind != expected) {
        ALOGW("load_sound_model: the data is not a model of this type");
        return false;
    }
    return true;
}

// Matches a key-phrase record's phrases with the model's templates, one for one and in order,
// and keeps what each phrase asks (its modes and users) in *phrases. False, logged, when they
// do not match.
bool matchPhrases(const struct sound_trigger_phrase_sound_model& record,
                  const std::vector<PhraseTemplate>& templates,
                  std::vector<LoadedModel::Phrase>* phrases) {
    if (record.num_phrases != templates.size()) {
        ALOGW("load_sound_model: %u phrases but %zu templates", record.num_phrases,
              templates.size());
        return false;
    }
    for (size_t i = 0; i < templates.size(); ++i) {
        const struct sound_trigger_phrase& phrase = record.phrases[i];
        if (phrase.id != templates[i].phraseId || phrase.num_users > SOUND_TRIGGER_MAX_USERS) {
            ALOGW("load_sound_model: phrase %zu (id %u) does not match its template", i, phrase.id);
            return false;
        }
        LoadedModel::Phrase copy;
        copy.id = phrase.id;
        copy.recognitionModes = phrase.recognition_mode;
        copy.users.assign(phrase.users, phrase.users + phrase.num_users);
        phrases->push_back(std::move(copy));
    }
    return true;
}

}  // namespace

int ReferenceDevice::loadSoundModel(const struct sound_trigger_sound_model* soundModel,
                                    sound_model_callback_t callback, void* cookie,
                                    sound_model_handle_t* handle) {
    if (soundModel == nullptr || handle == nullptr) return -EINVAL;
    auto model = std::make_shared<LoadedModel>();
    if (!checkRecord(*soundModel, &model->isPhrase)) return -EINVAL;
    if (!decodeRecordData(*soundModel, model->isPhrase, &model->model)) return -EINVAL;
    if (model->isPhrase &&
        !matchPhrases(*reinterpret_cast<const struct sound_trigger_phrase_sound_model*>(soundModel),
                      model->model.templates, &model->phrases)) {
        return -EINVAL;
    }
    // Before the lock: preparing a phrase matches it against the built-in background speech.
    if (!chooseRoutes(model.get())) return -EINVAL;
    model->modelCallback = callback;
    model->modelCookie = cookie;

    android::Mutex::Autolock lock(mLock);
    return registerModelLocked(model, handle);
}

int ReferenceDevice::registerModelLocked(const std::shared_ptr<LoadedModel>& model,
                                         sound_model_handle_t* handle) {
    if (mClosing) return -ENODEV;
    if (mModels.size() >= kMaxSoundModels) return -ENOSPC;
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
    std::shared_ptr<LoadedModel> model = it->second;
    model->unloading = true;
    endSessionLocked(model.get());
    waitForCallbacksLocked(model.get());
    mModels.erase(handle);
    return 0;
}

int ReferenceDevice::startRecognition(sound_model_handle_t handle,
                                      const struct sound_trigger_recognition_config* config,
                                      recognition_callback_t callback, void* cookie) {
    return startSession(handle, config, callback, cookie, true);
}

int ReferenceDevice::startSession(sound_model_handle_t handle,
                                  const struct sound_trigger_recognition_config* config,
                                  recognition_callback_t callback, void* cookie,
                                  bool suppressNoise) {
    if (config == nullptr || callback == nullptr) return -EINVAL;
    if (config->num_phrases > SOUND_TRIGGER_MAX_PHRASES) return -EINVAL;
    // A recognition started again where the model's last one stopped goes on with its spotter;
    // only when that one turns out to be gone by the time the lock is taken again is a spotter
    // made after all, and the start tried once more.
    bool mayCarry = true;
    while (true) {
        std::vector<std::unique_ptr<CaptureInput>> retired;
        bool carry = false;
        {
            android::Mutex::Autolock lock(mLock);
            sweepStreamsLocked();
            retired = takeRetiredLocked();
            carry =
                mayCarry && canCarrySpotterLocked(handle, config->capture_handle, suppressNoise);
        }
        // A capture device closed here is free again before it may be opened below, and a stream
        // let go is closed.
        destroyInputs(std::move(retired));
        std::optional<std::unique_ptr<PhraseSpotter>> fresh;
        if (!carry) fresh = makeSpotter(handle, suppressNoise);
        android::Mutex::Autolock lock(mLock);
        auto it = mModels.find(handle);
        if (it == mModels.end() || it->second->unloading || mClosing) return -EINVAL;
        LoadedModel& model = *it->second;
        if (model.session) return -EBUSY;
        CaptureInput* input = nullptr;
        int status = findInputLocked(config->capture_handle, &input);
        if (status != 0) return status;
        SpeechStart speech;
        if (!takeSpeechStartLocked(&model, *input, suppressNoise, &fresh, &speech)) {
            mayCarry = false;
            continue;
        }
        model.session = std::make_shared<Session>(model, *config, callback, cookie, suppressNoise,
                                                  std::move(speech));
        model.input = input;
        ensureProcessingLocked(input);
        return 0;
    }
}

int ReferenceDevice::stopRecognition(sound_model_handle_t handle) {
    android::Mutex::Autolock lock(mLock);
    auto it = mModels.find(handle);
    if (it == mModels.end()) return -EINVAL;
    endSessionLocked(it->second.get());
    waitForCallbacksLocked(it->second.get());
    return 0;
}

int ReferenceDevice::stopAllRecognitions() {
    android::Mutex::Autolock lock(mLock);
    for (auto& entry : mModels) endSessionLocked(entry.second.get());
    waitForCallbacksLocked(nullptr);
    return 0;
}

void ReferenceDevice::close() {
    std::vector<std::unique_ptr<CaptureInput>> inputs;
    {
        android::Mutex::Autolock lock(mLock);
        mClosing = true;
        for (auto& entry : mModels) endSessionLocked(entry.second.get());
        for (auto& entry : mInputs) mRetired.push_back(std::move(entry.second));
        mInputs.clear();
        for (auto& input : mRetired) {
            if (input->processor.get_id() == std::this_thread::get_id()) {
                // Closed from inside a callback: the loop ends by itself once the callback
                // returns, still using its input, which is therefore left to it.
                input->processor.detach();
                input.release();
            }
        }
        inputs = std::move(mRetired);
        mRetired.clear();
    }
    inputs.erase(std::remove(inputs.begin(), inputs.end(), nullptr), inputs.end());
    destroyInputs(std::move(inputs));
    android::Mutex::Autolock lock(mLock);
    mModels.clear();
}

void ReferenceDevice::endSessionLocked(LoadedModel* model) {
    model->session.reset();
    model->input = nullptr;
    model->stateRequested = false;
}

void ReferenceDevice::sweepStreamsLocked() {
    // Streams nobody listens to are let go when their writers have gone and nothing they wrote
    // is left unheard (a recognition started again after a detection hears the rest), or when
    // the client no longer holds the descriptor it gave (it has closed or reused the number).
    for (auto it = mInputs.begin(); it != mInputs.end();) {
        CaptureInput* open = (it++)->second.get();
        if (open->processing) continue;
        std::string key;
        bool released =
            open->clientFd >= 0 && (!streamKeyOf(open->clientFd, &key) || key != open->key);
        if ((open->live && open->live->drained()) || released) retireLocked(open);
    }
}

int ReferenceDevice::findInputLocked(int32_t captureHandle, CaptureInput** input) {
    if (captureHandle < 0) {
        ALOGE("start_recognition: capture handle %d is not a descriptor", captureHandle);
        return -EINVAL;
    }
    if (captureHandle == 0) return openDefaultInputLocked(input);
    return openStreamInputLocked(captureHandle, input);
}

CaptureInput* ReferenceDevice::openInputLocked(int32_t captureHandle) {
    std::string key = kDefaultInputKey;
    if (captureHandle < 0 || (captureHandle > 0 && !streamKeyOf(captureHandle, &key))) {
        return nullptr;
    }
    auto found = mInputs.find(key);
    return found == mInputs.end() ? nullptr : found->second.get();
}

int ReferenceDevice::openDefaultInputLocked(CaptureInput** input) {
    auto found = mInputs.find(kDefaultInputKey);
    if (found != mInputs.end()) {
        *input = found->second.get();
        return 0;
    }
    const char* name = std::getenv(kInputVariable);
    if (name == nullptr || *name == '\0') {
        ALOGE("start_recognition: %s names no input", kInputVariable);
        return -EIO;
    }
    std::string error;
    InputAddress address;
    PcmFormat format = kNativePcmFormat;
    const char* formatText = std::getenv(kFormatVariable);
    if (formatText != nullptr && *formatText != '\0' &&
        !parsePcmFormat(formatText, &format, &error)) {
        ALOGE("start_recognition: %s: %s", kFormatVariable, error.c_str());
        return -EIO;
    }
    std::unique_ptr<Source> source;
    if (parseInputAddress(name, &address, &error)) source = openInput(address, format, &error);
    if (!source) {
        ALOGE("start_recognition: cannot open input %s: %s", name, error.c_str());
        return -EIO;
    }
    auto opened = std::make_unique<CaptureInput>();
    opened->key = kDefaultInputKey;
    opened->name = name;
    opened->closeWhenIdle = source->closeWhenIdle();
    const bool fast = fastPace();
    if (source->live()) {
        // Only a capture device, which cannot wait, is read faster than detection goes.
        const bool lossless = fast || !source->overruns();
        opened->live =
            std::make_unique<LiveBuffer>(std::move(source), kLiveCapacityBlocks, lossless);
    } else {
        opened->paced = !fast;
        opened->file = std::move(source);
    }
    *input = addInputLocked(std::move(opened));
    return 0;
}

int ReferenceDevice::openStreamInputLocked(int32_t fd, CaptureInput** input) {
    std::string error, key;
    if (!checkReadableDescriptor(fd, &error) || !streamKeyOf(fd, &key)) {
        if (error.empty()) error = std::strerror(errno);
        ALOGE("start_recognition: capture handle %d: %s", fd, error.c_str());
        return -EBADF;
    }
    auto found = mInputs.find(key);
    if (found != mInputs.end()) {
        *input = found->second.get();
        return 0;
    }
    const std::string name = "fd:" + std::to_string(fd);
    std::unique_ptr<StreamSource> source = StreamSource::open(name, fd, kNativePcmFormat, &error);
    if (!source) {
        ALOGE("start_recognition: capture handle %d: %s", fd, error.c_str());
        return -EBADF;
    }
    auto opened = std::make_unique<CaptureInput>();
    opened->key = key;
    opened->name = name;
    opened->clientFd = fd;
    opened->live =
        std::make_unique<LiveBuffer>(std::move(source), kLiveCapacityBlocks, /*lossless=*/true);
    *input = addInputLocked(std::move(opened));
    return 0;
}

CaptureInput* ReferenceDevice::addInputLocked(std::unique_ptr<CaptureInput> input) {
    CaptureInput* raw = input.get();
    raw->serial = ++mLastInputSerial;
    mInputs[input->key] = std::move(input);
    return raw;
}

void ReferenceDevice::retireLocked(CaptureInput* input) {
    auto found = mInputs.find(input->key);
    if (found == mInputs.end() || found->second.get() != input) return;
    // What the models heard of it serves no recognition any more.
    for (auto& entry : mModels) {
        CarriedSpeech& carried = entry.second->carried;
        if (carried.spotterInput == input->serial) {
            carried.spotter.reset();
            carried.spotterInput = 0;
        }
        if (carried.detectionInput == input->serial) {
            carried.detection.reset();
            carried.detectionInput = 0;
        }
    }
    mRetired.push_back(std::move(found->second));
    mInputs.erase(found);
}

std::vector<std::unique_ptr<CaptureInput>> ReferenceDevice::takeRetiredLocked() {
    std::vector<std::unique_ptr<CaptureInput>> taken, kept;
    for (auto& input : mRetired) {
        // A processing thread that retires its own input and then calls in from a callback
        // cannot join itself; its input waits for a later call.
        bool self = input->processor.get_id() == std::this_thread::get_id();
        (self || input->processing ? kept : taken).push_back(std::move(input));
    }
    mRetired = std::move(kept);
    return taken;
}

void ReferenceDevice::destroyInputs(std::vector<std::unique_ptr<CaptureInput>> inputs) {
    // Each thread has left its last locked step, or is about to without needing the lock.
    for (auto& input : inputs) {
        if (input->processor.joinable()) input->processor.join();
    }
    inputs.clear();
}

bool ReferenceDevice::onProcessingThreadLocked() const {
    const std::thread::id self = std::this_thread::get_id();
    for (const auto& entry : mInputs) {
        if (entry.second->processor.get_id() == self) return true;
    }
    for (const auto& input : mRetired) {
        if (input->processor.get_id() == self) return true;
    }
    return false;
}

void ReferenceDevice::waitForCallbacksLocked(const LoadedModel* model) {
    if (onProcessingThreadLocked()) return;
    auto busy = [&]() REQUIRES(mLock) {
        if (model != nullptr) return model->callbacksInFlight > 0;
        for (const auto& entry : mModels) {
            if (entry.second->callbacksInFlight > 0) return true;
        }
        return false;
    };
    while (busy()) mCallbacksDone.wait(mLock);
}

}  // namespace reference
}  // namespace earshot
