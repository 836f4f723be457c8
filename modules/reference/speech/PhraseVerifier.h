// PhraseVerifier: weighs again, over the sound it was heard in, a phrase the keyword search put
// forward: the phrase's words aligned to the sound (silence allowed around them) against the best
// sequence of phones the phone model allows over the same frames. The search holds the phrase
// to a loop of any phones as it goes; this holds it, once it is heard whole, to phones as speech
// strings them, over just the frames its words take. On the tuning voices it told phrases from
// ordinary speech better than the search's score did; on others its level let far more ordinary
// speech through, and averaged with the search's score it still let more through than the
// search alone (bench/DETECTION.md), so the device uses it only when asked.
//
// One verifier is used by one thread at a time; verifiers are independent of each other.
#ifndef EARSHOT_MODULES_REFERENCE_SPEECH_PHRASE_VERIFIER_H
#define EARSHOT_MODULES_REFERENCE_SPEECH_PHRASE_VERIFIER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "modules/reference/speech/Recogniser.h"
#include "modules/reference/speech/SpeechModel.h"

namespace earshot {
namespace reference {

// What the verifier heard of a phrase.
struct PhraseCheck {
    // How much better the words explained their frames than the phone loop did, in the
    // recogniser's log units, over the phrase's phones: 0 or below for most speech.
    float perPhone = 0.0f;
    uint64_t startFrame = 0;  // Where the words lay, in frames of the samples given (inclusive).
    uint64_t endFrame = 0;
};

class PhraseVerifier {
  public:
    // words are the recogniser's dictionary; each keyphrase a sequence of word names from it.
    // Null, with *error, when a recogniser or a phrase's grammar cannot be made. Takes some tens
    // of milliseconds.
    static std::unique_ptr<PhraseVerifier> create(
        const SpeechModelPaths& paths, const RecogniserOptions& options,
        const std::vector<RecogniserWord>& words,
        const std::vector<std::vector<std::string>>& keyphrases, std::string* error);
    ~PhraseVerifier();
    PhraseVerifier(const PhraseVerifier&) = delete;
    PhraseVerifier& operator=(const PhraseVerifier&) = delete;

    // Weighs keyphrase k over count samples of 16-bit PCM as the spotter heard them (some
    // tens of milliseconds for a second of sound). False when the words could not all be
    // aligned to them.
    bool check(size_t k, const int16_t* pcm, size_t count, PhraseCheck* out);

  private:
    // One segment of a search's best path, its acoustic score alone.
    struct Segment {
        std::string unit;
        int start;
        int end;  // Inclusive.
        int32_t score;
    };
    struct Word {
        std::string name;
        size_t phones;
    };

    PhraseVerifier() = default;
    // Runs search over the samples as one utterance; false when it gave no path.
    bool decode(const std::string& search, const int16_t* pcm, size_t count,
                std::vector<Segment>* path);
    // The phrase word a path's unit names; null for silence and noise.
    const Word* findWord(const std::string& unit) const;
    // path's score over frames [start, end], a segment cut in part counted in part.
    static double scoreOver(const std::vector<Segment>& path, int start, int end);

    struct cmd_ln_s* mConfig = nullptr;
    struct ps_decoder_s* mDecoder = nullptr;
    std::vector<std::vector<std::string>> mKeyphrases;
    std::vector<Word> mWords;
    bool mPhonesDecoded = false;  // Whether the phone search holds an utterance's phones.
};

}  // namespace reference
}  // namespace earshot

#endif  // EARSHOT_MODULES_REFERENCE_SPEECH_PHRASE_VERIFIER_H
