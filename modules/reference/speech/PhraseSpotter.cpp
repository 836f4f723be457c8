#include "modules/reference/speech/PhraseSpotter.h"

#include <pocketsphinx.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "modules/reference/features/Features.h"
#include "modules/reference/speech/Pronunciations.h"
#include "modules/reference/speech/Recogniser.h"
#include "modules/reference/speech/SpeechConfidence.h"

namespace earshot {
namespace reference {

namespace {

constexpr char kSearch[] = "phrases";
// The keyword search reports a detection's score less this constant.
constexpr int32_t kSearchScoreOffset = 1500;
// The recogniser's log base (its default), and the shift of its acoustic scores.
constexpr double kLogBase = 1.0001;
constexpr int kScoreShift = 10;
// Frames the spotter waits, once a detection is reported to it, for a better one of the same
// utterance: the search may still extend it then (hiding it meanwhile), up to some 14 frames
// past its end. 6 rather than 3 heard a few more phrases for 30 ms more (bench/DETECTION.md).
constexpr uint64_t kHoldFrames = 6;
// The search gives a detection this many frames after its end (its default delay).
constexpr uint64_t kSearchDelayFrames = 10;
// The stream is heard in steps of one suppressor block.
constexpr size_t kStepSamples = kSuppressorBlock;
// Detections the search keeps before the recogniser is made afresh.
constexpr size_t kMaxDetections = 400;
// Samples kept for the verifier: more than the longest phrase, with margins.
constexpr size_t kKeptSamples = 4 * static_cast<size_t>(kSampleRate);
// Sound the verifier hears before a detection and after it. The search's span is rough, and the
// recogniser learns the noise and the cepstral mean from the start of what it hears: with half a
// second of what came before, the verifier took the tuning voices' phrases in noise as well as
// they came and ordinary speech seldom (bench/DETECTION.md).
constexpr uint64_t kCheckLead = static_cast<uint64_t>(kSampleRate) / 2;
constexpr uint64_t kCheckTail = static_cast<uint64_t>(kSampleRate) / 10;
// How likely the search takes a phone of the loop that stands for any speech (the search's own
// default). Lower (1e-5, 1e-10) lets more through to be weighed by its score, but on the tuning
// voices gave no more hits at the same rate of false accepts (bench/DETECTION.md).
constexpr char kPhoneLoopProbability[] = "1e-1";

// The keyword search's threshold, a probability, for a score in its shifted log units.
double searchThreshold(int32_t score) {
    return std::exp(static_cast<double>(score) * (1 << kScoreShift) * std::log(kLogBase));
}

}  // namespace

std::unique_ptr<PhraseSpotter> PhraseSpotter::create(const SpeechModelPaths& paths,
                                                     const std::vector<SpokenPhrase>& phrases,
                                                     std::string* error,
                                                     const SpeechFrontEndSettings& front) {
    if (phrases.empty()) {
        *error = "no phrase to listen for";
        return nullptr;
    }
    if (!acousticModelPresent(paths, error)) return nullptr;
    std::unique_ptr<PhraseSpotter> spotter(new PhraseSpotter());
    spotter->mFrontSettings = front;
    if (!spotter->start(paths, phrases, front.pronunciationVariants, error)) return nullptr;
    if (front.verification != SpeechVerification::kOff && !spotter->makeVerifier(error)) {
        return nullptr;
    }
    if (front.processes()) spotter->mFront = std::make_unique<SpeechFrontEnd>(front);
    return spotter;
}

bool PhraseSpotter::restart(std::string* error) {
    mNextSample = 0;
    mHeardEnd = 0;
    mPending.clear();
    mKept.clear();
    if (mFront) mFront = std::make_unique<SpeechFrontEnd>(mFrontSettings);
    return makeDecoder(error);
}

bool PhraseSpotter::start(const SpeechModelPaths& paths, const std::vector<SpokenPhrase>& phrases,
                          bool variants, std::string* error) {
    silenceRecogniserLog();
    mPaths = paths;
    for (size_t p = 0; p < phrases.size(); ++p) {
        Phrase phrase{phrases[p].index, {}};
        if (!addKeyphrases(p, phrases[p], variants, &phrase, error)) return false;
        mPhrases.push_back(std::move(phrase));
    }
    return makeDecoder(error);
}

bool PhraseSpotter::addKeyphrases(size_t p, const SpokenPhrase& spoken, bool variants,
                                  Phrase* phrase, std::string* error) {
    std::vector<std::vector<std::string>> ways;  // Each word's pronunciations, as given first.
    for (const WordPronunciation& w : spoken.words) ways.push_back({w.phones});
    if (variants) {
        std::vector<std::string> words;
        for (const WordPronunciation& w : spoken.words) words.push_back(w.word);
        std::vector<std::vector<std::string>> known;
        if (!lookUpEveryPronunciation(mPaths.dictionary, words, &known, error)) return false;
        for (size_t w = 0; w < ways.size(); ++w) {
            // A pronunciation learned from recordings is kept alone: the dictionary's are what
            // it was chosen over.
            if (std::find(known[w].begin(), known[w].end(), ways[w][0]) == known[w].end()) continue;
            for (const std::string& phones : known[w]) {
                if (phones != ways[w][0]) ways[w].push_back(phones);
            }
        }
    }
    // Every word gets names of its own, since two phrases may say a word apart.
    std::vector<std::vector<std::string>> names(ways.size());
    for (size_t w = 0; w < ways.size(); ++w) {
        for (size_t v = 0; v < ways[w].size(); ++v) {
            std::string name = "p" + std::to_string(p) + "w" + std::to_string(w);
            if (v > 0) name += "v" + std::to_string(v);
            mWords.push_back(RecogniserWord{name, spoken.words[w].word, ways[w][v]});
            names[w].push_back(name);
        }
    }
    // The ways of saying the phrase in order, the last word's pronunciation changing fastest,
    // so the one given comes first and the rest are dropped past the limit.
    std::vector<size_t> choice(ways.size(), 0);
    while (phrase->keyphrases.size() < kMaxKeyphraseVariants) {
        Keyphrase k{"", 0, {}, mKeyphraseCount++};
        for (size_t w = 0; w < ways.size(); ++w) {
            k.names += (w == 0 ? "" : " ") + names[w][choice[w]];
            k.words.push_back(names[w][choice[w]]);
            k.phones += countPhones(ways[w][choice[w]]);
        }
        char threshold[32];
        std::snprintf(threshold, sizeof threshold, "%g",
                      searchThreshold(lowestSpeechScore(k.phones)));
        mKeywords += k.names + " /" + threshold + "/\n";
        phrase->keyphrases.push_back(std::move(k));
        size_t w = ways.size();
        while (w > 0 && ++choice[w - 1] == ways[w - 1].size()) choice[--w] = 0;
        if (w == 0) break;
    }
    return true;
}

bool PhraseSpotter::makeDecoder(std::string* error) {
    freeDecoder();
    mDecoder = makeRecogniser(mPaths, {{"-kws_plp", kPhoneLoopProbability}},
                              mFrontSettings.recogniserOptions, &mConfig, error);
    if (mDecoder == nullptr) return false;
    if (!addRecogniserWords(mDecoder, mWords, error)) return false;
    std::string path;
    if (!writeRecogniserFile("phrases", mKeywords, &path, error)) return false;
    bool searching =
        ps_set_kws(mDecoder, kSearch, path.c_str()) == 0 && ps_set_search(mDecoder, kSearch) == 0;
    unlink(path.c_str());
    if (!searching || ps_start_utt(mDecoder) < 0) {
        *error = "cannot start the keyword search";
        return false;
    }
    mDone = 0;
    mWeighing.clear();
    return true;
}

bool PhraseSpotter::makeVerifier(std::string* error) {
    std::vector<std::vector<std::string>> keyphrases(mKeyphraseCount);
    for (const Phrase& phrase : mPhrases) {
        for (const Keyphrase& k : phrase.keyphrases) keyphrases[k.check] = k.words;
    }
    mVerifier =
        PhraseVerifier::create(mPaths, mFrontSettings.recogniserOptions, mWords, keyphrases, error);
    return mVerifier != nullptr;
}

void PhraseSpotter::freeDecoder() { freeRecogniser(&mDecoder, &mConfig); }

PhraseSpotter::~PhraseSpotter() { freeDecoder(); }

void PhraseSpotter::push(const float* samples, size_t count, uint64_t firstSample,
                         std::vector<SpeechHit>* hits) {
    if (mDecoder == nullptr) return;
    if (firstSample != mNextSample) {
        // Positions are taken from the stream's time, so a gap needs nothing but a fresh
        // start of what is weighed, and of what is kept to weigh it again by.
        collect(true, hits);
        mNextSample = firstSample;
        mKept.clear();
    }
    // The recogniser hears the stream a step at a time and is asked what it found after each
    // step, so the hits do not depend on how the caller cuts the stream: a device reads what
    // its input holds, more at once when it comes fast.
    mPending.insert(mPending.end(), samples, samples + count);
    mNextSample += count;
    size_t at = 0;
    for (; at + kStepSamples <= mPending.size(); at += kStepSamples) {
        if (mFront) mFront->process(&mPending[at]);
        hear(&mPending[at], kStepSamples);
        mHeardEnd = mNextSample - (mPending.size() - at - kStepSamples);
        collect(false, hits);
    }
    mPending.erase(mPending.begin(), mPending.begin() + static_cast<long>(at));
}

void PhraseSpotter::hear(const float* samples, size_t count) {
    toRecogniserPcm(samples, count, &mPcm);
    ps_process_raw(mDecoder, mPcm.data(), count, FALSE, FALSE);
    if (!mVerifier) return;
    if (mKept.size() >= 2 * kKeptSamples) {
        mKept.erase(mKept.begin(), mKept.end() - static_cast<long>(kKeptSamples));
    }
    mKept.insert(mKept.end(), mPcm.begin(), mPcm.end());
}

void PhraseSpotter::verify(const Keyphrase& way, SpeechHit* hit) {
    const uint64_t keptStart = mHeardEnd - std::min<uint64_t>(mHeardEnd, mKept.size());
    uint64_t from = hit->startFrame * kHopSamples;
    from = from > keptStart + kCheckLead ? from - kCheckLead : keptStart;
    const uint64_t to = std::min(mHeardEnd, (hit->endFrame + 1) * kHopSamples + kCheckTail);
    if (to <= from) return;  // Nothing kept to weigh it by: the search's score stands.
    hit->checked = mVerifier->check(way.check, &mKept[from - keptStart], to - from, &hit->check);
    // Words that cannot all be aligned to the sound are not the phrase.
    const uint32_t verified = hit->checked ? verifiedSpeechConfidence(hit->check.perPhone) : 0;
    hit->confidence = mFrontSettings.verification == SpeechVerification::kAlone
                          ? verified
                          : combinedSpeechConfidence(hit->confidence, verified);
}

void PhraseSpotter::flush(std::vector<SpeechHit>* hits) { collect(true, hits); }

void PhraseSpotter::collect(bool final, std::vector<SpeechHit>* hits) {
    if (mDecoder == nullptr) return;
    // The search gives the detections it is done with, newest first, each with its best score.
    std::vector<Detected> found;
    for (ps_seg_t* seg = ps_seg_iter(mDecoder); seg != nullptr; seg = ps_seg_next(seg)) {
        int sf = 0, ef = 0;
        int32 acoustic = 0, language = 0, backoff = 0;
        ps_seg_frames(seg, &sf, &ef);
        std::string word = ps_seg_word(seg);
        // The search keeps the space before a keyword line's threshold.
        while (!word.empty() && word.back() == ' ') word.pop_back();
        found.push_back(
            Detected{word, ps_seg_prob(seg, &acoustic, &language, &backoff) + kSearchScoreOffset,
                     static_cast<uint64_t>(std::max(ef - sf, 0))});
    }
    std::reverse(found.begin(), found.end());
    const uint64_t now = mHeardEnd / kHopSamples;
    // The search hides a detection again while it extends it: it is weighed afresh when it
    // comes back, else it would be let go as done while hidden and never be reported.
    while (!mWeighing.empty() && mDone + mWeighing.size() > found.size()) mWeighing.pop_back();
    while (mDone + mWeighing.size() < found.size()) {
        Weighed w;
        w.seen = now;
        mWeighing.push_back(w);
    }
    if (mWeighing.empty()) return;
    // The verifier weighs each detection as it shows, so that its time is spent while the
    // spotter waits for a better one rather than after.
    if (mVerifier) {
        for (size_t i = 0; i < mWeighing.size(); ++i) weigh(found[mDone + i], &mWeighing[i]);
    }
    if (!final && now < mWeighing.back().seen + kHoldFrames) return;
    reportBest(found, hits);
}

bool PhraseSpotter::findWay(const std::string& names, const Phrase** phrase,
                            const Keyphrase** way) const {
    for (const Phrase& p : mPhrases) {
        for (const Keyphrase& k : p.keyphrases) {
            if (k.names != names) continue;
            *phrase = &p;
            *way = &k;
            return true;
        }
    }
    return false;
}

void PhraseSpotter::weigh(const Detected& d, Weighed* w) {
    if (w->made && w->score == d.score && w->frames == d.frames) return;
    const Phrase* phrase = nullptr;
    const Keyphrase* way = nullptr;
    if (!findWay(d.keyphrase, &phrase, &way)) return;
    const size_t phones = std::max<size_t>(way->phones, 1);
    SpeechHit& hit = w->hit;
    hit = SpeechHit();
    hit.index = phrase->index;
    hit.confidence = speechConfidence(d.score, phones);
    hit.scorePerPhone = static_cast<float>(d.score) / static_cast<float>(phones);
    hit.endFrame = w->seen > kSearchDelayFrames ? w->seen - kSearchDelayFrames : 0;
    hit.startFrame = hit.endFrame > d.frames ? hit.endFrame - d.frames : 0;
    if (mVerifier) verify(*way, &hit);
    w->made = true;
    w->score = d.score;
    w->frames = d.frames;
}

void PhraseSpotter::reportBest(const std::vector<Detected>& found, std::vector<SpeechHit>* hits) {
    for (const Phrase& phrase : mPhrases) {
        size_t best = mWeighing.size();
        double bestPerPhone = 0.0;
        for (size_t i = 0; i < mWeighing.size(); ++i) {
            const Detected& d = found[mDone + i];
            const Phrase* of = nullptr;
            const Keyphrase* way = nullptr;
            if (!findWay(d.keyphrase, &of, &way) || of != &phrase) continue;
            // Ways of saying a phrase in more phones score lower, so they are weighed a phone.
            const double perPhone = static_cast<double>(d.score) /
                                    static_cast<double>(std::max<size_t>(way->phones, 1));
            if (best != mWeighing.size() && perPhone <= bestPerPhone) continue;
            best = i;
            bestPerPhone = perPhone;
        }
        if (best == mWeighing.size()) continue;
        weigh(found[mDone + best], &mWeighing[best]);
        hits->push_back(mWeighing[best].hit);
    }
    mDone += mWeighing.size();
    mWeighing.clear();
    std::string error;
    if (mDone >= kMaxDetections) makeDecoder(&error);
}

}  // namespace reference
}  // namespace earshot
