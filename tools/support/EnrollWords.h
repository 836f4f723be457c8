// EnrollWords: gives a key-phrase model's phrases their words as the speech model says them,
// for `earshot enroll`: from the text alone, or besides the recordings, which teach the words
// the pronouncing dictionary lacks.
#ifndef EARSHOT_TOOLS_SUPPORT_ENROLL_WORDS_H
#define EARSHOT_TOOLS_SUPPORT_ENROLL_WORDS_H

#include <cstdint>
#include <string>
#include <vector>

#include "modules/reference/format/ModelFormat.h"

#include "tools/support/PhraseArgument.h"

namespace earshot {
namespace tool {

// A key-phrase model of phrases heard by their words only, one template per phrase. False with
// *error, naming the phrase, when none is given, a phrase's locale is not one the speech model
// serves, or a word of its text is not in the pronouncing dictionary.
bool enrollFromText(const std::vector<PhraseArgument>& phrases, uint32_t defaultConfidence,
                    reference::ReferenceModel* model, std::string* error);

// Adds its words to each template of model (enrolled from samples, split evenly among the
// phrases in order, one template per phrase) whose locale the speech model serves: the
// dictionary's pronunciations, and for the words it lacks, pronunciations learned from the
// phrase's recordings (LearnedPronunciation.h), each learned word told in a line of *lines.
// The others stay heard by their recordings alone, and *notes says why, one line each, naming
// the phrase and what failed.
void addWords(const std::vector<std::string>& samples, const std::vector<PhraseArgument>& phrases,
              reference::ReferenceModel* model, std::vector<std::string>* lines,
              std::vector<std::string>* notes);

}  // namespace tool
}  // namespace earshot

#endif  // EARSHOT_TOOLS_SUPPORT_ENROLL_WORDS_H
