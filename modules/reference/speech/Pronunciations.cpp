/*
 * Turns a phrase's text into lower-case words and finds their phones in a pronouncing dictionary
 * kept as a text file. The lookups take a list of words such as splitWords makes; a lookup reads
 * the file line by line into a map keyed by word, then copies the answers out in the order the
 * words were asked. lookUpPronunciations is the strict form of lookUpKnownPronunciations, failing
 * where that one leaves phones empty. Nothing is kept between calls, so each lookup opens and
 * reads the file again.
 */
#include "modules/reference/speech/Pronunciations.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <sstream>

namespace earshot {
namespace reference {

namespace {

constexpr char kPunctuation[] = ".,!?;:\"";

// Strips marks from the ends alone: "a.m.," becomes "a.m", its inner dot kept. A token made up of
// marks gives an empty string.
std::string trimPunctuation(const std::string& token) {
    size_t first = token.find_first_not_of(kPunctuation);
    if (first == std::string::npos) return "";
    size_t last = token.find_last_not_of(kPunctuation);
    return token.substr(first, last - first + 1);
}

// The word a dictionary line names, its "(N)" of an alternative taken off.
std::string headword(const std::string& name) {
    const size_t open = name.find('(');
    // "read(2)" gives "read", while a name without "(" or without a closing ")" comes back whole.
    // The test for "(" comes first, so back() is not called on an empty name.
    if (open == std::string::npos || name.back() != ')') return name;
    return name.substr(0, open);
}

// A dictionary line's phones, the spaces around them taken off.
std::string linePhones(const std::string& line, size_t space) {
    const size_t first = line.find_first_not_of(' ', space);
    if (first == std::string::npos) return "";
    std::string phones = line.substr(first);
    // This also removes the carriage return getline leaves on a line that ends in CRLF. The cast
    // is needed because isspace is undefined for negative char values.
    while (!phones.empty() && std::isspace(static_cast<unsigned char>(phones.back()))) {
        phones.pop_back();
    }
    return phones;
}

}  // namespace

bool splitWords(const std::string& text, std::vector<std::string>* words, std::string* error) {
    words->clear();
    std::istringstream in(text);
    std::string token;
    while (in >> token) {
        std::transform(token.begin(), token.end(), token.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        std::string word = trimPunctuation(token);
        // A token such as "..." is skipped rather than refused.
        if (word.empty()) continue;
        if (!validWord(word)) {
            *error = "\"" + word + "\" is not a word the speech model can be told";
            return false;
        }
        words->push_back(word);
    }
    if (words->empty()) {
        *error = "the text holds no word";
        return false;
    }
    if (words->size() > kMaxWords) {
        *error = "the text holds more than " + std::to_string(kMaxWords) + " words";
        return false;
    }
    return true;
}

bool lookUpKnownPronunciations(const std::string& path, const std::vector<std::string>& words,
                               std::vector<WordPronunciation>* out, std::string* error) {
    std::ifstream in(path);
    if (!in) {
        *error = "cannot read the pronouncing dictionary " + path;
        return false;
    }
    std::map<std::string, std::string> found;
    for (const std::string& word : words) found.emplace(word, "");
    std::string line;
    while (std::getline(in, line)) {
        size_t space = line.find(' ');
        if (space == std::string::npos) continue;
        auto it = found.find(line.substr(0, space));
        // The first line with valid phones wins. A line whose phones are refused leaves the entry
        // empty, so a later one may still fill it. The name is compared whole, so "read(2)" does
        // not answer for "read".
        if (it == found.end() || !it->second.empty()) continue;
        std::string phones = linePhones(line, space);
        if (validPhones(phones)) it->second = phones;
    }
    out->clear();
    // A word repeated in the phrase has one entry in the map but still gets a place in out for
    // each time it occurs.
    for (const std::string& word : words) out->push_back({word, found[word]});
    return true;
}

std::string missingPronunciationError(const std::string& word, const std::string& path) {
    return "\"" + word + "\" is not in the pronouncing dictionary " + path;
}

bool lookUpPronunciations(const std::string& path, const std::vector<std::string>& words,
                          std::vector<WordPronunciation>* out, std::string* missing,
                          std::string* error) {
    if (!lookUpKnownPronunciations(path, words, out, error)) return false;
    for (const WordPronunciation& word : *out) {
        if (!word.phones.empty()) continue;
        *missing = word.word;
        *error = missingPronunciationError(word.word, path);
        // Words found before the missing one are dropped, so a failed lookup leaves no partial
        // list.
        out->clear();
        return false;
    }
    return true;
}

bool lookUpEveryPronunciation(const std::string& path, const std::vector<std::string>& words,
                              std::vector<std::vector<std::string>>* out, std::string* error) {
    std::ifstream in(path);
    if (!in) {
        *error = "cannot read the pronouncing dictionary " + path;
        return false;
    }
    std::map<std::string, std::vector<std::string>> found;
    for (const std::string& word : words) found.emplace(word, std::vector<std::string>());
    std::string line;
    while (std::getline(in, line)) {
        const size_t space = line.find(' ');
        if (space == std::string::npos) continue;
        auto it = found.find(headword(line.substr(0, space)));
        if (it == found.end()) continue;
        std::string phones = linePhones(line, space);
        std::vector<std::string>& known = it->second;
        // Alternatives that differ in name but not in phones are kept once, at the place of the
        // first.
        if (validPhones(phones) && std::find(known.begin(), known.end(), phones) == known.end()) {
            known.push_back(phones);
        }
    }
    out->clear();
    for (const std::string& word : words) out->push_back(found[word]);
    return true;
}

}  // namespace reference
}  // namespace earshot
