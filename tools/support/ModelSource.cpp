/*
 * Chooses between the two model sources, with model data taking precedence over a reference model
 * file, and maps each failure to an exit code.
 */
#include "tools/support/ModelSource.h"

#include <vector>

#include "tools/support/ModelFile.h"

namespace earshot {
namespace tool {

int readModelSource(const ModelSourceOptions& options, ModelRequest* request, std::string* error) {
    std::vector<PhraseArgument> phrases;
    // Parsed ahead of both branches, so a malformed phrase is a usage error before a file is
    // opened.
    if (!parsePhraseArguments(options.phrases, &phrases, error)) return kExitUsage;
    if (options.modelData.empty()) {
        return readModelRequest(options.model, request, error) ? kExitSuccess : kExitFailure;
    }
    std::vector<uint8_t> bytes;
    if (!readModelFile(options.modelData, &bytes, error)) return kExitFailure;
    // Any other kind, an empty one included, counts as generic.
    const SoundModelType type =
        options.kind == kKindKeyPhrase ? SoundModelType::KEYPHRASE : SoundModelType::GENERIC;
    return makeVendorModelRequest(bytes, type, phrases, request, error) ? kExitSuccess : kExitUsage;
}

}  // namespace tool
}  // namespace earshot
