// earshot enroll: writes a reference model made from example recordings.

#include <fstream>
#include <iostream>

#include "Commands.h"
#include "Enroll.h"

namespace earshot {
namespace tool {

// Parses all the phrases before any recording is read, so a malformed argument ends early with the
// usage code; enrollment and write errors give the failure code.
int runEnroll(const EnrollOptions& options) {
    std::vector<EnrolledPhrase> phrases;
    for (const std::string& argument : options.phrases) {
        EnrolledPhrase phrase;
        std::string error;
        if (!parsePhraseArgument(argument, &phrase, &error)) {
            std::cerr << "earshot enroll: " << error << "\n";
            return kExitUsage;
        }
        phrases.push_back(std::move(phrase));
    }
    reference::ReferenceModel model;
    std::string error;
    if (!enrollModel(options.samples, phrases, options.defaultConfidence, &model, &error)) {
        std::cerr << "earshot enroll: " << error << "\n";
        return kExitFailure;
    }
    std::vector<uint8_t> bytes = reference::encodeModel(model);
    // trunc empties an existing file, so the output is opened only after enrollment and encoding
    // are done; a failed enrollment leaves the old file as it was.
    std::ofstream out(options.output, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so the check below also catches errors that surface only then,
    // such as a full disk. A failed open ends up there too, because writing to a failed stream
    // does nothing.
    out.close();
    if (!out) {
        std::cerr << "earshot enroll: cannot write " << options.output << "\n";
        return kExitFailure;
    }
    std::cout << "wrote " << options.output << ": "
              << (phrases.empty() ? "generic model" : "key-phrase model") << ", "
              << model.templates.size()
              << (model.templates.size() == 1 ? " template" : " templates") << " from "
              << options.samples.size() << " recordings, " << bytes.size() << " bytes\n";
    return kExitSuccess;
}

}  // namespace tool
}  // namespace earshot
