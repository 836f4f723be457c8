// Level: how loud a stretch of samples is, in dB of full scale (dBFS): 0 for a square wave at
// full scale, -3 for a full-scale sine. Pure functions; any thread.
#ifndef EARSHOT_MODULES_REFERENCE_AUDIO_LEVEL_H
#define EARSHOT_MODULES_REFERENCE_AUDIO_LEVEL_H

#include <cstddef>
#include <vector>

namespace earshot {
namespace reference {

// Reported for digital silence (and as the floor of every level).
constexpr float kSilenceDbfs = -120.0f;

// The root-mean-square level of count samples in [-1, 1]; kSilenceDbfs for none.
float levelDbfs(const float* samples, size_t count);

// The level of each whole stretch of `hop` samples of a recording, in order.
std::vector<float> hopLevels(const std::vector<float>& samples, size_t hop);

}  // namespace reference
}  // namespace earshot

#endif  // EARSHOT_MODULES_REFERENCE_AUDIO_LEVEL_H
