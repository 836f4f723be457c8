// PhraseArgument: a key phrase as the command line gives it, "ID:TEXT:LOCALE[:USERS]" with
// USERS comma-separated ids, for `earshot enroll` and for `earshot listen --model-data`.
#ifndef EARSHOT_TOOLS_SUPPORT_PHRASE_ARGUMENT_H
#define EARSHOT_TOOLS_SUPPORT_PHRASE_ARGUMENT_H

#include <cstdint>
#include <string>
#include <vector>

namespace earshot {
namespace tool {

struct PhraseArgument {
    uint32_t id = 0;
    std::string text;
    std::string locale;
    std::vector<uint32_t> users;
};

// Parses one argument. False with *error when it is malformed, a user id appears twice, or a
// field exceeds what the service's records hold.
bool parsePhraseArgument(const std::string& argument, PhraseArgument* phrase, std::string* error);

// Parses every argument, in order. False with *error on the first malformed one, when two
// phrases share an id (their events could not be told apart), or when there are more phrases
// than a model holds.
bool parsePhraseArguments(const std::vector<std::string>& arguments,
                          std::vector<PhraseArgument>* phrases, std::string* error);

// The recognition modes a phrase asks for: voice trigger, and user identification when it
// names users.
uint32_t phraseRecognitionModes(const PhraseArgument& phrase);

}  // namespace tool
}  // namespace earshot

#endif  // EARSHOT_TOOLS_SUPPORT_PHRASE_ARGUMENT_H
