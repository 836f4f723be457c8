// How the reference device hears a phrase: by its words through the speech model when the
// phrase has words and the speech model is there, and by its examples when it has them. A
// phrase with both is heard by either: the speech model hears voices it was trained on (real
// speech, and synthesisers built from it), the examples the enrolling voice and voices like it,
// whatever it sounds like; each route's confidence is scaled to the same rate of false accepts.
// A recognition ends at its first event, so one utterance heard by both is reported once.

#include "modules/reference/device/ReferenceDevice.h"

#define LOG_TAG "earshot-reference"

#include <log/log.h>

#include "modules/reference/format/Environment.h"

namespace earshot {
namespace reference {

void ReferenceDevice::reportSpeechModelMissing() {
    android::Mutex::Autolock lock(mSpeechLock);
    if (mSpeechMissingReported) return;
    ALOGW(
        "no speech model (%s; %s may name its folder): phrases are heard by their recordings "
        "alone",
        mSpeechModelMissing.c_str(), kSpeechModelVariable);
    mSpeechMissingReported = true;
}

bool ReferenceDevice::chooseRoutes(LoadedModel* model) {
    const bool speech = mSpeechModelMissing.empty();
    model->speechModel = mSpeechModel;
    for (size_t i = 0; i < model->model.templates.size(); ++i) {
        const PhraseTemplate& t = model->model.templates[i];
        if (!t.words.empty() && speech) model->spoken.push_back(SpokenPhrase{i, t.words});
        if (!t.words.empty() && !speech) reportSpeechModelMissing();
        if (t.examples.empty() && speech) {
            model->prepared.push_back(nullptr);
            continue;
        }
        if (t.examples.empty()) {
            ALOGW(
                "load_sound_model: phrase %u (\"%s\") has no recordings to be heard by without "
                "the speech model",
                t.phraseId, t.text.c_str());
            return false;
        }
        model->prepared.push_back(mPreparedPhrases.prepare(t));
    }
    return true;
}

std::unique_ptr<PhraseSpotter> ReferenceDevice::makeSpotter(sound_model_handle_t handle,
                                                            bool suppressNoise) {
    std::shared_ptr<LoadedModel> model;
    {
        android::Mutex::Autolock lock(mLock);
        auto it = mModels.find(handle);
        if (it == mModels.end()) return nullptr;
        model = it->second;
    }
    // What is read here does not change once the model is loaded.
    if (model->spoken.empty()) return nullptr;
    SpeechFrontEndSettings front;
    front.speex = suppressNoise;
    std::string error;
    std::unique_ptr<PhraseSpotter> spotter =
        PhraseSpotter::create(model->speechModel, model->spoken, &error, front);
    if (!spotter) ALOGE("model %d: cannot listen for its words: %s", handle, error.c_str());
    return spotter;
}

bool ReferenceDevice::canCarrySpotterLocked(sound_model_handle_t handle, int32_t captureHandle,
                                            bool suppressNoise) {
    auto it = mModels.find(handle);
    if (it == mModels.end()) return false;
    const CarriedSpeech& carried = it->second->carried;
    const CaptureInput* input = openInputLocked(captureHandle);
    return carried.spotter && input != nullptr && carried.spotterInput == input->serial &&
           carried.suppressNoise == suppressNoise;
}

bool ReferenceDevice::takeSpeechStartLocked(LoadedModel* model, const CaptureInput& input,
                                            bool suppressNoise,
                                            std::optional<std::unique_ptr<PhraseSpotter>>* fresh,
                                            SpeechStart* speech) {
    CarriedSpeech& carried = model->carried;
    if (carried.detectionInput == input.serial) speech->lastDetection = carried.detection;
    if (model->spoken.empty()) return true;
    // The search that heard the input up to here goes on: it does not report again what it
    // reported, and hears a phrase that began before this start whole.
    if (carried.spotter && carried.spotterInput == input.serial &&
        carried.suppressNoise == suppressNoise) {
        speech->spotter = carried.spotter;
        speech->carried = true;
        return true;
    }
    if (!fresh->has_value()) return false;
    speech->spotter = std::move(**fresh);
    carried.spotter = speech->spotter;
    carried.spotterInput = speech->spotter ? input.serial : 0;
    carried.suppressNoise = suppressNoise;
    return true;
}

void ReferenceDevice::noteDetectionLocked(LoadedModel* model, const Session& session,
                                          const CaptureInput& input) {
    model->carried.detection = session.lastReport();
    model->carried.detectionInput = input.serial;
}

void ReferenceDevice::processSpeech(const Running& running, const AudioBlock& block,
                                    CaptureInput* input) {
    for (const auto& entry : running) {
        const std::shared_ptr<Session>& session = entry.second;
        PendingEvent event;
        if (!session->pushAudio(block.samples.data(), block.samples.size(), block.position,
                                &event)) {
            continue;
        }
        deliver(entry.first, session, &event, input);
    }
}

}  // namespace reference
}  // namespace earshot
