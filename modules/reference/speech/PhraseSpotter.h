// PhraseSpotter: listens for key phrases by their words through the speech model, for one
// stream: it owns one recogniser (a keyword search over all its phrases), which is independent
// of every other spotter's, so spotters of different streams run on different threads at once.
// One spotter is used by one thread at a time.
//
// A phrase is reported only when all its words were heard in order: the search follows the
// phrase's whole phone sequence. Each report is the best-scoring moment of the utterance, taken
// once the recogniser has moved a little past it; what overlaps a report is not reported again.
// When the settings ask for it, a phrase verifier (PhraseVerifier.h) weighs each detection again
// over the last seconds of sound the spotter keeps, as soon as the search shows it, and gives the
// report its confidence, alone or with the search's (SpeechVerification).
// The recogniser hears the stream as one utterance (restarting its search mid-stream leaves it
// deaf), across gaps of dropped audio too; where a detection lies is taken from when the search
// gave it (the frames it names drift in a long utterance), and its length from the search. A
// detection the search hides again to extend it is weighed afresh when it comes back. The
// search keeps every detection, so the recogniser is made afresh after kMaxDetections of them.
#ifndef EARSHOT_MODULES_REFERENCE_SPEECH_PHRASE_SPOTTER_H
#define EARSHOT_MODULES_REFERENCE_SPEECH_PHRASE_SPOTTER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "modules/reference/format/ModelFormat.h"
#include "modules/reference/speech/PhraseVerifier.h"
#include "modules/reference/speech/SpeechFrontEnd.h"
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
    // The search's score over the phrase's phone count: the confidence's, when the verifier did
    // not weigh it.
    float scorePerPhone = 0.0f;
    // What the verifier made of it, when it weighed it (PhraseVerifier.h).
    bool checked = false;
    PhraseCheck check;
};

class PhraseSpotter {
  public:
    // Null, with *error, when the recogniser or the verifier cannot be made from paths (missing
    // or unreadable acoustic model, or phone model for the verifier) or phrases is empty. Takes
    // some milliseconds, about twice as long with the verifier.
    // The recogniser hears the samples through the front end front names (SpeechFrontEnd.h);
    // the default is the device's, and a recogniser option it does not know is an error.
    static std::unique_ptr<PhraseSpotter> create(
        const SpeechModelPaths& paths, const std::vector<SpokenPhrase>& phrases, std::string* error,
        const SpeechFrontEndSettings& front = SpeechFrontEndSettings());
    ~PhraseSpotter();
    PhraseSpotter(const PhraseSpotter&) = delete;
    PhraseSpotter& operator=(const PhraseSpotter&) = delete;

    // Takes count 16 kHz samples (-1 to 1), the first at stream sample firstSample; appends
    // the phrases heard to *hits. After a gap in firstSample (dropped audio) the samples are
    // heard as if they followed on, and positions are counted in stream time again.
    void push(const float* samples, size_t count, uint64_t firstSample,
              std::vector<SpeechHit>* hits);

    // At the end of the input: appends the phrases still being weighed.
    void flush(std::vector<SpeechHit>* hits);

    // The stream sample after the last one pushed (0 before any).
    uint64_t nextSample() const { return mNextSample; }

    // Forgets everything heard, as if just made: a new recogniser (some milliseconds). False,
    // with *error, when it cannot be made; the spotter then hears nothing.
    bool restart(std::string* error);

  private:
    // One way of saying a phrase: its words' names in the recogniser, space-separated.
    struct Keyphrase {
        std::string names;
        size_t phones;
        std::vector<std::string> words;  // The names one by one.
        size_t check;                    // Its number in the verifier.
    };

    struct Phrase {
        size_t index;
        std::vector<Keyphrase> keyphrases;  // The first as the phrase was given.
    };

    // A detection as the search keeps it.
    struct Detected {
        std::string keyphrase;
        int32_t score;    // The search's, less the phone loop's.
        uint64_t frames;  // How long it is.
    };

    // A detection being weighed: when it was first seen, and what it is reported as once made
    // (for the detection's score and length then: the search may change them).
    struct Weighed {
        uint64_t seen = 0;
        bool made = false;
        int32_t score = 0;
        uint64_t frames = 0;
        SpeechHit hit;
    };

    PhraseSpotter() = default;
    bool start(const SpeechModelPaths& paths, const std::vector<SpokenPhrase>& phrases,
               bool variants, std::string* error);
    // Adds phrase p's ways of saying to mWords, mKeywords and *phrase: as given and, with
    // variants, with the dictionary's other pronunciations of its words.
    bool addKeyphrases(size_t p, const SpokenPhrase& spoken, bool variants, Phrase* phrase,
                       std::string* error);
    // Makes the recogniser (afresh, with a search of no detections); false with *error when
    // it cannot be made, and then the spotter hears nothing.
    bool makeDecoder(std::string* error);
    // Makes the verifier of every way of saying a phrase; false with *error.
    bool makeVerifier(std::string* error);
    void freeDecoder();
    // Reports the best detection of each phrase once the recogniser is done with it (or at
    // once, when final).
    void collect(bool final, std::vector<SpeechHit>* hits);
    // Reports the best of the detections being weighed for each phrase; found holds every
    // detection of the search, oldest first.
    void reportBest(const std::vector<Detected>& found, std::vector<SpeechHit>* hits);
    // Makes w's hit from d (the verifier weighing it, when there is one), unless made already.
    void weigh(const Detected& d, Weighed* w);
    // The phrase and the way of saying it whose names the search gave; false for none.
    bool findWay(const std::string& names, const Phrase** phrase, const Keyphrase** way) const;
    // Gives the recogniser count samples (already through the front end).
    void hear(const float* samples, size_t count);
    // Has the verifier weigh hit, heard as keyphrase way, over the samples kept.
    void verify(const Keyphrase& way, SpeechHit* hit);

    struct cmd_ln_s* mConfig = nullptr;
    struct ps_decoder_s* mDecoder = nullptr;
    std::vector<Phrase> mPhrases;
    SpeechModelPaths mPaths;
    std::vector<RecogniserWord> mWords;
    std::string mKeywords;  // The search's keyword list.
    size_t mKeyphraseCount = 0;
    uint64_t mNextSample = 0;  // The stream sample expected next.
    uint64_t mHeardEnd = 0;    // The stream sample after the last the recogniser heard.
    // The search's detections, oldest first, are: mDone reported (or weighed and let go), then
    // mWeighing.size() being weighed.
    size_t mDone = 0;
    std::vector<Weighed> mWeighing;
    std::vector<int16_t> mPcm;
    std::unique_ptr<PhraseVerifier> mVerifier;  // Null unless the settings ask for it.
    std::vector<int16_t> mKept;  // The samples last heard, up to mHeardEnd, for the verifier.
    SpeechFrontEndSettings mFrontSettings;
    std::unique_ptr<SpeechFrontEnd> mFront;  // Null when the samples are heard as they are.
    std::vector<float> mPending;             // Samples short of a step.
};

}  // namespace reference
}  // namespace earshot

#endif  // EARSHOT_MODULES_REFERENCE_SPEECH_PHRASE_SPOTTER_H
