#include "tools/support/EnrollWords.h"

#include <hardware/sound_trigger.h>

#include "modules/reference/speech/Pronunciations.h"
#include "modules/reference/speech/SpeechModel.h"

namespace earshot {
namespace tool {

namespace {

std::string phraseName(const PhraseArgument& phrase) {
    return "phrase " + std::to_string(phrase.id) + " (\"" + phrase.text + "\")";
}

// The words of the phrase's text with their pronunciations. False with *error saying why they
// cannot be had; *fatal when the dictionary itself could not be read.
bool wordsOf(const PhraseArgument& phrase, std::vector<reference::WordPronunciation>* words,
             bool* fatal, std::string* error) {
    *fatal = false;
    if (!reference::speechModelServes(phrase.locale)) {
        *error = "the speech model serves en-US, not " +
                 (phrase.locale.empty() ? std::string("no locale") : phrase.locale);
        return false;
    }
    std::vector<std::string> names;
    if (!reference::splitWords(phrase.text, &names, error)) return false;
    std::string missing;
    if (reference::lookUpPronunciations(reference::speechModelPaths().dictionary, names, words,
                                        &missing, error)) {
        return true;
    }
    *fatal = missing.empty();
    return false;
}

}  // namespace

bool enrollFromText(const std::vector<PhraseArgument>& phrases, uint32_t defaultConfidence,
                    reference::ReferenceModel* model, std::string* error) {
    if (phrases.empty()) {
        *error = "no phrase given to enroll from its text";
        return false;
    }
    if (phrases.size() > reference::kMaxTemplates) {
        *error = "more than " + std::to_string(reference::kMaxTemplates) + " phrases given";
        return false;
    }
    model->kind = reference::ModelKind::kKeyPhrase;
    model->templates.clear();
    for (const PhraseArgument& p : phrases) {
        reference::PhraseTemplate t;
        bool fatal = false;
        if (!wordsOf(p, &t.words, &fatal, error)) {
            *error = "cannot enroll " + phraseName(p) + " from its text: " + *error +
                     (fatal ? "" : "; give recordings of it");
            return false;
        }
        t.phraseId = p.id;
        t.text = p.text;
        t.locale = p.locale;
        t.users = p.users;
        t.recognitionModes = phraseRecognitionModes(p);
        t.defaultConfidence = defaultConfidence;
        model->templates.push_back(std::move(t));
    }
    return true;
}

void addWords(const std::vector<PhraseArgument>& phrases, reference::ReferenceModel* model,
              std::vector<std::string>* notes) {
    for (size_t i = 0; i < phrases.size() && i < model->templates.size(); ++i) {
        bool fatal = false;
        std::string why;
        if (wordsOf(phrases[i], &model->templates[i].words, &fatal, &why)) continue;
        model->templates[i].words.clear();
        notes->push_back(phraseName(phrases[i]) + " is heard by its recordings alone: " + why);
    }
}

}  // namespace tool
}  // namespace earshot
