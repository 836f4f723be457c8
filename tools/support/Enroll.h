// Enroll: makes a reference model's bytes from example recordings, shared by `earshot enroll`
// and `earshot demo`.
#ifndef EARSHOT_TOOLS_SUPPORT_ENROLL_H
#define EARSHOT_TOOLS_SUPPORT_ENROLL_H

#include <cstdint>
#include <string>
#include <vector>

#include "modules/reference/format/ModelFormat.h"

#include "tools/support/ExampleChecks.h"
#include "tools/support/PhraseArgument.h"

namespace earshot {
namespace tool {

// A key-phrase model when phrases are given (the samples split evenly among them, in order),
// a generic one otherwise. False with *error when a sample cannot be read or enrolled, holds no
// speech or is unlike the phrase's other samples (ExampleChecks.h), or the samples do not split
// evenly. reports, when not null, gets what there is to tell of each phrase's samples.
bool enrollModel(const std::vector<std::string>& samples,
                 const std::vector<PhraseArgument>& phrases, uint32_t defaultConfidence,
                 reference::ReferenceModel* model, std::string* error,
                 std::vector<ExampleReport>* reports = nullptr);

}  // namespace tool
}  // namespace earshot

#endif  // EARSHOT_TOOLS_SUPPORT_ENROLL_H
