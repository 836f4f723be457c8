// SpeechFrontEnd: what the speech recogniser hears through, for one stream: the device's speexdsp
// noise suppressor, on 16 kHz mono samples in blocks of kSuppressorBlock. SpeechFrontEndSettings
// also carries the recogniser's own front-end options, which the phrase spotter hands to it.
//
// One front end is used by one thread at a time.
#ifndef EARSHOT_MODULES_REFERENCE_SPEECH_SPEECH_FRONT_END_H
#define EARSHOT_MODULES_REFERENCE_SPEECH_SPEECH_FRONT_END_H

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "modules/reference/features/NoiseSuppressor.h"

namespace earshot {
namespace reference {

// How far the speexdsp suppressor lowers noise for the recogniser, in dB, as for the recordings'
// features. -15 heard a few more phrases in noise on the tuning voices, but moved where a
// detection starts by up to 300 ms in a long stream (bench/DETECTION.md).
constexpr int kSpeechMaxAttenuationDb = -30;

// Ways of saying one phrase the search follows at most, pronunciation variants included.
constexpr size_t kMaxKeyphraseVariants = 8;

// Who gives a detection of the keyword search its confidence. The device's is the search alone:
// with the phrase verifier (PhraseVerifier.h) it hears more phrases, but on voices no level was
// set on it lets ordinary speech through more often (bench/DETECTION.md).
enum class SpeechVerification {
    kOff,  // The search alone.
    // The search and the verifier, each on its own scale, averaged. On the test voices it heard a
    // fifth more phrases than the search, and let their ordinary speech through three times as
    // often (0.56 an hour a phrase).
    kWithSearch,
    // The verifier alone. On the tuning voices it heard a third more phrases with no false
    // accept, but other voices' ordinary speech reached its default 3.2 times an hour a phrase.
    kAlone,
};

struct SpeechFrontEndSettings {
    bool speex = true;
    SuppressorSettings speexSettings{kSpeechMaxAttenuationDb, false, false};
    // Options of the recogniser's own, by name ("-remove_silence", "no"), over its defaults.
    std::vector<std::pair<std::string, std::string>> recogniserOptions;
    // Whether the search also follows the dictionary's other pronunciations of a phrase's
    // words (at most kMaxKeyphraseVariants ways of saying a phrase). Off: on the tuning voices
    // it heard 2 more of 288 phrases and 2 more near misses (bench/DETECTION.md).
    bool pronunciationVariants = false;
    SpeechVerification verification = SpeechVerification::kOff;

    // True when the samples pass through some processing before the recogniser.
    bool processes() const;
};

// Reads settings from a comma-separated list, each item one of: "none" (no processing, the
// recogniser's defaults; detections weighed by the search alone), "speex=DB" (the speexdsp
// suppressor lowering noise by at most DB), "nospeex", "speex-agc", "speex-dereverb",
// "variants", "novariants" (pronunciationVariants), "verify" (SpeechVerification::kWithSearch),
// "noverify" (kOff), "verify-alone" (kAlone), and "-option=value" for the recognisers. Items
// apply in order over the device's settings. False with *error naming the item not understood.
bool parseSpeechFrontEnd(const std::string& text, SpeechFrontEndSettings* settings,
                         std::string* error);

class SpeechFrontEnd {
  public:
    explicit SpeechFrontEnd(const SpeechFrontEndSettings& settings);

    // Processes kSuppressorBlock samples in [-1, 1], in place.
    void process(float* block);

  private:
    std::unique_ptr<NoiseSuppressor> mSpeex;  // Null when the suppressor is not asked for.
};

}  // namespace reference
}  // namespace earshot

#endif  // EARSHOT_MODULES_REFERENCE_SPEECH_SPEECH_FRONT_END_H
