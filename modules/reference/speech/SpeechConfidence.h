// SpeechConfidence: the confidence, 0 to 100, of a key phrase the speech model heard, from how
// much better the phrase's phones explained the sound than the best sequence of other phones did
// (the keyword search's score or the phrase verifier's, in the recogniser's log units) over its
// number of phones, so that a phrase of many phones is held to the same standard as a short one.
// The scale is set on synthesised ordinary speech and phrases by the tuning voices of
// bench/detection: the default level (kDefaultConfidence) lies where ordinary speech seldom
// reaches.
#ifndef EARSHOT_MODULES_REFERENCE_SPEECH_SPEECH_CONFIDENCE_H
#define EARSHOT_MODULES_REFERENCE_SPEECH_SPEECH_CONFIDENCE_H

#include <cstddef>
#include <cstdint>

namespace earshot {
namespace reference {

// score is the phrase's log score less the phone loop's (0 or below for most speech): the
// search's alone, when a phrase is not weighed again.
uint32_t speechConfidence(int32_t score, size_t phones);

// perPhone is the phrase verifier's score a phone (PhraseVerifier.h).
uint32_t verifiedSpeechConfidence(float perPhone);

// The confidence of a detection both weighed, when the settings ask for both: the mean of the
// search's and the verifier's. Each alone lets through a different part of ordinary speech; a
// detection is taken at a level only where the two together put it there.
uint32_t combinedSpeechConfidence(uint32_t search, uint32_t verified);

// The score of confidence 0: below it the keyword search reports nothing.
int32_t lowestSpeechScore(size_t phones);

}  // namespace reference
}  // namespace earshot

#endif  // EARSHOT_MODULES_REFERENCE_SPEECH_SPEECH_CONFIDENCE_H
