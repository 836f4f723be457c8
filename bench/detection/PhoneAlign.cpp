// earshot-phone-align: where the speech model hears each phone of recordings whose words are
// known, for training the phone classifier on the speech model's phones
// (bench/detection/train-phones --targets speech-model).
//
//   earshot-phone-align < LIST
//
// LIST has a line "AUDIO<tab>WORDS" a recording; it is read whole before the first is aligned.
// Each line out is a JSON object: "file", and
// either "phones" ([seconds, phone] pairs, each where a phone or "sil" begins) or "error". The
// words' first pronunciations in the speech model's dictionary are aligned to the sound, each
// phone a word of the grammar so the recogniser names where each begins; silence may come
// before the first word and after each.

#include <fsg_model.h>
#include <pocketsphinx.h>

#include <nlohmann/json.hpp>

#include <iostream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "modules/reference/audio/AudioFile.h"
#include "modules/reference/audio/SampleRate.h"
#include "modules/reference/features/Features.h"
#include "modules/reference/speech/PhoneSequences.h"
#include "modules/reference/speech/Pronunciations.h"
#include "modules/reference/speech/Recogniser.h"
#include "modules/reference/speech/SpeechModel.h"

namespace earshot {
namespace reference {
namespace {

constexpr int kExitFailure = 1;
constexpr char kSearch[] = "align";
constexpr char kSilence[] = "sil";
constexpr char kSilenceWord[] = "<sil>";
constexpr float kSilenceProbability = 0.1f;
// Silence only where the grammar puts it (the recogniser would allow it between any two phones),
// and beams far wider than a search's: the grammar is one path, and at the recogniser's own
// beams half of espeak-ng's utterances, which the model hears poorly, fell out of it.
const RecogniserOptions kAlignOptions = {
    {"-fsgusefiller", "no"}, {"-beam", "1e-200"}, {"-pbeam", "1e-200"}, {"-wbeam", "1e-200"}};
// The dictionary's phone words are named with this before the phone.
constexpr char kPhoneWordPrefix[] = "phone_";

struct Aligner {
    ps_decoder_t* decoder = nullptr;
    cmd_ln_t* config = nullptr;
    std::string dictionary;
    // Every word of the input, with its first pronunciation (empty when the dictionary lacks
    // it): the dictionary is read once for them all.
    std::map<std::string, std::string> pronunciations;
    std::set<std::string> phones;  // The phone words added so far.

