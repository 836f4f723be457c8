/*
 * Builds the models, configurations and recordings that the device tests use, and drives the
 * device with them. Enrolled templates are encoded into model bytes, a ModelBlock puts the record
 * the device expects in front of them, and load() and start() pass the result on with the recorder
 * as cookie. The device's callbacks copy each event into the recorder's queue, from which the
 * test's thread takes them one at a time. Models that need enrollment are built on first use and
 * then shared by the whole test program, so code that varies one works on a copy.
 */
#include "ReferenceFixture.h"

#include <HangGuard.h>

#include "modules/reference/audio/AudioFile.h"
#include "modules/reference/audio/SampleRate.h"
#include "modules/reference/detect/Enrollment.h"

#include <sndfile.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

namespace earshot {
namespace reference {

namespace {

// Far longer than any bundled recording takes to read fast, on a loaded machine.
const auto kEventBound = testing::hangGuard(std::chrono::seconds(30));
// State answers asked for before a test gives up on hearing its input: a hang limit only.
constexpr int kMaxStateQueries = 5000;

// Gives one entry per file, in the order of files. A file that cannot be read fails the test but
// still gets its entry, so positions keep matching.
std::vector<std::vector<float>> readRecordings(const std::vector<std::string>& files) {
    std::vector<std::vector<float>> recordings;
    for (const std::string& file : files) {
        std::vector<float> samples;
        std::string error;
        if (!readAudioFile(file, &samples, &error)) ADD_FAILURE() << error;
        recordings.push_back(std::move(samples));
    }
    return recordings;
}

const std::vector<std::vector<float>>& enrollmentRecordings() {
    static const std::vector<std::vector<float>> recordings = [] {
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(dataPath("enroll"))) {
            files.push_back(entry.path().string());
        }
        // Directory iteration has no set order; sorting by name gives enrollment the same sequence
        // of recordings on every run.
        std::sort(files.begin(), files.end());
        return readRecordings(files);
    }();
    return recordings;
}

const PhraseTemplate& phraseTemplate() {
    static const PhraseTemplate templ = [] {
        PhraseTemplate t;
        std::string error;
        if (!enrollTemplate(enrollmentRecordings(), &t, &error)) ADD_FAILURE() << error;
        return t;
    }();
    return templ;
}

// Keeps the enrolled features and replaces what identifies the phrase, so one enrollment can serve
// several models under different ids and modes.
PhraseTemplate makeTemplate(uint32_t id, uint32_t modes, const PhraseTemplate& enrolled) {
    PhraseTemplate t = enrolled;
    t.phraseId = id;
    t.recognitionModes = modes;
    t.defaultConfidence = 55;
    t.text = "phrase " + std::to_string(id);
    t.locale = "en";
    return t;
}

std::vector<uint8_t> modelBytes(ModelKind kind) {
    ReferenceModel model;
    model.kind = kind;
    model.templates.push_back(
        kind == ModelKind::kKeyPhrase
            ? makeTemplate(kPhraseId, RECOGNITION_MODE_VOICE_TRIGGER, phraseTemplate())
            : makeTemplate(0, RECOGNITION_MODE_GENERIC_TRIGGER, phraseTemplate()));
    return encodeModel(model);
}

// kToneSweepMs of a tone sweeping from 500 Hz to 2500 Hz, so that only the whole sweep matches
// it well and its best match ends with its last frame.
std::vector<float> toneSweep() {
    const double seconds = kToneSweepMs / 1000.0;
    std::vector<float> samples(static_cast<size_t>(seconds * kSampleRate));
    const double f0 = 500, f1 = 2500;
    for (size_t i = 0; i < samples.size(); ++i) {
        double t = static_cast<double>(i) / kSampleRate;
        // The phase is the integral of a frequency that rises linearly from f0 to f1. Putting the
        // momentary frequency straight into the sine would sweep too far. Over the full 0.6 s it
        // comes to 500 * 0.6 + 2000 * 0.36 / 1.2 = 900 cycles, which is the mean of 1500 Hz times
        // 0.6 s.
        double phase = 2 * M_PI * (f0 * t + (f1 - f0) * t * t / (2 * seconds));
        samples[i] = static_cast<float>(0.4 * std::sin(phase));
    }
    return samples;
}

}  // namespace

std::string writeToneRecording(bool trailing) {
    // The process id keeps test programs running side by side from overwriting each other's file,
    // and the suffix keeps the two variants of one process apart.
    std::string path =
        "/tmp/earshot-tone-" + std::to_string(getpid()) + (trailing ? "" : "-end") + ".wav";
    // A fixed seed makes the noise, and so the whole recording, the same on every call.
    std::mt19937 random(5);
    std::normal_distribution<float> noise(0.0f, 0.003f);
    // Multiplies before dividing, as these are integers: at 16000 samples a second, 16000 * 500 /
    // 1000 is 8000 samples, whereas 500 / 1000 on its own would be 0.
    std::vector<float> samples(kSampleRate * kToneLeadMs / 1000);
    for (float& s : samples) s = noise(random);
    std::vector<float> tone = toneSweep();
    std::vector<float> recording = samples;
    recording.insert(recording.end(), tone.begin(), tone.end());
    if (trailing) recording.insert(recording.end(), samples.begin(), samples.end());
    SF_INFO info{};
    info.samplerate = kSampleRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        ADD_FAILURE() << sf_strerror(nullptr);
        return path;
    }
    sf_writef_float(file, recording.data(), static_cast<sf_count_t>(recording.size()));
    sf_close(file);
    return path;
}

