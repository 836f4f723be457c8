// ModelSource: the model `earshot listen` loads: a reference model file (--model), or a
// device's own model data with the kind and phrases the command line gives (--model-data,
// --kind, --phrase).
#ifndef EARSHOT_TOOLS_SUPPORT_MODEL_SOURCE_H
#define EARSHOT_TOOLS_SUPPORT_MODEL_SOURCE_H

#include <string>
#include <vector>

#include "tools/support/ExitCodes.h"
#include "tools/support/ModelRequest.h"

namespace earshot {
namespace tool {

// The --kind values.
constexpr char kKindGeneric[] = "generic";
constexpr char kKindKeyPhrase[] = "keyphrase";

struct ModelSourceOptions {
    std::string model;  // A reference model file.
    // Instead of a reference model file: a device's own model data, its kind (kKindGeneric or
    // kKindKeyPhrase) and, for a key-phrase model, its phrases ("ID:TEXT:LOCALE[:USERS]").
    std::string modelData;
    std::string kind;
    std::vector<std::string> phrases;
};

// Builds the load request the options name. Returns kExitSuccess, or with *error the exit code
// for what is wrong: kExitUsage for phrases that do not fit the kind, kExitFailure for a file
// that cannot be read or is not a reference model.
int readModelSource(const ModelSourceOptions& options, ModelRequest* request, std::string* error);

}  // namespace tool
}  // namespace earshot

#endif  // EARSHOT_TOOLS_SUPPORT_MODEL_SOURCE_H
