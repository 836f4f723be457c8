#include "tools/support/ModelSource.h"

#include <vector>

namespace earshot {
namespace tool {

int readModelSource(const ModelSourceOptions& options, ModelRequest* request, std::string* error) {
    const bool vendor = !options.modelData.empty();
    const std::string& path = vendor ? options.modelData : options.model;
    std::vector<PhraseArgument> phrases;
    if (!parsePhraseArguments(options.phrases, &phrases, error)) return kExitUsage;
    std::vector<uint8_t> bytes;
    if (!readModelFile(path, &bytes, error)) return kExitFailure;
    if (!vendor) {
        if (makeModelRequest(bytes, request, error)) return kExitSuccess;
        *error = path + ": " + *error;
        return kExitFailure;
    }
    const SoundModelType type =
        options.kind == kKindKeyPhrase ? SoundModelType::KEYPHRASE : SoundModelType::GENERIC;
    return makeVendorModelRequest(bytes, type, phrases, request, error) ? kExitSuccess : kExitUsage;
}

}  // namespace tool
}  // namespace earshot
