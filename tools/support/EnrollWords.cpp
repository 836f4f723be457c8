#include "tools/support/EnrollWords.h"

#include <hardware/sound_trigger.h>

#include "modules/reference/audio/AudioFile.h"
#include "modules/reference/speech/LearnedPronunciation.h"
#include "modules/reference/speech/Pronunciations.h"
#include "modules/reference/speech/SpeechModel.h"

#include "tools/support/Plural.h"

namespace earshot {
namespace tool {

namespace {

std::string phraseName(const PhraseArgument& phrase) {
    return "phrase " + std::to_string(phrase.id) + " (\"" + phrase.text + "\")";
}

// The words of the phrase's text, with the dictionary's pronunciation of each it has and empty
// phones for the others. False with *error when the speech model does not serve the phrase's
// locale, the text holds no word it can be told, or (with *fatal) the dictionary cannot be read.
bool knownWordsOf(const PhraseArgument& phrase, std::vector<reference::WordPronunciation>* words,
                  bool* fatal, std::string* error) {
    *fatal = false;
    if (!reference::speechModelServes(phrase.locale)) {
        *error = "the speech model serves en-US, not " +
                 (phrase.locale.empty() ? std::string("no locale") : phrase.locale);
        return false;
    }
    std::vector<std::string> names;
    if (!reference::splitWords(phrase.text, &names, error)) return false;
    *fatal = !reference::lookUpKnownPronunciations(reference::speechModelPaths().dictionary, names,
                                                   words, error);
    return !*fatal;
}

// What the dictionary lacks of words, in a sentence; empty when it lacks nothing.
std::string missingWords(const std::vector<reference::WordPronunciation>& words) {
    std::string names;
    size_t count = 0;
    for (const reference::WordPronunciation& w : words) {
        if (!w.phones.empty()) continue;
        names += (names.empty() ? "\"" : ", \"") + w.word + "\"";
        ++count;
    }
    if (count == 0) return "";
    return names + (count == 1 ? " is" : " are") + " not in the pronouncing dictionary " +
           reference::speechModelPaths().dictionary;
}

// The recordings of phrase g of count, the samples split evenly among them as enrolment
// required. False with *error when one cannot be read.
bool groupRecordings(const std::vector<std::string>& samples, size_t g, size_t count,
                     std::vector<std::vector<float>>* recordings, std::string* error) {
    const size_t perGroup = samples.size() / count;
    for (size_t i = g * perGroup; i < (g + 1) * perGroup && i < samples.size(); ++i) {
        std::vector<float> audio;
        if (!reference::readAudioFile(samples[i], &audio, error)) return false;
        recordings->push_back(std::move(audio));
    }
    return true;
}

// Learns, from the recordings of phrase g of count, how its words the dictionary lacks are said.
// True with *words complete and a line for each learned word in *lines; false with *why.
bool learnWords(const std::vector<std::string>& samples, size_t g, size_t count,
                const PhraseArgument& phrase, std::vector<reference::WordPronunciation>* words,
                std::vector<std::string>* lines, std::string* why) {
    std::vector<std::vector<float>> recordings;
    if (!groupRecordings(samples, g, count, &recordings, why)) return false;
    reference::PronunciationLearning learning;
    if (!reference::learnPronunciation(reference::speechModelPaths(), recordings, words, &learning,
                                       why)) {
        return false;
    }
    for (size_t w : learning.learned) {
        lines->push_back("phrase " + std::to_string(phrase.id) + ": learned \"" + (*words)[w].word +
                         "\" from " + counted(learning.recordings, "recording") + ": " +
                         (*words)[w].phones);
    }
    return true;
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
        std::string why;
        if (knownWordsOf(p, &t.words, &fatal, &why)) why = missingWords(t.words);
        if (!why.empty()) {
            *error = "cannot enroll " + phraseName(p) + " from its text: " + why +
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

void addWords(const std::vector<std::string>& samples, const std::vector<PhraseArgument>& phrases,
              reference::ReferenceModel* model, std::vector<std::string>* lines,
              std::vector<std::string>* notes) {
    for (size_t i = 0; i < phrases.size() && i < model->templates.size(); ++i) {
        std::vector<reference::WordPronunciation> words;
        std::string why;
        bool fatal = false;
        model->templates[i].words.clear();
        if (!knownWordsOf(phrases[i], &words, &fatal, &why)) {
            notes->push_back(phraseName(phrases[i]) + " is heard by its recordings alone: " + why);
            continue;
        }
        const std::string missing = missingWords(words);
        if (!missing.empty() &&
            !learnWords(samples, i, phrases.size(), phrases[i], &words, lines, &why)) {
            notes->push_back(phraseName(phrases[i]) + " is heard by its recordings alone: " +
                             missing + ", and its pronunciation was not learned: " + why);
            continue;
        }
        model->templates[i].words = std::move(words);
    }
}

}  // namespace tool
}  // namespace earshot
