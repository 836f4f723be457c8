// Pronunciations: the words of a phrase's text as the pronouncing dictionary says them, for
// enrolling a phrase from its text alone. Any thread.
#ifndef EARSHOT_MODULES_REFERENCE_SPEECH_PRONUNCIATIONS_H
#define EARSHOT_MODULES_REFERENCE_SPEECH_PRONUNCIATIONS_H

#include <string>
#include <vector>

#include "modules/reference/format/ModelFormat.h"

namespace earshot {
namespace reference {

// The words of text, lower-cased, split at spaces, with the punctuation around them (.,!?;:")
// left out. False with *error when text holds no word or one a model cannot store (validWord),
// or more than kMaxWords.
bool splitWords(const std::string& text, std::vector<std::string>* words, std::string* error);

// Each word's first pronunciation in the dictionary file at path, in the order of words, with
// empty phones for a word the dictionary lacks. False with *error when the file cannot be read.
bool lookUpKnownPronunciations(const std::string& path, const std::vector<std::string>& words,
                               std::vector<WordPronunciation>* out, std::string* error);

// What a lookup says of a word the dictionary file at path lacks.
std::string missingPronunciationError(const std::string& word, const std::string& path);

// Each word's first pronunciation in the dictionary file at path (lines "word PH PH ...",
// alternatives as "word(2) ..."), in the order of words. False with *error when the file cannot
// be read; when a word is missing, false with *missing set to it and *error saying so.
bool lookUpPronunciations(const std::string& path, const std::vector<std::string>& words,
                          std::vector<WordPronunciation>* out, std::string* missing,
                          std::string* error);

// Every pronunciation the dictionary file at path gives each of words (its own line and
// "word(2)" ...), in the dictionary's order, in (*out)[i] for words[i]; empty for a word it
// lacks. One pass over the file. False with *error when the file cannot be read.
bool lookUpEveryPronunciation(const std::string& path, const std::vector<std::string>& words,
                              std::vector<std::vector<std::string>>* out, std::string* error);

}  // namespace reference
}  // namespace earshot

#endif  // EARSHOT_MODULES_REFERENCE_SPEECH_PRONUNCIATIONS_H
