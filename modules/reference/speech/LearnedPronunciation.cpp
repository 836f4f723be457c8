#include "modules/reference/speech/LearnedPronunciation.h"

#include <algorithm>
#include <cstdio>

#include "modules/reference/audio/SampleRate.h"
#include "modules/reference/speech/PhoneDecoder.h"
#include "modules/reference/speech/PhoneSequences.h"
#include "modules/reference/speech/PhraseSpotter.h"
#include "modules/reference/speech/Recogniser.h"

namespace earshot {
namespace reference {

namespace {

// Silence around each recording checked: before (kLeadingSilence), and after, so that the
// search, which reports a little after a phrase ends, has heard past its end.
constexpr size_t kTrailingSilence = static_cast<size_t>(kSampleRate) / 2;

std::string percent(double fraction) {
    char text[16];
    std::snprintf(text, sizeof text, "%.0f%%", fraction * 100.0);
    return text;
}

// The learned words and their phones: "zorbit: Z AO R B IH T; ...".
std::string learnedPhones(const std::vector<WordPronunciation>& words,
                          const std::vector<size_t>& learned) {
    std::string out;
    for (size_t w : learned) {
        out += (out.empty() ? "" : "; ") + words[w].word + ": " + words[w].phones;
    }
    return out;
}

bool decodeAll(const SpeechModelPaths& paths, const std::vector<std::vector<float>>& recordings,
               std::vector<Phones>* decodings, std::string* why) {
    auto decoder = PhoneDecoder::create(paths, why);
    if (!decoder) return false;
    for (const std::vector<float>& recording : recordings) {
        Phones phones;
        if (!decoder->decode(recording, &phones, why)) return false;
        decodings->push_back(std::move(phones));
    }
    return true;
}

struct SearchResult {
    size_t found = 0;         // Recordings the phrase was found in at kLearnedCheckConfidence.
    uint32_t confidence = 0;  // Their best detections' confidences, summed.
};

// How well the keyword search for words finds them in the recordings.
SearchResult searchRecordings(const SpeechModelPaths& paths,
                              const std::vector<std::vector<float>>& recordings,
                              const std::vector<WordPronunciation>& words) {
    SearchResult result;
    for (const std::vector<float>& recording : recordings) {
        // A fresh search for each, so that one recording's detection cannot stand for another's.
        std::string error;
        auto spotter = PhraseSpotter::create(paths, {SpokenPhrase{0, words}}, &error);
        if (!spotter) return SearchResult();
        std::vector<float> heard(kLeadingSilence, 0.0f);
        heard.insert(heard.end(), recording.begin(), recording.end());
        heard.resize(heard.size() + kTrailingSilence, 0.0f);
        std::vector<SpeechHit> hits;
        spotter->push(heard.data(), heard.size(), 0, &hits);
        spotter->flush(&hits);
        uint32_t best = 0;
        for (const SpeechHit& hit : hits) best = std::max(best, hit.confidence);
        if (best < kLearnedCheckConfidence) continue;
        ++result.found;
        result.confidence += best;
    }
    return result;
}

// The phrase's words as each decoding would teach them, and the phones of the words to learn
// alone (empty where the decoding is too short to teach them).
void candidatesOf(const std::vector<Phones>& decodings, const std::vector<WordPronunciation>& words,
                  const std::vector<size_t>& learned,
                  std::vector<std::vector<WordPronunciation>>* candidates,
                  std::vector<Phones>* learnedParts) {
    for (const Phones& decoding : decodings) {
        candidates->push_back(words);
        learnedParts->emplace_back();
        std::string unused;
        if (!assignLearnedPhones(decoding, &candidates->back(), &unused)) continue;
        Phones part;
        for (size_t w : learned) {
            Phones p = splitPhones(candidates->back()[w].phones);
            part.insert(part.end(), p.begin(), p.end());
        }
        // Noise decodes to a phone or two; no word to learn is said in fewer than this.
        if (part.size() < kMinLearnedPhones * learned.size()) continue;
        learnedParts->back() = std::move(part);
    }
}

// Of the agreeing decodings' candidates, the one the keyword search finds in the most
// recordings, and of those the one found with the most confidence. Sets learning->found.
size_t bestFound(const SpeechModelPaths& paths, const std::vector<std::vector<float>>& recordings,
                 const std::vector<std::vector<WordPronunciation>>& candidates,
                 const PhoneConsensus& consensus, PronunciationLearning* learning) {
    size_t chosen = consensus.chosen;
    SearchResult best;
    for (size_t c : consensus.agreeing) {
        const SearchResult result = searchRecordings(paths, recordings, candidates[c]);
        const bool better = result.found > best.found ||
                            (result.found == best.found && result.confidence > best.confidence);
        if (!better) continue;
        chosen = c;
        best = result;
    }
    learning->found = best.found;
    return chosen;
}

// Whether enough of count recordings bear something out: kMinLearningRecordings, and more than
// half.
bool enough(size_t agreeing, size_t count) {
    return agreeing >= kMinLearningRecordings && agreeing * 2 > count;
}

}  // namespace

bool learnPronunciation(const SpeechModelPaths& paths,
                        const std::vector<std::vector<float>>& recordings,
                        std::vector<WordPronunciation>* words, PronunciationLearning* learning,
                        std::string* why) {
    *learning = PronunciationLearning();
    learning->recordings = recordings.size();
    for (size_t w = 0; w < words->size(); ++w) {
        if ((*words)[w].phones.empty()) learning->learned.push_back(w);
    }
    if (learning->learned.empty()) return true;
    if (recordings.size() < kMinLearningRecordings) {
        *why = "its pronunciation is learned from " + std::to_string(kMinLearningRecordings) +
               " recordings or more, and " + std::to_string(recordings.size()) + " was given";
        return false;
    }
    std::vector<Phones> decodings;
    if (!decodeAll(paths, recordings, &decodings, why)) return false;
    // The decodings are compared on the words to learn alone: the known words' phones say
    // nothing of whether the recordings agree on the rest.
    std::vector<std::vector<WordPronunciation>> candidates;
    std::vector<Phones> learnedParts;
    candidatesOf(decodings, *words, learning->learned, &candidates, &learnedParts);
    const PhoneConsensus consensus = phoneConsensus(learnedParts, kMaxPhoneDisagreement);
    learning->agreeing = consensus.agreeing.size();
    if (!enough(learning->agreeing, recordings.size())) {
        *why = "its recordings disagree: " + std::to_string(learning->agreeing) + " of " +
               std::to_string(recordings.size()) + " decode to phones within " +
               percent(kMaxPhoneDisagreement) + " of the most central (" +
               std::to_string(kMinLearningRecordings) + " or more, and more than half, must)";
        return false;
    }
    const size_t chosen = bestFound(paths, recordings, candidates, consensus, learning);
    if (!enough(learning->found, recordings.size())) {
        *why = "the phones learned from its recordings (" +
               learnedPhones(candidates[chosen], learning->learned) + ") are found in " +
               std::to_string(learning->found) + " of its " + std::to_string(recordings.size()) +
               " recordings at confidence " + std::to_string(kLearnedCheckConfidence) + " (" +
               std::to_string(kMinLearningRecordings) + " or more, and more than half, must be)";
        return false;
    }
    *words = std::move(candidates[chosen]);
    return true;
}

}  // namespace reference
}  // namespace earshot
