// A complete service client of the installed earshot library: it creates the service object,
// reads the device's properties, loads a key-phrase model that `earshot enroll` wrote, listens
// to a recording with it until the recording ends, and unloads the model.
//
//   listen_client MODEL RECORDING
//
// The reference device reads the recording named by EARSHOT_REFERENCE_INPUT, which this client
// sets, and reads it as fast as it can be detected (EARSHOT_REFERENCE_PACE=fast) unless the
// environment says otherwise. It prints the device, the phrases loaded, each detection with its
// position in the recording, and the count. Exit status 0 when the recording was heard to its
// end, 1 otherwise.
#include <SoundTriggerHalImpl.h>
#include <earshot/reference/event_data.h>
#include <earshot/reference/model_format.h>

#include <stdlib.h>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

using android::sp;
using android::hardware::hidl_vec;
using android::hardware::Return;
using android::hardware::Void;
using android::hardware::soundtrigger::V2_0::ISoundTriggerHw;
using android::hardware::soundtrigger::V2_0::ISoundTriggerHwCallback;
using android::hardware::soundtrigger::V2_0::SoundModelHandle;
using android::hardware::soundtrigger::V2_0::SoundModelType;
using android::hardware::soundtrigger::V2_0::implementation::SoundTriggerHalImpl;
using RecognitionStatus = ISoundTriggerHwCallback::RecognitionStatus;

namespace {

// What the main thread learns of one recognition event.
struct Heard {
    RecognitionStatus status = RecognitionStatus::FAILURE;
    uint32_t phraseId = 0;
    bool hasData = false;
    earshot_reference_event_data data{};
};

// Receives the model's events. The service calls it on the device's threads, not the thread
// that loaded the model, and possibly on several at once. An event, and the data bytes it
// refers to, are valid only until the call returns: each callback copies what it needs, hands
// it to the main thread and returns at once. A callback may call the service (stopRecognition,
// say), but must not wait for anything that another thread's service call has to finish:
// unloadSoundModel and stopRecognition wait for the model's callback in progress.
class Listener : public ISoundTriggerHwCallback {
  public:
    Return<void> recognitionCallback(const RecognitionEvent& event, CallbackCookie) override {
        push(copyEvent(event, 0));
        return Void();
    }

    Return<void> phraseRecognitionCallback(const PhraseRecognitionEvent& event,
                                           CallbackCookie) override {
        const uint32_t id = event.phraseExtras.size() > 0 ? event.phraseExtras[0].id : 0;
        push(copyEvent(event.common, id));
        return Void();
    }

    Return<void> soundModelCallback(const ModelEvent&, CallbackCookie) override { return Void(); }

    // Main thread: the next event, waiting for it.
    Heard next() {
        std::unique_lock<std::mutex> lock(mLock);
        mArrived.wait(lock, [this] { return !mHeard.empty(); });
        Heard heard = mHeard.front();
        mHeard.pop_front();
        return heard;
    }

  private:
    static Heard copyEvent(const RecognitionEvent& event, uint32_t phraseId) {
        Heard heard;
        heard.status = event.status;
        heard.phraseId = phraseId;
        heard.hasData =
            earshot_reference_read_event_data(event.data.data(), event.data.size(), &heard.data);
        return heard;
    }

    void push(const Heard& heard) {
        std::lock_guard<std::mutex> lock(mLock);
        mHeard.push_back(heard);
        mArrived.notify_one();
    }

