// SpeechModel: where the US English speech model lies (an acoustic model trained on real
// speech and its pronouncing dictionary) and which phrase locales it serves. The folder is
// kSpeechModelVariable's value, else kDefaultSpeechModel (Environment.h). Any thread.
#ifndef EARSHOT_MODULES_REFERENCE_SPEECH_SPEECH_MODEL_H
#define EARSHOT_MODULES_REFERENCE_SPEECH_SPEECH_MODEL_H

#include <string>

namespace earshot {
namespace reference {

struct SpeechModelPaths {
    std::string acousticModel;  // A folder.
    std::string dictionary;     // A file.
    std::string phoneModel;     // A file: how likely each phone follows the ones before it.
};

// Read from the environment at each call.
SpeechModelPaths speechModelPaths();

// Whether the acoustic model's files are there to be read; false with *error naming what is
// missing.
bool acousticModelPresent(const SpeechModelPaths& paths, std::string* error);

// Whether phrases of locale (a language tag, "en-US"; any case, '-' or '_') are heard by the
// speech model: US English, or English with no region named.
bool speechModelServes(const std::string& locale);

}  // namespace reference
}  // namespace earshot

#endif  // EARSHOT_MODULES_REFERENCE_SPEECH_SPEECH_MODEL_H
