/*
 * Turns a decoded phrase into pronunciations for words that have none, and measures how alike
 * several decodings are. assignLearnedPhones groups the words into segments, has a dynamic
 * programme place the cuts between them, then splits each learned stretch in proportion to
 * spelling. The same edit distance scores known words during the cutting and whole decodings in
 * phoneConsensus. Nothing is kept between calls; results go back by value or through the caller's
 * word list and error string.
 */
#include "modules/reference/speech/PhoneSequences.h"

#include <algorithm>
#include <limits>
#include <sstream>

namespace earshot {
namespace reference {

namespace {

Phones slice(const Phones& phones, size_t begin, size_t end) {
    return Phones(phones.begin() + static_cast<long>(begin),
                  phones.begin() + static_cast<long>(end));
}

// A stretch of the phrase: one known word, or a run of words to learn.
struct Segment {
    size_t firstWord;
    size_t words;
    bool learned;
};

// Neighbouring words without phones merge into one segment, as no known word lies between them to
// show where one ends. So two learned segments are never adjacent.
std::vector<Segment> segmentsOf(const std::vector<WordPronunciation>& words) {
    std::vector<Segment> segments;
    for (size_t w = 0; w < words.size(); ++w) {
        const bool learned = words[w].phones.empty();
        if (learned && !segments.empty() && segments.back().learned) {
            ++segments.back().words;
        } else {
            segments.push_back({w, 1, learned});
        }
    }
    return segments;
}

// Where each segment ends in decoded (its first phone past it), matching every known word's
// phones as closely as can be, each run to learn taking at least a phone a word; empty when
// decoded is too short for the runs.
std::vector<size_t> alignSegments(const Phones& decoded,
                                  const std::vector<WordPronunciation>& words,
                                  const std::vector<Segment>& segments) {
    constexpr size_t kNone = std::numeric_limits<size_t>::max();
    // An edit costs more than any difference in length can.
    const size_t editCost = decoded.size() + 1;
    const size_t n = decoded.size();
    // cost[s][i]: the fewest edits (then the least difference in length) for the first s segments
    // to cover decoded[0, i).
    std::vector<std::vector<size_t>> cost(segments.size() + 1, std::vector<size_t>(n + 1, kNone));
    std::vector<std::vector<size_t>> from(segments.size() + 1, std::vector<size_t>(n + 1, 0));
    cost[0][0] = 0;
    for (size_t s = 0; s < segments.size(); ++s) {
        const Segment& segment = segments[s];
        const Phones known =
            segment.learned ? Phones() : splitPhones(words[segment.firstWord].phones);
        for (size_t j = 0; j <= n; ++j) {
            // No split reaches this position. Skipping it also keeps kNone, the largest size_t,
            // from wrapping round when a cost is added.
            if (cost[s][j] == kNone) continue;
            // A known word may cover no phones at all, at the price of deleting each of its own:
            // three phones over nothing cost 3 * editCost + 3.
            const size_t shortest = segment.learned ? j + segment.words : j;
            for (size_t i = shortest; i <= n; ++i) {
                // Of cuts as near, the one whose length is nearest the word's is taken.
                const size_t length = i - j;
                // A learned run costs nothing whatever its length, so the known words alone decide
                // the cuts. With K AH M T UW decoded and K AH M known before one learned word,
                // editCost is 6: cutting at 3 costs 0, at 4 costs 6 + 1, so the learned word gets
                // T UW.
                const size_t edits = segment.learned
                                         ? 0
                                         : phoneDistance(slice(decoded, j, i), known) * editCost +
                                               (length > known.size() ? length - known.size()
                                                                      : known.size() - length);
                // On equal cost the earlier start j stays.
                if (cost[s][j] + edits >= cost[s + 1][i]) continue;
                cost[s + 1][i] = cost[s][j] + edits;
                from[s + 1][i] = j;
            }
        }
    }
    if (cost[segments.size()][n] == kNone) return {};
    std::vector<size_t> ends(segments.size());
    size_t at = n;
    // Walks back from the full length: from[s][at] is where segment s - 1 began, which is also
    // where the one before it ended.
    for (size_t s = segments.size(); s > 0; --s) {
        ends[s - 1] = at;
        at = from[s][at];
    }
    return ends;
}

// Shares decoded[begin, end) among the run's words by their letters, at least a phone each.
bool shareRun(const Phones& decoded, size_t begin, size_t end, const Segment& run,
              std::vector<WordPronunciation>* words, std::string* error) {
    size_t letters = 0;
    for (size_t w = 0; w < run.words; ++w)
        letters += std::max<size_t>((*words)[run.firstWord + w].word.size(), 1);
    size_t at = begin;
    size_t lettersBefore = 0;
    for (size_t w = 0; w < run.words; ++w) {
        WordPronunciation& word = (*words)[run.firstWord + w];
        // Counts an empty spelling as one letter, as the total above does, so that the last word's
        // share reaches end exactly.
        lettersBefore += std::max<size_t>(word.word.size(), 1);
        const size_t wordsAfter = run.words - 1 - w;
        size_t upTo = begin + (end - begin) * lettersBefore / letters;
        // Rounding down can leave a word nothing: spellings of 1 and 9 letters over 2 phones give
        // the first 2 * 1 / 10 = 0, raised here to 1. The bounds cannot cross, because the
        // alignment gave the run at least one phone per word.
        upTo = std::clamp(upTo, at + 1, end - wordsAfter);
        word.phones = joinPhones(slice(decoded, at, upTo));
        at = upTo;
        if (!validPhones(word.phones)) {
            *error = "the phones learned for \"" + word.word + "\" are more than " +
                     std::to_string(kPhonesBytes - 1) + " characters";
            return false;
        }
    }
    return true;
}

}  // namespace

// Edit distance in a single row: before row[j] is overwritten it holds the value for one phone
// less of a, and diagonal keeps the one to its left from that same earlier pass.
size_t phoneDistance(const Phones& a, const Phones& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t above = row[j];
            row[j] =
                std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

double relativePhoneDistance(const Phones& a, const Phones& b) {
    size_t longer = std::max(a.size(), b.size());
    // Two empty sequences count as equal, which also avoids dividing zero by zero.
    if (longer == 0) return 0.0;
    return static_cast<double>(phoneDistance(a, b)) / static_cast<double>(longer);
}

PhoneConsensus phoneConsensus(const std::vector<Phones>& decodings, double limit) {
    PhoneConsensus consensus;
    for (size_t i = 0; i < decodings.size(); ++i) {
        double sum = 0.0;
        for (size_t j = 0; j < decodings.size(); ++j) {
            // The decoding's distance to itself is 0, so it needs no exclusion.
            sum += relativePhoneDistance(decodings[i], decodings[j]);
        }
        consensus.sums.push_back(sum);
        if (sum < consensus.sums[consensus.chosen]) consensus.chosen = i;
    }
    const Phones& chosen = decodings[consensus.chosen];
    for (size_t i = 0; i < decodings.size(); ++i) {
        // Without this, two empty decodings would agree, their distance being 0.
        if (decodings[i].empty() || chosen.empty()) continue;
        if (relativePhoneDistance(decodings[i], chosen) <= limit) consensus.agreeing.push_back(i);
    }
    return consensus;
}

bool assignLearnedPhones(const Phones& decoded, std::vector<WordPronunciation>* words,
                         std::string* error) {
    // Must come before any phones are shared out, since empty phones are what mark a word as
    // learned.
    const std::vector<Segment> segments = segmentsOf(*words);
    const std::vector<size_t> ends = alignSegments(decoded, *words, segments);
    if (ends.empty()) {
        *error = "the recordings hold too few phones besides the words the dictionary has";
        return false;
    }
    size_t begin = 0;
    for (size_t s = 0; s < segments.size(); ++s) {
        if (segments[s].learned && !shareRun(decoded, begin, ends[s], segments[s], words, error)) {
            return false;
        }
        // Advances past known words too; the phones they cover are dropped.
        begin = ends[s];
    }
    return true;
}

Phones splitPhones(const std::string& phones) {
    Phones out;
    std::istringstream in(phones);
    std::string phone;
    while (in >> phone) out.push_back(phone);
    return out;
}

std::string joinPhones(const Phones& phones) {
    std::string out;
    for (const std::string& p : phones) out += (out.empty() ? "" : " ") + p;
    return out;
}

}  // namespace reference
}  // namespace earshot
