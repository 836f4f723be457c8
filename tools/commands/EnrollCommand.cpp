// earshot enroll: writes a reference model made from example recordings.

#include <filesystem>
#include <iostream>
#include <system_error>

#include "tools/Commands.h"
#include "tools/support/AtomicFile.h"
#include "tools/support/Enroll.h"
#include "tools/support/Plural.h"

namespace earshot {
namespace tool {

namespace {

// The sample that is the very file output names (by identity, so another path to the same
// file counts too), or null when none is.
const std::string* sampleAtOutput(const EnrollOptions& options) {
    for (const std::string& sample : options.samples) {
        std::error_code ec;
        if (std::filesystem::equivalent(options.output, sample, ec)) return &sample;
    }
    return nullptr;
}

}  // namespace

int runEnroll(const EnrollOptions& options) {
    std::vector<PhraseArgument> phrases;
    std::string error;
    if (!parsePhraseArguments(options.phrases, &phrases, &error)) {
        std::cerr << "earshot enroll: " << error << "\n";
        return kExitUsage;
    }
    if (const std::string* sample = sampleAtOutput(options)) {
        std::cerr << "earshot enroll: the output " << options.output << " is the recording "
                  << *sample << "; name another output file\n";
        return kExitUsage;
    }
    reference::ReferenceModel model;
    if (!enrollModel(options.samples, phrases, options.defaultConfidence, &model, &error)) {
        std::cerr << "earshot enroll: " << error << "\n";
        return kExitFailure;
    }
    std::vector<uint8_t> bytes = reference::encodeModel(model);
    if (!replaceFile(options.output, bytes, &error)) {
        std::cerr << "earshot enroll: " << error << "\n";
        return kExitFailure;
    }
    std::cout << "wrote " << options.output << ": "
              << (phrases.empty() ? "generic model" : "key-phrase model") << ", "
              << counted(model.templates.size(), "template") << " from "
              << counted(options.samples.size(), "recording") << ", "
              << counted(bytes.size(), "byte") << "\n";
    return kExitSuccess;
}

}  // namespace tool
}  // namespace earshot