    std::mutex mLock;
    std::condition_variable mArrived;
    std::deque<Heard> mHeard;
};

bool readFile(const char* path, std::vector<uint8_t>* bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Builds the load request for a key-phrase model file: its bytes are the model's data, and its
// templates are repeated as the phrases, one for one, with the ids given at enrolment. Returns
// null, or what makes the bytes no such model.
const char* makePhraseModel(const std::vector<uint8_t>& bytes,
                            ISoundTriggerHw::PhraseSoundModel* model) {
    earshot_reference_model_header header;
    const char* error = earshot_reference_read_model_header(bytes.data(), bytes.size(), &header);
    if (error != nullptr) return error;
    if (header.kind != EARSHOT_REFERENCE_MODEL_KIND_KEYPHRASE) return "not a key-phrase model";
    std::vector<ISoundTriggerHw::Phrase> phrases;
    size_t offset = EARSHOT_REFERENCE_MODEL_HEADER_BYTES;
    for (uint32_t i = 0; i < header.template_count; ++i) {
        earshot_reference_template t;
        error = earshot_reference_read_template(bytes.data(), bytes.size(), &header, offset, &t);
        if (error != nullptr) return error;
        offset += t.bytes;
        ISoundTriggerHw::Phrase phrase{};
        phrase.id = t.phrase_id;
        phrase.recognitionModes = t.recognition_modes;
        phrase.users = std::vector<uint32_t>(t.users, t.users + t.user_count);
        phrase.locale = t.locale;
        phrase.text = t.text;
        phrases.push_back(phrase);
    }
    if (offset != bytes.size()) return "trailing bytes after the last template";
    model->common.type = SoundModelType::KEYPHRASE;
    model->common.uuid.timeLow = 1;  // A device may tell models apart by these; this one does not.
    model->common.vendorUuid.timeLow = 1;
    model->common.data = bytes;
    model->phrases = phrases;
    return nullptr;
}

std::string phraseText(const ISoundTriggerHw::PhraseSoundModel& model, uint32_t id) {
    for (size_t i = 0; i < model.phrases.size(); ++i) {
        if (model.phrases[i].id == id) return model.phrases[i].text;
    }
    return "?";
}

// Prints the device the service bound; false when none is bound.
bool printProperties(const sp<SoundTriggerHalImpl>& service) {
    int32_t status = -1;
    service->getProperties([&](int32_t retval, const ISoundTriggerHw::Properties& p) {
        status = retval;
        if (retval != 0) return;
        std::printf("device: %s, %s (version %u): %u models, %u key phrases each\n",
                    p.implementor.c_str(), p.description.c_str(), p.version, p.maxSoundModels,
                    p.maxKeyPhrases);
    });
    if (status != 0) std::fprintf(stderr, "listen_client: no device (status %d)\n", status);
    return status == 0;
}

// Listens until the recording ends, starting the recognition again after each detection (a
// recognition ends with its event). Returns the count of detections, or -1 on a failure.
int listen(const sp<SoundTriggerHalImpl>& service, SoundModelHandle handle,
           const ISoundTriggerHw::PhraseSoundModel& model, Listener* listener) {
    // No phrase extras: each phrase triggers at the level its model gives it.
    ISoundTriggerHw::RecognitionConfig config{};
    config.captureHandle = 0;  // The device's default input.
    int detections = 0;
    for (;;) {
        int32_t status = service->startRecognition(handle, config);
        if (status != 0) {
            std::fprintf(stderr, "listen_client: startRecognition failed: %d\n", status);
            return -1;
        }
        Heard heard = listener->next();
        if (heard.status == RecognitionStatus::ABORT) {
            std::printf("end of input\n");
            return detections;
        }
        if (heard.status != RecognitionStatus::SUCCESS) {
            std::fprintf(stderr, "listen_client: recognition failed\n");
            return -1;
        }
        ++detections;
        std::printf("detected phrase %u \"%s\"", heard.phraseId,
                    phraseText(model, heard.phraseId).c_str());
        if (heard.hasData) {
            std::printf(": %u-%u ms, confidence %u", heard.data.start_ms, heard.data.end_ms,
                        heard.data.confidence);
        }
        std::printf("\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: listen_client MODEL RECORDING\n");
        return 2;
    }
    std::vector<uint8_t> bytes;
    if (!readFile(argv[1], &bytes)) {
        std::fprintf(stderr, "listen_client: cannot read %s\n", argv[1]);
        return 1;
    }
    ISoundTriggerHw::PhraseSoundModel model{};
    if (const char* error = makePhraseModel(bytes, &model)) {
        std::fprintf(stderr, "listen_client: %s: %s\n", argv[1], error);
        return 1;
    }

    // The device reads these when it opens, which the first strong reference does.
    setenv("EARSHOT_REFERENCE_INPUT", argv[2], 1);
    setenv("EARSHOT_REFERENCE_PACE", "fast", 0);
    sp<SoundTriggerHalImpl> service = new SoundTriggerHalImpl();
    if (!printProperties(service)) return 1;

    sp<Listener> listener = new Listener();
    int32_t status = -1;
    SoundModelHandle handle = 0;
    service->loadPhraseSoundModel(model, listener, /*cookie=*/0,
                                  [&](int32_t retval, SoundModelHandle h) {
                                      status = retval;
                                      handle = h;
                                  });
    if (status != 0) {
        std::fprintf(stderr, "listen_client: loadPhraseSoundModel failed: %d\n", status);
        return 1;
    }
    for (size_t i = 0; i < model.phrases.size(); ++i) {
        std::printf("loaded phrase %u \"%s\" (%s) as model %d\n", model.phrases[i].id,
                    model.phrases[i].text.c_str(), model.phrases[i].locale.c_str(), handle);
    }

    const int detections = listen(service, handle, model, listener.get());
    // After an ABORT no recognition runs (it ended with its event), but after a failure one
    // may: stop it, then unload. Neither returns while a callback of the model is running, and
    // no callback of it comes after the unload.
    const int32_t stopped = service->stopRecognition(handle);
    const int32_t unloaded = service->unloadSoundModel(handle);
    std::printf("%d detections; stop status %d, unload status %d\n",
                detections < 0 ? 0 : detections, stopped, unloaded);
    return detections >= 0 && stopped == 0 && unloaded == 0 ? 0 : 1;
}
