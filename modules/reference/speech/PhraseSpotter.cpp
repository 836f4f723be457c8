#include "modules/reference/speech/PhraseSpotter.h"

#include <err.h>
#include <pocketsphinx.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>

#include "modules/reference/features/Features.h"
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
// utterance.
constexpr uint64_t kHoldFrames = 10;

// The recogniser logs to stderr unless told not to; the device has its own log.
void silenceRecogniserLog() {
    static std::once_flag once;
    std::call_once(once, [] { err_set_logfp(nullptr); });
}

// The keyword search's threshold, a probability, for a score in its shifted log units.
double searchThreshold(int32_t score) {
    return std::exp(static_cast<double>(score) * (1 << kScoreShift) * std::log(kLogBase));
}

size_t phoneCount(const std::vector<WordPronunciation>& words) {
    size_t phones = 0;
    for (const WordPronunciation& w : words) {
        phones += static_cast<size_t>(std::count(w.phones.begin(), w.phones.end(), ' ')) + 1;
    }
    return phones;
}

// Writes the keyword list the search reads: one phrase a line, with its threshold.
bool writeKeywordFile(const std::string& contents, std::string* path, std::string* error) {
    std::error_code ec;
    std::string pattern =
        (std::filesystem::temp_directory_path(ec) / "earshot-phrases-XXXXXX").string();
    if (ec) pattern = "/tmp/earshot-phrases-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) {
        *error = "cannot make a keyword list in " + pattern;
        return false;
    }
    bool written =
        write(fd, contents.data(), contents.size()) == static_cast<ssize_t>(contents.size());
    close(fd);
    *path = name.data();
    if (!written) {
        unlink(path->c_str());
        *error = "cannot write the keyword list " + *path;
        return false;
    }
    return true;
}

}  // namespace

std::unique_ptr<PhraseSpotter> PhraseSpotter::create(const SpeechModelPaths& paths,
                                                     const std::vector<SpokenPhrase>& phrases,
                                                     std::string* error) {
    if (phrases.empty()) {
        *error = "no phrase to listen for";
        return nullptr;
    }
    if (!acousticModelPresent(paths, error)) return nullptr;
    std::unique_ptr<PhraseSpotter> spotter(new PhraseSpotter());
    if (!spotter->start(paths, phrases, error)) return nullptr;
    return spotter;
}

bool PhraseSpotter::start(const SpeechModelPaths& paths, const std::vector<SpokenPhrase>& phrases,
                          std::string* error) {
    silenceRecogniserLog();
    mConfig = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", paths.acousticModel.c_str(), nullptr);
    if (mConfig != nullptr) mDecoder = ps_init(mConfig);
    if (mDecoder == nullptr) {
        *error = "cannot load the acoustic model " + paths.acousticModel;
        return false;
    }
    // Every phrase's words get names of their own, since two phrases may say a word apart.
    std::string keywords;
    for (size_t p = 0; p < phrases.size(); ++p) {
        Phrase phrase{phrases[p].index, "", phoneCount(phrases[p].words)};
        for (size_t w = 0; w < phrases[p].words.size(); ++w) {
            std::string name = "p" + std::to_string(p) + "w" + std::to_string(w);
            if (ps_add_word(mDecoder, name.c_str(), phrases[p].words[w].phones.c_str(), FALSE) <
                0) {
                *error = "the acoustic model has no phones \"" + phrases[p].words[w].phones +
                         "\" for \"" + phrases[p].words[w].word + "\"";
                return false;
            }
            phrase.keyphrase += (w == 0 ? "" : " ") + name;
        }
        char threshold[32];
        std::snprintf(threshold, sizeof threshold, "%g",
                      searchThreshold(lowestSpeechScore(phrase.phones)));
        keywords += phrase.keyphrase + " /" + threshold + "/\n";
        mPhrases.push_back(std::move(phrase));
    }
    std::string path;
    if (!writeKeywordFile(keywords, &path, error)) return false;
    bool searching =
        ps_set_kws(mDecoder, kSearch, path.c_str()) == 0 && ps_set_search(mDecoder, kSearch) == 0;
    unlink(path.c_str());
    if (!searching || ps_start_utt(mDecoder) < 0) {
        *error = "cannot start the keyword search";
        return false;
    }
    return true;
}

PhraseSpotter::~PhraseSpotter() {
    if (mDecoder != nullptr) ps_free(mDecoder);
    if (mConfig != nullptr) cmd_ln_free_r(mConfig);
}

void PhraseSpotter::restart() {
    ps_end_utt(mDecoder);
    ps_start_utt(mDecoder);
    mUtteranceStart = mNextSample;
    mUtteranceFrames = 0;
}

void PhraseSpotter::push(const float* samples, size_t count, uint64_t firstSample,
                         std::vector<SpeechHit>* hits) {
    if (firstSample != mNextSample) {
        collect(true, hits);
        mNextSample = firstSample;
        restart();
    }
    mPcm.resize(count);
    for (size_t i = 0; i < count; ++i) {
        float s = std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f;
        mPcm[i] = static_cast<int16_t>(std::lround(s));
    }
    ps_process_raw(mDecoder, mPcm.data(), count, FALSE, FALSE);
    mNextSample += count;
    mUtteranceFrames = (mNextSample - mUtteranceStart) / kHopSamples;
    collect(false, hits);
}

void PhraseSpotter::flush(std::vector<SpeechHit>* hits) { collect(true, hits); }

void PhraseSpotter::collect(bool final, std::vector<SpeechHit>* hits) {
    // The search gives only detections it is done with; the latest comes first.
    std::map<std::string, SpeechHit> best;
    std::map<std::string, int32_t> bestScore;
    uint64_t latestEnd = 0;
    for (ps_seg_t* seg = ps_seg_iter(mDecoder); seg != nullptr; seg = ps_seg_next(seg)) {
        int sf = 0, ef = 0;
        int32 acoustic = 0, language = 0, backoff = 0;
        ps_seg_frames(seg, &sf, &ef);
        int32_t score = ps_seg_prob(seg, &acoustic, &language, &backoff) + kSearchScoreOffset;
        // The search keeps the space before a keyword line's threshold.
        std::string word = ps_seg_word(seg);
        while (!word.empty() && word.back() == ' ') word.pop_back();
        latestEnd = std::max<uint64_t>(latestEnd, static_cast<uint64_t>(std::max(ef, 0)));
        auto it = bestScore.find(word);
        if (it != bestScore.end() && it->second >= score) continue;
        bestScore[word] = score;
        const uint64_t origin = mUtteranceStart / kHopSamples;
        best[word] = SpeechHit{0, 0, origin + static_cast<uint64_t>(std::max(sf, 0)),
                               origin + static_cast<uint64_t>(std::max(ef, 0))};
    }
    if (best.empty()) return;
    if (!final && mUtteranceFrames < latestEnd + kHoldFrames) return;
    for (const Phrase& phrase : mPhrases) {
        auto it = best.find(phrase.keyphrase);
        if (it == best.end()) continue;
        SpeechHit hit = it->second;
        hit.index = phrase.index;
        hit.confidence = speechConfidence(bestScore[phrase.keyphrase], phrase.phones);
        hit.scorePerPhone = static_cast<float>(bestScore[phrase.keyphrase]) /
                            static_cast<float>(std::max<size_t>(phrase.phones, 1));
        hits->push_back(hit);
    }
    restart();
}

}  // namespace reference
}  // namespace earshot
