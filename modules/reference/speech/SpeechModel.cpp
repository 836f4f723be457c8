/*
 * Derives the speech model's paths from one base folder, checks that the acoustic model is on
 * disk, and decides which locales the model serves. The functions share no state.
 */
#include "modules/reference/speech/SpeechModel.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "modules/reference/format/Environment.h"

namespace earshot {
namespace reference {

namespace {

// The files the recogniser reads from the acoustic model's folder.
constexpr const char* kAcousticModelFiles[] = {
    "mdef", "means", "variances", "sendump", "transition_matrices", "feat.params"};

}  // namespace

SpeechModelPaths speechModelPaths() {
    const char* folder = std::getenv(kSpeechModelVariable);
    // A variable set to empty text counts as unset.
    std::string base = folder != nullptr && *folder != '\0' ? folder : kDefaultSpeechModel;
    return {base + "/en-us", base + "/cmudict-en-us.dict", base + "/en-us-phone.lm.bin"};
}

bool acousticModelPresent(const SpeechModelPaths& paths, std::string* error) {
    for (const char* name : kAcousticModelFiles) {
        std::error_code ec;
        const std::string path = paths.acousticModel + "/" + name;
        // The error_code overload makes a failed lookup read as a missing file instead of
        // throwing. The loop stops at the first missing name, so *error names just that one.
        if (!std::filesystem::is_regular_file(path, ec)) {
            *error = "no acoustic model file " + path;
            return false;
        }
    }
    return true;
}

bool speechModelServes(const std::string& locale) {
    std::string tag = locale;
    std::transform(tag.begin(), tag.end(), tag.begin(), [](unsigned char c) {
        // tolower needs a value in unsigned char range. "EN_us" becomes "en-us" and is served;
        // "en-GB" becomes "en-gb" and is not.
        return c == '_' ? '-' : static_cast<char>(std::tolower(c));
    });
    return tag == "en" || tag == "en-us";
}

}  // namespace reference
}  // namespace earshot
