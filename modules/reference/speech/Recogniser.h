// Recogniser: what every user of the speech recogniser shares: its log kept off stderr (the
// device has its own), and samples in the form it reads. Any thread.
#ifndef EARSHOT_MODULES_REFERENCE_SPEECH_RECOGNISER_H
#define EARSHOT_MODULES_REFERENCE_SPEECH_RECOGNISER_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "modules/reference/audio/SampleRate.h"

namespace earshot {
namespace reference {

// Silence put before a recording heard whole: the recogniser's searches begin in silence, and
// one cut close to its first word loses the word without it.
constexpr size_t kLeadingSilence = static_cast<size_t>(kSampleRate) / 5;

// Once a process, before the first recogniser is made.
void silenceRecogniserLog();

// count samples in [-1, 1] (clamped beyond) as 16-bit PCM, in *pcm.
void toRecogniserPcm(const float* samples, size_t count, std::vector<int16_t>* pcm);

}  // namespace reference
}  // namespace earshot

#endif  // EARSHOT_MODULES_REFERENCE_SPEECH_RECOGNISER_H