    ~Aligner() { freeRecogniser(&decoder, &config); }
};

bool addPhoneWords(Aligner* a, const std::vector<std::string>& phones, std::string* error) {
    std::vector<RecogniserWord> words;
    for (const std::string& p : phones) {
        if (!a->phones.insert(p).second) continue;
        words.push_back(RecogniserWord{kPhoneWordPrefix + p, kPhoneWordPrefix + p, p});
    }
    return words.empty() || addRecogniserWords(a->decoder, words, error);
}

// A grammar of the phones in order, silence allowed before the first and where a word ends
// (wordEnds: the states after each word's last phone).
fsg_model_t* grammar(ps_decoder_t* decoder, const std::vector<std::string>& phones,
                     const std::vector<int32>& wordEnds) {
    std::vector<std::string> names;
    for (const std::string& p : phones) names.push_back(kPhoneWordPrefix + p);
    fsg_model_t* fsg = wordSequenceGrammar(decoder, "phones", names);
    if (fsg == nullptr) return nullptr;
    fsg_model_add_silence(fsg, kSilenceWord, 0, kSilenceProbability);
    for (int32 state : wordEnds)
        fsg_model_add_silence(fsg, kSilenceWord, state, kSilenceProbability);
    return fsg;
}

bool align(Aligner* a, const std::string& file, const std::string& text, nlohmann::json* phonesOut,
           std::string* error) {
    std::vector<std::string> words;
    if (!splitWords(text, &words, error)) return false;
    std::vector<std::string> phones;
    std::vector<int32> wordEnds;
    for (const std::string& word : words) {
        auto known = a->pronunciations.find(word);
        if (known == a->pronunciations.end() || known->second.empty()) {
            *error = missingPronunciationError(word, a->dictionary);
            return false;
        }
        for (const std::string& p : splitPhones(known->second)) phones.push_back(p);
        wordEnds.push_back(static_cast<int32>(phones.size()));
    }
    if (!addPhoneWords(a, phones, error)) return false;
    fsg_model_t* fsg = grammar(a->decoder, phones, wordEnds);
    const bool set = fsg != nullptr && ps_set_fsg(a->decoder, kSearch, fsg) == 0;
    if (fsg != nullptr) fsg_model_free(fsg);
    if (!set || ps_set_search(a->decoder, kSearch) != 0) {
        *error = "cannot make the grammar";
        return false;
    }
    std::vector<float> samples;
    if (!readAudioFile(file, &samples, error)) return false;
    std::vector<int16_t> pcm;
    toRecogniserPcm(samples.data(), samples.size(), &pcm);
    if (ps_start_utt(a->decoder) < 0 ||
        ps_process_raw(a->decoder, pcm.data(), pcm.size(), FALSE, TRUE) < 0 ||
        ps_end_utt(a->decoder) < 0) {
        *error = "the recogniser failed";
        return false;
    }
    size_t found = 0;
    *phonesOut = nlohmann::json::array();
    const std::string prefix = kPhoneWordPrefix;
    for (ps_seg_t* seg = ps_seg_iter(a->decoder); seg != nullptr; seg = ps_seg_next(seg)) {
        int sf = 0, ef = 0;
        ps_seg_frames(seg, &sf, &ef);
        const std::string unit = ps_seg_word(seg);
        const bool phone = unit.compare(0, prefix.size(), prefix) == 0;
        if (phone) ++found;
        const double seconds = static_cast<double>(sf) * kHopSamples / kSampleRate;
        phonesOut->push_back({seconds, phone ? unit.substr(prefix.size()) : kSilence});
    }
    // The grammar's search gives its best partial path when it cannot reach the end.
    if (found != phones.size()) {
        *error = "the phones could not all be aligned";
        return false;
    }
    return true;
}

// Looks up every word of lines' texts in one pass over the dictionary.
bool lookUpWords(const std::vector<std::string>& lines, Aligner* a, std::string* error) {
    std::set<std::string> unique;
    for (const std::string& line : lines) {
        const size_t tab = line.find('\t');
        std::vector<std::string> words;
        std::string ignored;  // A line whose words cannot be split says so when it is aligned.
        if (tab != std::string::npos && splitWords(line.substr(tab + 1), &words, &ignored)) {
            unique.insert(words.begin(), words.end());
        }
    }
    std::vector<WordPronunciation> known;
    if (!lookUpKnownPronunciations(a->dictionary, {unique.begin(), unique.end()}, &known, error)) {
        return false;
    }
    for (const WordPronunciation& w : known) a->pronunciations[w.word] = w.phones;
    return true;
}

int run() {
    silenceRecogniserLog();
    Aligner a;
    const SpeechModelPaths paths = speechModelPaths();
    a.dictionary = paths.dictionary;
    std::string error;
    a.decoder = makeRecogniser(paths, kAlignOptions, {}, &a.config, &error);
    std::vector<std::string> lines;
    for (std::string line; std::getline(std::cin, line);) lines.push_back(line);
    if (a.decoder == nullptr || !lookUpWords(lines, &a, &error)) {
        std::cerr << "earshot-phone-align: " << error << "\n";
        return kExitFailure;
    }
    for (const std::string& line : lines) {
        const size_t tab = line.find('\t');
        const std::string file = line.substr(0, tab);
        nlohmann::json out = {{"file", file}};
        nlohmann::json phones;
        if (tab == std::string::npos) {
            out["error"] = "the line has no tab between the audio file and its words";
        } else if (align(&a, file, line.substr(tab + 1), &phones, &error)) {
            out["phones"] = phones;
        } else {
            out["error"] = error;
        }
        std::cout << out.dump() << "\n" << std::flush;
    }
    return 0;
}

}  // namespace
}  // namespace reference
}  // namespace earshot

int main() { return earshot::reference::run(); }
