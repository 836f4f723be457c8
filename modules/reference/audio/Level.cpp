/*
 * Computes levels from the mean square of the samples, a power, hence the factor of 10 and not 20
 * before the logarithm.
 */
#include "modules/reference/audio/Level.h"

#include <algorithm>
#include <cmath>

namespace earshot {
namespace reference {

float levelDbfs(const float* samples, size_t count) {
    if (count == 0) return kSilenceDbfs;
    double power = 0.0;
    for (size_t i = 0; i < count; ++i) power += static_cast<double>(samples[i]) * samples[i];
    power /= static_cast<double>(count);
    if (power <= 0.0) return kSilenceDbfs;
    return std::max(kSilenceDbfs, static_cast<float>(10.0 * std::log10(power)));
}

std::vector<float> hopLevels(const std::vector<float>& samples, size_t hop) {
    std::vector<float> levels;
    // A shorter tail is dropped: 1000 samples at hop 400 give 2 levels. Hop 0 gives none.
    for (size_t at = 0; hop != 0 && at + hop <= samples.size(); at += hop) {
        levels.push_back(levelDbfs(samples.data() + at, hop));
    }
    return levels;
}

}  // namespace reference
}  // namespace earshot
