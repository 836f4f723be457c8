// How the reference device hears a phrase: by its words through the speech model when the
// phrase has words and the speech model is there, else by its examples. A phrase heard by its
// words is not matched by its examples too: the example matcher fires on a part of the phrase
// ("computer" for "hello computer"), the keyword search only on all of it.

#include "modules/reference/device/ReferenceDevice.h"

#define LOG_TAG "earshot-reference"

#include <log/log.h>

#include "modules/reference/format/Environment.h"

namespace earshot {
namespace reference {

bool ReferenceDevice::chooseRoutes(LoadedModel* model) {
    const bool speech = mSpeechModelMissing.empty();
    model->speechModel = mSpeechModel;
    for (size_t i = 0; i < model->model.templates.size(); ++i) {
        const PhraseTemplate& t = model->model.templates[i];
        if (!t.words.empty() && speech) {
            model->spoken.push_back(SpokenPhrase{i, t.words});
            model->prepared.push_back(nullptr);
            continue;
        }
        if (!t.words.empty()) {
            android::Mutex::Autolock lock(mSpeechLock);
            if (!mSpeechMissingReported) {
                ALOGW(
                    "no speech model (%s; %s names another folder): phrases are heard by their "
                    "recordings alone",
                    mSpeechModelMissing.c_str(), kSpeechModelVariable);
                mSpeechMissingReported = true;
            }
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
