// Recogniser: what every user of the speech recogniser shares: its log kept off stderr (the
// device has its own), and samples in the form it reads. Any thread.
#ifndef EARSHOT_MODULES_REFERENCE_SPEECH_RECOGNISER_H
#define EARSHOT_MODULES_REFERENCE_SPEECH_RECOGNISER_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace earshot {
namespace reference {

// Once a process, before the first recogniser is made.
void silenceRecogniserLog();

// count samples in [-1, 1] (clamped beyond) as 16-bit PCM, in *pcm.
void toRecogniserPcm(const float* samples, size_t count, std::vector<int16_t>* pcm);

}  // namespace reference
}  // namespace earshot

#endif  // EARSHOT_MODULES_REFERENCE_SPEECH_RECOGNISER_H
