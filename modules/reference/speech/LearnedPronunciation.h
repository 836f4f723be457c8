// LearnedPronunciation: learns how a phrase's words that the pronouncing dictionary lacks are
// said, from recordings of the whole phrase, through the speech model: each recording is decoded
// into phones and the known words' phones are cut off it. What is learned is checked before it
// is given: most decodings must agree with the most central one, and the keyword search for the
// learned phrase must find it in most recordings; of the agreeing decodings, the one found in
// the most recordings, then with the most confidence, is taken. Any thread; it makes its own
// recognisers, which takes some tens of milliseconds a recording.
#ifndef EARSHOT_MODULES_REFERENCE_SPEECH_LEARNED_PRONUNCIATION_H
#define EARSHOT_MODULES_REFERENCE_SPEECH_LEARNED_PRONUNCIATION_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "modules/reference/format/ModelFormat.h"
#include "modules/reference/speech/SpeechModel.h"

namespace earshot {
namespace reference {

// The largest relative phone distance (PhoneSequences.h) of a recording's decoding, of the words
// to learn, from the most central one for it to agree. kMinLearningRecordings recordings, and
// more than half of them, must agree.
constexpr double kMaxPhoneDisagreement = 0.5;
// The confidence the keyword search for the learned phrase must reach in a recording to find
// it there; as many recordings as must agree must be found.
constexpr uint32_t kLearnedCheckConfidence = kDefaultConfidence;
// The fewest phones learned for each word.
constexpr size_t kMinLearnedPhones = 2;
// Recordings needed to tell whether their decodings agree.
constexpr size_t kMinLearningRecordings = 2;

struct PronunciationLearning {
    size_t recordings = 0;
    size_t agreeing = 0;          // Recordings whose decodings agree (kMaxPhoneDisagreement).
    size_t found = 0;             // Recordings the keyword search found the learned phrase in.
    std::vector<size_t> learned;  // Indexes of the words given learned phones.
};

// *words are the phrase's words in order, with the dictionary's phones, or empty phones for
// each word to learn. True when they were learned and passed the check (at once when there is
// none to learn): *words then has phones for every word. False, *words unchanged, with *why saying
// in a line what failed (naming the measure and its limit), when the model cannot be read, the
// recordings are too few, too few of their decodings agree or the search does not find the learned
// phrase in enough of them. *learning says what was measured, as far as it got.
bool learnPronunciation(const SpeechModelPaths& paths,
                        const std::vector<std::vector<float>>& recordings,
                        std::vector<WordPronunciation>* words, PronunciationLearning* learning,
                        std::string* why);

}  // namespace reference
}  // namespace earshot

#endif  // EARSHOT_MODULES_REFERENCE_SPEECH_LEARNED_PRONUNCIATION_H
