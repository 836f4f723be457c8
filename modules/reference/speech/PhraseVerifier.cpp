#include "modules/reference/speech/PhraseVerifier.h"

#include <fsg_model.h>
#include <pocketsphinx.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "modules/reference/features/Features.h"

namespace earshot {
namespace reference {

namespace {

constexpr char kPhoneSearch[] = "phones";
// The phone model's weight against the sound in choosing the phone path. 6.5 (the recogniser's
// own) separated the tuning voices' phrases from ordinary speech less well (bench/DETECTION.md).
constexpr char kPhoneModelWeight[] = "2.0";

// Frames the phone loop hears on either side of the words.
constexpr int kLoopMarginFrames = 10;

std::string searchName(size_t k) { return "k" + std::to_string(k); }

}  // namespace

std::unique_ptr<PhraseVerifier> PhraseVerifier::create(
    const SpeechModelPaths& paths, const RecogniserOptions& options,
    const std::vector<RecogniserWord>& words,
    const std::vector<std::vector<std::string>>& keyphrases, std::string* error) {
    std::error_code ec;
    // The recogniser takes a phone model it cannot read for none at all.
    if (!std::filesystem::is_regular_file(paths.phoneModel, ec)) {
        *error = "cannot load the phone model " + paths.phoneModel;
        return nullptr;
    }
    silenceRecogniserLog();
    std::unique_ptr<PhraseVerifier> v(new PhraseVerifier());
    const RecogniserOptions fixed = {{"-allphone_ci", kContextFreePhones},
                                     {"-lw", kPhoneModelWeight}};
    v->mDecoder = makeRecogniser(paths, fixed, options, &v->mConfig, error);
    if (v->mDecoder == nullptr) return nullptr;
    if (!addRecogniserWords(v->mDecoder, words, error)) return nullptr;
    for (const RecogniserWord& word : words) {
        v->mWords.push_back(Word{word.name, countPhones(word.phones)});
    }
    if (ps_set_allphone_file(v->mDecoder, kPhoneSearch, paths.phoneModel.c_str()) != 0) {
        *error = "cannot load the phone model " + paths.phoneModel;
        return nullptr;
    }
    for (size_t k = 0; k < keyphrases.size(); ++k) {
        // The recogniser allows silence and noise around the words; the search keeps a reference
        // of its own to the grammar.
        fsg_model_t* fsg = wordSequenceGrammar(v->mDecoder, "phrase", keyphrases[k]);
        const bool set = fsg != nullptr && ps_set_fsg(v->mDecoder, searchName(k).c_str(), fsg) == 0;
        if (fsg != nullptr) fsg_model_free(fsg);
        if (!set) {
            *error = "cannot make the grammar of a phrase";
            return nullptr;
        }
    }
    v->mKeyphrases = keyphrases;
    return v;
}

PhraseVerifier::~PhraseVerifier() {
    if (mDecoder != nullptr && mPhonesDecoded) releasePhoneSearch(mDecoder, kPhoneSearch);
    freeRecogniser(&mDecoder, &mConfig);
}

bool PhraseVerifier::decode(const std::string& search, const int16_t* pcm, size_t count,
                            std::vector<Segment>* path) {
    path->clear();
    if (ps_set_search(mDecoder, search.c_str()) != 0 || ps_start_utt(mDecoder) < 0) return false;
    if (search == kPhoneSearch) mPhonesDecoded = true;
    const bool heard = ps_process_raw(mDecoder, pcm, count, FALSE, TRUE) >= 0;
    if (ps_end_utt(mDecoder) < 0 || !heard) return false;
    for (ps_seg_t* seg = ps_seg_iter(mDecoder); seg != nullptr; seg = ps_seg_next(seg)) {
        int sf = 0, ef = 0;
        int32 acoustic = 0, language = 0, backoff = 0;
        ps_seg_frames(seg, &sf, &ef);
        ps_seg_prob(seg, &acoustic, &language, &backoff);
        path->push_back(Segment{ps_seg_word(seg), sf, ef, acoustic});
    }
    return !path->empty();
}

double PhraseVerifier::scoreOver(const std::vector<Segment>& path, int start, int end) {
    double sum = 0.0;
    for (const Segment& p : path) {
        const int from = std::max(start, p.start), to = std::min(end, p.end);
        if (from > to) continue;
        sum += static_cast<double>(p.score) * (to - from + 1) / (p.end - p.start + 1);
    }
    return sum;
}

const PhraseVerifier::Word* PhraseVerifier::findWord(const std::string& unit) const {
    auto named = std::find_if(mWords.begin(), mWords.end(),
                              [&](const Word& word) { return word.name == unit; });
    return named == mWords.end() ? nullptr : &*named;
}

bool PhraseVerifier::check(size_t k, const int16_t* pcm, size_t count, PhraseCheck* out) {
    if (mDecoder == nullptr || k >= mKeyphrases.size()) return false;
    std::vector<Segment> words, phones;
    if (!decode(searchName(k), pcm, count, &words)) return false;
    // The phone loop needs to hear only the words' frames, and a little on either side for its
    // first and last phones: it costs more a frame than the words do.
    int first = -1, last = -1;
    for (const Segment& w : words) {
        if (findWord(w.unit) == nullptr) continue;
        if (first < 0) first = w.start;
        last = w.end;
    }
    if (first < 0) return false;
    const int from = std::max(0, first - kLoopMarginFrames);
    const size_t fromSample = static_cast<size_t>(from) * kHopSamples;
    const size_t toSample =
        std::min(count, static_cast<size_t>(last + 1 + kLoopMarginFrames) * kHopSamples);
    if (toSample <= fromSample ||
        !decode(kPhoneSearch, pcm + fromSample, toSample - fromSample, &phones)) {
        return false;
    }
    for (Segment& p : phones) {
        p.start += from;
        p.end += from;
    }
    double margin = 0.0;
    size_t phoneTotal = 0, found = 0;
    for (const Segment& w : words) {
        const Word* named = findWord(w.unit);
        if (named == nullptr) continue;  // Silence or noise.
        margin += static_cast<double>(w.score) - scoreOver(phones, w.start, w.end);
        phoneTotal += named->phones;
        if (found++ == 0) out->startFrame = static_cast<uint64_t>(w.start);
        out->endFrame = static_cast<uint64_t>(w.end);
    }
    // The grammar's search gives its best partial path when it cannot reach the phrase's end.
    if (found != mKeyphrases[k].size() || phoneTotal == 0) return false;
    out->perPhone = static_cast<float>(margin / static_cast<double>(phoneTotal));
    return true;
}

}  // namespace reference
}  // namespace earshot
