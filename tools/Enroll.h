// Enroll: makes a reference model's bytes from example recordings, shared by `earshot enroll`
// and `earshot demo`.
#ifndef EARSHOT_TOOLS_ENROLL_H
#define EARSHOT_TOOLS_ENROLL_H

#include <cstdint>
#include <string>
#include <vector>

#include <ModelFormat.h>

namespace earshot {
namespace tool {

struct EnrolledPhrase {
    uint32_t id = 0;
    std::string text;
    std::string locale;
    std::vector<uint32_t> users;
};

// Parses "ID:TEXT:LOCALE[:USERS]" (USERS comma-separated ids). False with *error when malformed.
bool parsePhraseArgument(const std::string& argument, EnrolledPhrase* phrase, std::string* error);

// A key-phrase model when phrases are given (the samples split evenly among them, in order),
// a generic one otherwise. False with *error when a sample cannot be read or enrolled, or the
// samples do not split evenly.
bool enrollModel(const std::vector<std::string>& samples,
                 const std::vector<EnrolledPhrase>& phrases, uint32_t defaultConfidence,
                 reference::ReferenceModel* model, std::string* error);

}  // namespace tool
}  // namespace earshot

#endif  // EARSHOT_TOOLS_ENROLL_H
