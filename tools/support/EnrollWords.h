// EnrollWords: gives a key-phrase model's phrases their words as the speech model says them,
// for `earshot enroll`: from the text alone, or besides the recordings.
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

// Adds its words to each template of model (enrolled from recordings, one per phrase, in order)
// whose locale the speech model serves and whose every word the dictionary has; the others stay
// heard by their recordings alone, and *notes says why, one line each.
void addWords(const std::vector<PhraseArgument>& phrases, reference::ReferenceModel* model,
              std::vector<std::string>* notes);

}  // namespace tool
}  // namespace earshot

#endif  // EARSHOT_TOOLS_SUPPORT_ENROLL_WORDS_H