void EventRecorder::onRecognition(struct sound_trigger_recognition_event* event, void* cookie) {
    auto* self = static_cast<EventRecorder*>(cookie);
    SeenEvent seen;
    seen.status = event->status;
    seen.type = event->type;
    seen.model = event->model;
    // data_offset counts from the start of the whole event, so the same sum finds the data behind
    // the longer key-phrase record too.
    const auto* data = reinterpret_cast<const uint8_t*>(event) + event->data_offset;
    seen.hasData = decodeEventData(data, event->data_size, &seen.data);
    if (event->type == SOUND_MODEL_TYPE_KEYPHRASE) {
        // Only a key-phrase event has the phrase fields behind the common part, so the type must
        // be checked before this cast.
        auto* phrase = reinterpret_cast<struct sound_trigger_phrase_recognition_event*>(event);
        seen.extras.assign(phrase->phrase_extras, phrase->phrase_extras + phrase->num_phrases);
    }
    {
        // The copy is made before the lock is taken and the waiting thread is woken after it is
        // released, so neither side holds up the other for longer than the push.
        std::lock_guard<std::mutex> lock(self->mMutex);
        self->mEvents.push_back(seen);
        ++self->mTotal;
    }
    self->mChanged.notify_all();
}

bool EventRecorder::next(SeenEvent* event) {
    std::unique_lock<std::mutex> lock(mMutex);
    // The condition is tested under the lock before any waiting, so an event that arrived before
    // this call is found at once, and a spurious wake-up just waits on.
    if (!mChanged.wait_for(lock, kEventBound, [this] { return !mEvents.empty(); })) return false;
    *event = mEvents.front();
    mEvents.pop_front();
    return true;
}

// Counts every event ever recorded: taking one with next() does not lower it.
size_t EventRecorder::count() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mTotal;
}

std::string dataPath(const std::string& name) {
    return std::string(EARSHOT_REFERENCE_DATA_DIR) + "/" + name;
}

// A missing or malformed stream.json makes the parse throw, which ends the calling test with an
// error instead of returning an empty list.
std::vector<Occurrence> streamOccurrences() {
    std::ifstream in(dataPath("stream.json"));
    nlohmann::json json = nlohmann::json::parse(in);
    std::vector<Occurrence> out;
    for (const auto& o : json["occurrences"]) {
        out.push_back({o["start_ms"].get<uint32_t>(), o["end_ms"].get<uint32_t>()});
    }
    return out;
}

const std::vector<uint32_t>& phraseUsers() {
    static const std::vector<uint32_t> users = {11, 12};
    return users;
}

const std::vector<uint8_t>& phraseModelBytes() {
    static const std::vector<uint8_t> bytes = modelBytes(ModelKind::kKeyPhrase);
    return bytes;
}

// No recordings are enrolled here, so the template describes the phrase by the phones of its words
// alone. The bytes depend on id and are therefore built anew on each call.
std::vector<uint8_t> helloComputerModelBytes(uint32_t id) {
    PhraseTemplate t;
    t.phraseId = id;
    t.recognitionModes = RECOGNITION_MODE_VOICE_TRIGGER;
    t.defaultConfidence = kDefaultConfidence;
    t.locale = "en-US";
    t.text = "hello computer";
    t.words = {{"hello", "HH AH L OW"}, {"computer", "K AH M P Y UW T ER"}};
    ReferenceModel model;
    model.templates = {t};
    return encodeModel(model);
}

const std::vector<uint8_t>& twoPhraseModelBytes() {
    static const std::vector<uint8_t> bytes = [] {
        ReferenceModel model;
        model.kind = ModelKind::kKeyPhrase;
        model.templates.push_back(
            makeTemplate(kPhraseId, RECOGNITION_MODE_VOICE_TRIGGER, phraseTemplate()));
        std::string error;
        PhraseTemplate tone;
        // The single example is the very sweep that writeToneRecording() puts into its file, so
        // that recording holds an exact match for this phrase.
        if (!enrollTemplate({toneSweep()}, &tone, &error)) ADD_FAILURE() << error;
        model.templates.push_back(makeTemplate(kToneId, RECOGNITION_MODE_VOICE_TRIGGER, tone));
        return encodeModel(model);
    }();
    return bytes;
}

