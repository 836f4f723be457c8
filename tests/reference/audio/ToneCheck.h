// ToneCheck: what the audio conversion tests ask of half a second of a 1 kHz tone of amplitude
// 0.5 after conversion: 16 kHz mono, and away from the edges the same amplitude and frequency.
#ifndef EARSHOT_TESTS_REFERENCE_AUDIO_TONE_CHECK_H
#define EARSHOT_TESTS_REFERENCE_AUDIO_TONE_CHECK_H

#include "modules/reference/audio/SampleRate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace earshot {
namespace reference {

inline void expectHalfSecondTone(const std::vector<float>& samples) {
    EXPECT_NEAR(static_cast<double>(samples.size()), kSampleRate / 2, 40);
    float peak = 0.0f;
    int crossings = 0;
    for (size_t i = 800; i + 800 < samples.size(); ++i) {
        peak = std::max(peak, std::fabs(samples[i]));
        if ((samples[i - 1] < 0) != (samples[i] < 0)) ++crossings;
    }
    EXPECT_NEAR(peak, 0.5, 0.03);
    // 1 kHz crosses zero 2000 times a second.
    double seconds = static_cast<double>(samples.size() - 1600) / kSampleRate;
    EXPECT_NEAR(crossings / seconds / 2, 1000.0, 15.0);
}

}  // namespace reference
}  // namespace earshot

#endif  // EARSHOT_TESTS_REFERENCE_AUDIO_TONE_CHECK_H
