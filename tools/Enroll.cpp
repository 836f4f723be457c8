/*
 * Turns phrase arguments and sample recordings into a reference model held in memory.
 * parsePhraseArgument checks one argument and fills an EnrolledPhrase; enrollModel then cuts the
 * sample list into equal consecutive groups and makes one template from each, so the order of
 * samples must follow the order of phrases. Failures return false with a message in *error, and
 * the output object may by then be partly written.
 */
#include "Enroll.h"

#include <hardware/sound_trigger.h>

#include <AudioFile.h>
#include <Enrollment.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace earshot {
namespace tool {

namespace {

// Accepts decimal digits only, because strtoull alone would also take leading spaces and signs.
// 4294967295 passes and 4294967296 does not; *value is untouched on failure.
bool parseId(const std::string& text, uint32_t* value) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    // strtoull sets errno on overflow but does not clear it on success, so an older error would
    // look like a failure here.
    errno = 0;
    unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
    if (errno != 0 || v > UINT32_MAX) return false;
    *value = static_cast<uint32_t>(v);
    return true;
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, separator)) parts.push_back(part);
    // getline yields no empty part after a final separator. With this line "1:hey:en:" has four
    // parts, the last one empty, and "1," gives an empty user id that parseId refuses.
    if (!text.empty() && text.back() == separator) parts.push_back("");
    return parts;
}

}  // namespace

bool parsePhraseArgument(const std::string& argument, EnrolledPhrase* phrase, std::string* error) {
    std::vector<std::string> parts = split(argument, ':');
    if (parts.size() < 3 || parts.size() > 4) {
        *error = "phrase \"" + argument + "\" is not ID:TEXT:LOCALE[:USERS]";
        return false;
    }
    if (!parseId(parts[0], &phrase->id)) {
        *error = "phrase id \"" + parts[0] + "\" is not a number";
        return false;
    }
    phrase->text = parts[1];
    phrase->locale = parts[2];
    if (phrase->text.empty()) {
        *error = "phrase \"" + argument + "\" has no text";
        return false;
    }
    // size() counts bytes, not characters, so accented letters use up the limit faster.
    if (phrase->text.size() >= reference::kTextBytes ||
        phrase->locale.size() >= SOUND_TRIGGER_MAX_LOCALE_LEN) {
        *error = "phrase \"" + argument + "\" has a text or locale too long";
        return false;
    }
    // Drops users left from an earlier use of the object. An empty USERS part splits into nothing
    // and leaves the list empty.
    phrase->users.clear();
    if (parts.size() == 4) {
        for (const std::string& user : split(parts[3], ',')) {
            uint32_t id = 0;
            if (!parseId(user, &id)) {
                *error = "user id \"" + user + "\" is not a number";
                return false;
            }
            phrase->users.push_back(id);
        }
        if (phrase->users.size() > reference::kMaxUsers) {
            *error = "phrase \"" + argument + "\" names more than 10 users";
            return false;
        }
    }
    return true;
}

bool enrollModel(const std::vector<std::string>& samples,
                 const std::vector<EnrolledPhrase>& phrases, uint32_t defaultConfidence,
                 reference::ReferenceModel* model, std::string* error) {
    // Needed before the division check, since 0 samples would split evenly among any number of
    // groups.
    if (samples.empty()) {
        *error = "no sample recordings given";
        return false;
    }
    if (phrases.size() > reference::kMaxTemplates) {
        *error = "more than 10 phrases given";
        return false;
    }
    size_t groups = phrases.empty() ? 1 : phrases.size();
    if (samples.size() % groups != 0) {
        *error = std::to_string(samples.size()) + " samples do not split evenly among " +
                 std::to_string(groups) + " phrases";
        return false;
    }
    // Six samples for two phrases give 3 each: group 0 takes samples 0 to 2 and group 1 takes 3 to
    // 5. Fewer samples than phrases leave a remainder and were refused above, so this is at least
    // 1.
    size_t perGroup = samples.size() / groups;
    model->kind =
        phrases.empty() ? reference::ModelKind::kGeneric : reference::ModelKind::kKeyPhrase;
    model->templates.clear();
    for (size_t g = 0; g < groups; ++g) {
        std::vector<std::vector<float>> recordings;
        for (size_t i = g * perGroup; i < (g + 1) * perGroup; ++i) {
            std::vector<float> audio;
            if (!reference::readAudioFile(samples[i], &audio, error)) return false;
            recordings.push_back(std::move(audio));
        }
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
        t.defaultConfidence = defaultConfidence;
        if (phrases.empty()) {
            t.recognitionModes = RECOGNITION_MODE_GENERIC_TRIGGER;
        } else {
            const EnrolledPhrase& p = phrases[g];
            t.phraseId = p.id;
            t.text = p.text;
            t.locale = p.locale;
            t.users = p.users;
            // User identification is offered only for a phrase that names users.
            t.recognitionModes = RECOGNITION_MODE_VOICE_TRIGGER |
                                 (p.users.empty() ? 0 : RECOGNITION_MODE_USER_IDENTIFICATION);
        }
        model->templates.push_back(std::move(t));
    }
    return true;
}

}  // namespace tool
}  // namespace earshot
