// PhoneSequences: comparing the phone sequences decoded from several recordings of one phrase,
// and cutting the words the dictionary knows out of a decoded phrase, for learning the
// pronunciation of the words it lacks. Plain functions of their arguments; any thread.
#ifndef EARSHOT_MODULES_REFERENCE_SPEECH_PHONE_SEQUENCES_H
#define EARSHOT_MODULES_REFERENCE_SPEECH_PHONE_SEQUENCES_H

#include <cstddef>
#include <string>
#include <vector>

#include "modules/reference/format/ModelFormat.h"

namespace earshot {
namespace reference {

using Phones = std::vector<std::string>;

// The fewest phones inserted, deleted or replaced to turn a into b.
size_t phoneDistance(const Phones& a, const Phones& b);

// phoneDistance over the longer sequence's length: 0 for equal sequences, 1 for nothing alike.
double relativePhoneDistance(const Phones& a, const Phones& b);

struct PhoneConsensus {
    size_t chosen = 0;  // Index of the decoding nearest all the others.
    // The decodings within the limit of the chosen one (it among them), in order.
    std::vector<size_t> agreeing;
    std::vector<double> sums;  // Each decoding's relative distances to the others, summed.
};

// The decoding whose relative distances to the others sum least (the first of equals), and
// which lie within limit (a relative distance) of it; an empty decoding agrees with none.
// decodings must not be empty.
PhoneConsensus phoneConsensus(const std::vector<Phones>& decodings, double limit);

// Gives the words of *words with empty phones (those the dictionary lacks) phones from decoded,
// a decoding of the whole phrase: decoded is cut where the known words' dictionary phones match
// it best, in order, and each run of missing words gets the phones between, shared among its
// words by their letters, at least one phone each. The known words keep their phones. False with
// *error when too few phones are left for the missing words, or a word's share does not fit the
// model format; *words may then be partly given phones.
bool assignLearnedPhones(const Phones& decoded, std::vector<WordPronunciation>* words,
                         std::string* error);

// The phones of a pronunciation ("K AH M"), and back.
Phones splitPhones(const std::string& phones);
std::string joinPhones(const Phones& phones);

}  // namespace reference
}  // namespace earshot

#endif  // EARSHOT_MODULES_REFERENCE_SPEECH_PHONE_SEQUENCES_H