const std::vector<uint8_t>& legacyPhraseModelBytes() {
    static const std::vector<uint8_t> bytes = [] {
        PhraseTemplate enrolled;
        std::string error;
        if (!enrollLegacyTemplate(enrollmentRecordings(), &enrolled, &error)) {
            ADD_FAILURE() << error;
        }
        ReferenceModel model;
        model.kind = ModelKind::kKeyPhrase;
        model.templates.push_back(
            makeTemplate(kPhraseId, RECOGNITION_MODE_VOICE_TRIGGER, enrolled));
        return encodeLegacyModel(model);
    }();
    return bytes;
}

const std::vector<uint8_t>& warpedPhraseModelBytes() {
    static const std::vector<uint8_t> bytes = [] {
        // A copy, because the warped examples added below must not reach the shared template that
        // the other models are made from.
        PhraseTemplate enrolled = phraseTemplate();
        for (const std::vector<float>& recording : enrollmentRecordings()) {
            // Each recording adds four examples to those already enrolled: with three recordings
            // that is 12 more.
            for (float warp : {0.88f, 0.94f, 1.06f, 1.12f}) {
                FeatureMatrix warped = trimSilence(extractEnrollmentFeatures(recording, warp));
                enrolled.examples.push_back(selectFeatures(warped, FeatureKind::kNormalised));
            }
        }
        ReferenceModel model;
        model.kind = ModelKind::kKeyPhrase;
        model.templates.push_back(
            makeTemplate(kPhraseId, RECOGNITION_MODE_VOICE_TRIGGER, enrolled));
        return encodeModel(model);
    }();
    return bytes;
}

const std::vector<uint8_t>& genericModelBytes() {
    static const std::vector<uint8_t> bytes = modelBytes(ModelKind::kGeneric);
    return bytes;
}

ModelBlock ModelBlock::phrase(const std::vector<uint8_t>& data, const std::vector<uint32_t>& ids) {
    ModelBlock block;
    size_t record = sizeof(struct sound_trigger_phrase_sound_model);
    // The size is in 8-byte words. The division rounds down and the extra word takes the rest: 20
    // bytes need 3 words, and 16 bytes also get 3, one of them spare. Filling with zeros leaves
    // every field not set below at 0.
    block.mStorage.assign((record + data.size()) / 8 + 1, 0);
    auto* model = reinterpret_cast<struct sound_trigger_phrase_sound_model*>(block.mStorage.data());
    model->common.type = SOUND_MODEL_TYPE_KEYPHRASE;
    model->common.data_offset = static_cast<uint32_t>(record);
    model->common.data_size = static_cast<uint32_t>(data.size());
    model->num_phrases = static_cast<uint32_t>(ids.size());
    // num_phrases above gives the full number of ids, even beyond SOUND_TRIGGER_MAX_PHRASES; this
    // bound keeps the writes inside the record's array.
    for (size_t i = 0; i < ids.size() && i < SOUND_TRIGGER_MAX_PHRASES; ++i) {
        model->phrases[i].id = ids[i];
        model->phrases[i].recognition_mode = RECOGNITION_MODE_VOICE_TRIGGER;
        model->phrases[i].num_users = static_cast<uint32_t>(phraseUsers().size());
        std::copy(phraseUsers().begin(), phraseUsers().end(), model->phrases[i].users);
    }
    std::copy(data.begin(), data.end(), reinterpret_cast<uint8_t*>(model) + record);
    return block;
}

// Uses the common record alone, without phrase fields, so the data begins earlier than in a
// key-phrase block.
ModelBlock ModelBlock::generic(const std::vector<uint8_t>& data) {
    ModelBlock block;
    size_t record = sizeof(struct sound_trigger_sound_model);
    block.mStorage.assign((record + data.size()) / 8 + 1, 0);
    auto* model = block.get();
    model->type = SOUND_MODEL_TYPE_GENERIC;
    model->data_offset = static_cast<uint32_t>(record);
    model->data_size = static_cast<uint32_t>(data.size());
    std::copy(data.begin(), data.end(), reinterpret_cast<uint8_t*>(model) + record);
    return block;
}

