// PhraseSpotter: listens for key phrases by their words through the speech model, for one
// stream: it owns one recogniser (a keyword search over all its phrases), which is independent
// of every other spotter's, so spotters of different streams run on different threads at once.
// One spotter is used by one thread at a time.
//
// A phrase is reported only when all its words were heard in order: the search follows the
// phrase's whole phone sequence. Each report is the best-scoring moment of the utterance, taken
// once the recogniser has moved a little past it; afterwards the search starts afresh, so one
// utterance is reported once.
#ifndef EARSHOT_MODULES_REFERENCE_SPEECH_PHRASE_SPOTTER_H
#define EARSHOT_MODULES_REFERENCE_SPEECH_PHRASE_SPOTTER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "modules/reference/format/ModelFormat.h"
#include "modules/reference/speech/SpeechModel.h"

struct ps_decoder_s;
struct cmd_ln_s;

namespace earshot {
namespace reference {

// A phrase as the spotter hears it; index is the caller's, given back with each hit.
struct SpokenPhrase {
    size_t index = 0;
    std::vector<WordPronunciation> words;
};

struct SpeechHit {
    size_t index = 0;
    uint32_t confidence = 0;
    // Stream frames (kHopSamples each) where the phrase began and ended.
    uint64_t startFrame = 0;
    uint64_t endFrame = 0;
    // The search's score over the phrase's phone count, which the confidence is made from.
    float scorePerPhone = 0.0f;
};

class PhraseSpotter {
  public:
    // Null, with *error, when the recogniser cannot be made from paths (missing or unreadable
    // acoustic model) or phrases is empty. Takes some milliseconds.
    static std::unique_ptr<PhraseSpotter> create(const SpeechModelPaths& paths,
                                                 const std::vector<SpokenPhrase>& phrases,
                                                 std::string* error);
    ~PhraseSpotter();
    PhraseSpotter(const PhraseSpotter&) = delete;
    PhraseSpotter& operator=(const PhraseSpotter&) = delete;

    // Takes count 16 kHz samples (-1 to 1), the first at stream sample firstSample; appends
    // the phrases heard to *hits. A gap in firstSample (dropped audio) starts the search afresh.
    void push(const float* samples, size_t count, uint64_t firstSample,
              std::vector<SpeechHit>* hits);

    // At the end of the input: appends the phrases still being weighed.
    void flush(std::vector<SpeechHit>* hits);

  private:
    struct Phrase {
        size_t index;
        std::string keyphrase;  // The words' names in the recogniser, space-separated.
        size_t phones;
    };

    PhraseSpotter() = default;
    bool start(const SpeechModelPaths& paths, const std::vector<SpokenPhrase>& phrases,
               std::string* error);
    // Reports the best detection of each phrase once the recogniser is done with it (or at
    // once, when final), then starts a new utterance.
    void collect(bool final, std::vector<SpeechHit>* hits);
    void restart();

    struct cmd_ln_s* mConfig = nullptr;
    struct ps_decoder_s* mDecoder = nullptr;
    std::vector<Phrase> mPhrases;
    uint64_t mUtteranceStart = 0;  // Stream sample of the utterance's first sample.
    uint64_t mNextSample = 0;
    uint64_t mUtteranceFrames = 0;
    std::vector<int16_t> mPcm;
};

}  // namespace reference
}  // namespace earshot

#endif  // EARSHOT_MODULES_REFERENCE_SPEECH_PHRASE_SPOTTER_H
