/*
 * Turns a flat list of sample files into one template per phrase, or a single generic template
 * when no phrase is given. The argument checks run first and leave the model alone; then each
 * group of samples is read, checked for speech, enrolled, checked for consistency and appended to
 * the model. The first failure stops the run with a message in *error.
 */
#include "tools/support/Enroll.h"

#include <hardware/sound_trigger.h>

#include "modules/reference/audio/AudioFile.h"
#include "modules/reference/detect/Enrollment.h"

#include "tools/support/Plural.h"

namespace earshot {
namespace tool {

bool enrollModel(const std::vector<std::string>& samples,
                 const std::vector<PhraseArgument>& phrases, uint32_t defaultConfidence,
                 reference::ReferenceModel* model, std::string* error,
                 std::vector<ExampleReport>* reports) {
    if (samples.empty()) {
        *error = "no sample recordings given";
        return false;
    }
    if (phrases.size() > reference::kMaxTemplates) {
        *error = "more than " + std::to_string(reference::kMaxTemplates) + " phrases given";
        return false;
    }
    size_t groups = phrases.empty() ? 1 : phrases.size();
    // This also refuses fewer samples than phrases, since 2 % 3 is 2, so with samples present each
    // group below has at least one. Six samples for two phrases give perGroup 3, and group 1 takes
    // samples[3] to samples[5].
    if (samples.size() % groups != 0) {
        *error = counted(samples.size(), "sample") + (samples.size() == 1 ? " does" : " do") +
                 " not split evenly among " + counted(groups, "phrase");
        return false;
    }
    size_t perGroup = samples.size() / groups;
    model->kind =
        phrases.empty() ? reference::ModelKind::kGeneric : reference::ModelKind::kKeyPhrase;
    // From here on a failure can leave the templates of earlier groups in place, so a caller may
    // use the model only after true.
    model->templates.clear();
    for (size_t g = 0; g < groups; ++g) {
        std::vector<std::vector<float>> recordings;
        const std::vector<std::string> names(
            samples.begin() + static_cast<long>(g * perGroup),
            samples.begin() + static_cast<long>((g + 1) * perGroup));
        for (const std::string& name : names) {
            std::vector<float> audio;
            if (!reference::readAudioFile(name, &audio, error)) return false;
            recordings.push_back(std::move(audio));
        }
        ExampleReport report;
        if (!checkSpeech(names, recordings, &report, error)) return false;
        reference::PhraseTemplate t;
        if (!reference::enrollTemplate(recordings, &t, error)) {
            // The enrollment counts recordings from 1 within the group; name the files.
            std::string files;
            for (size_t i = g * perGroup; i < (g + 1) * perGroup; ++i) {
                files += (files.empty() ? "" : ", ") + samples[i];
            }
            *error = "cannot enroll " + files + ": " + *error;
            return false;
        }
        // This check needs the finished template t, whereas checkSpeech runs before enrolment so
        // that a recording without speech is refused by its own name.
        if (!checkConsistency(names, t, &report, error)) return false;
        if (reports != nullptr) reports->push_back(std::move(report));
        t.defaultConfidence = defaultConfidence;
        if (phrases.empty()) {
            t.recognitionModes = RECOGNITION_MODE_GENERIC_TRIGGER;
        } else {
            const PhraseArgument& p = phrases[g];
            t.phraseId = p.id;
            t.text = p.text;
            t.locale = p.locale;
            t.users = p.users;
            t.recognitionModes = phraseRecognitionModes(p);
        }
        model->templates.push_back(std::move(t));
    }
    return true;
}

}  // namespace tool
}  // namespace earshot
