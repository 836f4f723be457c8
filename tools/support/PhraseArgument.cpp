/*
 * Parses phrase arguments in layers: split cuts the text at colons and then at commas, parseId
 * reads each number, and fitsRecord holds the text and locale to the record sizes.
 * parsePhraseArgument judges one phrase by itself, while parsePhraseArguments adds the rules that
 * span several, their number and distinct ids. The first failure ends the parse with a message,
 * and the output may by then be partly filled.
 */
#include "tools/support/PhraseArgument.h"

#include <system/sound_trigger.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "tools/support/Plural.h"

namespace earshot {
namespace tool {

namespace {

// Takes plain decimal digits, so signs, spaces and empty text are refused; "007" reads as 7.
// *value is written only on success.
bool parseId(const std::string& text, uint32_t* value) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    errno = 0;
    unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
    // The wider type makes values past 32 bits visible: 4294967295 is accepted, 4294967296 is not.
    // Longer numbers that overflow even strtoull show up through errno.
    if (errno != 0 || v > UINT32_MAX) return false;
    *value = static_cast<uint32_t>(v);
    return true;
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, separator)) parts.push_back(part);
    // getline yields nothing after a final separator, so the empty last part is added by hand:
    // "1:hi:" gives "1", "hi" and "". Empty text gives no parts at all.
    if (!text.empty() && text.back() == separator) parts.push_back("");
    return parts;
}

bool parseUsers(const std::string& argument, const std::string& list, std::vector<uint32_t>* users,
                std::string* error) {
    users->clear();
    // An empty list has no parts and leaves users empty, so "1:hi:en:" means the same as
    // "1:hi:en". In "3," the empty second part is refused as not a number.
    for (const std::string& user : split(list, ',')) {
        uint32_t id = 0;
        if (!parseId(user, &id)) {
            *error = "user id \"" + user + "\" is not a number";
            return false;
        }
        // Each user's level is reported under the user's id; twice would be ambiguous.
        if (std::find(users->begin(), users->end(), id) != users->end()) {
            *error = "phrase \"" + argument + "\" names user " + std::to_string(id) + " twice";
            return false;
        }
        users->push_back(id);
    }
    if (users->size() > SOUND_TRIGGER_MAX_USERS) {
        *error = "phrase \"" + argument + "\" names more than " +
                 std::to_string(SOUND_TRIGGER_MAX_USERS) + " users";
        return false;
    }
    return true;
}

// False with *error naming the field and its limit when value does not fit a record field of
// capacity bytes with its terminating NUL.
bool fitsRecord(const std::string& argument, const char* field, const std::string& value,
                size_t capacity, std::string* error) {
    // Strictly less, to leave a byte for the NUL: a capacity of 16 takes 15 bytes. The size counts
    // bytes, so a character outside ASCII in UTF-8 uses several.
    if (value.size() < capacity) return true;
    *error = "phrase \"" + argument + "\" has a " + field +
             " too long: " + counted(value.size(), "byte") + ", at most " +
             std::to_string(capacity - 1);
    return false;
}

}  // namespace

bool parsePhraseArgument(const std::string& argument, PhraseArgument* phrase, std::string* error) {
    std::vector<std::string> parts = split(argument, ':');
    // Colons cannot be escaped, so one inside the text shifts the later fields: "1:a:b:en" reads
    // as text "a", locale "b" and users "en", which then fails as a user id.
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
    // Only the text must be non-empty; "1:hi:" passes with an empty locale.
    if (phrase->text.empty()) {
        *error = "phrase \"" + argument + "\" has no text";
        return false;
    }
    // The records hold both NUL-terminated.
    if (!fitsRecord(argument, "text", phrase->text, SOUND_TRIGGER_MAX_STRING_LEN, error) ||
        !fitsRecord(argument, "locale", phrase->locale, SOUND_TRIGGER_MAX_LOCALE_LEN, error)) {
        return false;
    }
    if (parts.size() == 4) return parseUsers(argument, parts[3], &phrase->users, error);
    // Clears users left from an earlier parse, in case the caller reuses phrase.
    phrase->users.clear();
    return true;
}

bool parsePhraseArguments(const std::vector<std::string>& arguments,
                          std::vector<PhraseArgument>* phrases, std::string* error) {
    phrases->clear();
    if (arguments.size() > SOUND_TRIGGER_MAX_PHRASES) {
        *error = "more than " + std::to_string(SOUND_TRIGGER_MAX_PHRASES) + " phrases given";
        return false;
    }
    for (const std::string& argument : arguments) {
        PhraseArgument phrase;
        if (!parsePhraseArgument(argument, &phrase, error)) return false;
        // Compares the parsed numbers, not their spelling, so "1:..." and "01:..." clash. The scan
        // over earlier phrases stays short because their number is limited above.
        auto sameId = [&](const PhraseArgument& p) { return p.id == phrase.id; };
        if (std::any_of(phrases->begin(), phrases->end(), sameId)) {
            *error = "phrase id " + std::to_string(phrase.id) + " is given twice";
            return false;
        }
        phrases->push_back(std::move(phrase));
    }
    return true;
}

uint32_t phraseRecognitionModes(const PhraseArgument& phrase) {
    // The modes are bit flags: naming users adds a bit to voice trigger and does not replace it.
    return RECOGNITION_MODE_VOICE_TRIGGER |
           (phrase.users.empty() ? 0 : RECOGNITION_MODE_USER_IDENTIFICATION);
}

}  // namespace tool
}  // namespace earshot