void ReferenceDeviceTest::SetUp() {
    // The environment is set before the module is looked up and opened. The last argument of 1
    // replaces values left by an earlier test, such as another input.
    setenv("EARSHOT_MODULE_PATH", EARSHOT_REFERENCE_MODULE_DIR, 1);
    setenv("EARSHOT_REFERENCE_PACE", "fast", 1);
    setenv("EARSHOT_REFERENCE_INPUT", dataPath("stream.wav").c_str(), 1);
    const struct hw_module_t* module = nullptr;
    ASSERT_EQ(hw_get_module_by_class(SOUND_TRIGGER_HARDWARE_MODULE_ID, "primary", &module), 0);
    struct hw_device_t* device = nullptr;
    ASSERT_EQ(module->methods->open(module, SOUND_TRIGGER_HARDWARE_INTERFACE, &device), 0);
    // The common hw_device_t is the first member of sound_trigger_hw_device, which is what makes
    // this cast valid.
    mDevice = reinterpret_cast<struct sound_trigger_hw_device*>(device);
}

void ReferenceDeviceTest::TearDown() {
    // TearDown() also runs when an assertion has ended SetUp() early, and mDevice is then still
    // null.
    if (mDevice != nullptr) mDevice->common.close(&mDevice->common);
}

// block is taken by value, so its storage lives until the device's call has returned.
int ReferenceDeviceTest::load(ModelBlock block, sound_model_handle_t* handle) {
    return mDevice->load_sound_model(mDevice, block.get(), nullptr, &mRecorder, handle);
}

// Asks one question at a time and waits for its answer before the next, so queries do not pile up
// in the recorder. The answer that ends the loop is in the result too, as its last element.
std::vector<SeenEvent> queryUntilHeard(sound_trigger_hw_device* device, EventRecorder* recorder,
                                       sound_model_handle_t handle, uint32_t heardMs) {
    std::vector<SeenEvent> answers;
    for (int i = 0; i < kMaxStateQueries; ++i) {
        EXPECT_EQ(device->get_model_state(device, handle), 0);
        SeenEvent answer;
        if (!recorder->next(&answer)) {
            ADD_FAILURE() << "no answer to get_model_state";
            break;
        }
        answers.push_back(answer);
        // Another status means that a detection or the end of the input came in first; the caller
        // finds that event last in the list.
        if (answer.status != RECOGNITION_STATUS_GET_STATE_RESPONSE) break;
        if (answer.hasData && answer.data.endMs >= heardMs) break;
    }
    return answers;
}

int ReferenceDeviceTest::start(sound_model_handle_t handle,
                               const sound_trigger_recognition_config& config) {
    return mDevice->start_recognition(mDevice, handle, &config, EventRecorder::onRecognition,
                                      &mRecorder);
}

// The zeroed configuration names no phrases and carries no data.
int ReferenceDeviceTest::start(sound_model_handle_t handle) {
    sound_trigger_recognition_config config{};
    return start(handle, config);
}

// When the input ends normally, the last event is the one whose status is not SUCCESS: two
// detections give three events. If next() times out, the list simply stops, so callers should
// check the last status.
std::vector<SeenEvent> ReferenceDeviceTest::listenToEnd(
    sound_model_handle_t handle, const sound_trigger_recognition_config& config) {
    std::vector<SeenEvent> events;
    if (start(handle, config) != 0) {
        ADD_FAILURE() << "start_recognition failed";
        return events;
    }
    SeenEvent event;
    while (mRecorder.next(&event)) {
        events.push_back(event);
        // Tested before starting again, so an input that triggers without end is given up at event
        // number kMaxEvents + 1, with no recognition started after it.
        if (events.size() > kMaxEvents) {
            ADD_FAILURE() << "the input never ended";
            break;
        }
        if (event.status != RECOGNITION_STATUS_SUCCESS) break;
        // A detection ends the recognition, so without a new start the next wait would run to its
        // time limit.
        if (start(handle, config) != 0) {
            ADD_FAILURE() << "start_recognition after a detection failed";
            break;
        }
    }
    return events;
}

sound_trigger_recognition_config configFor(uint32_t id, uint32_t level) {
    sound_trigger_recognition_config config{};
    config.num_phrases = 1;
    config.phrases[0].id = id;
    config.phrases[0].recognition_modes = RECOGNITION_MODE_VOICE_TRIGGER;
    config.phrases[0].confidence_level = level;
    return config;
}

sound_trigger_recognition_config_extended_1_3 extendedConfig(
    const sound_trigger_recognition_config& base, uint32_t capabilities) {
    sound_trigger_recognition_config_extended_1_3 config{};
    config.header.version = SOUND_TRIGGER_DEVICE_API_VERSION_1_3;
    config.header.size = sizeof config;
    config.base = base;
    // The offset counts from base, not from the start of the extended structure, so the part in
    // front of base is taken off. If base began 16 bytes into a structure of 216 bytes, the offset
    // would be 200, which is exactly the structure's end.
    config.base.data_offset = static_cast<uint32_t>(
        sizeof config - offsetof(sound_trigger_recognition_config_extended_1_3, base));
    config.audio_capabilities = capabilities;
    return config;
}

}  // namespace reference
}  // namespace earshot
