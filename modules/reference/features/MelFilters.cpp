/*
 * Builds a table of filter weights once, in the constructor, and energies() then sums a spectrum
 * against it. Each band has a full row of weights and the range of bins where they are above zero,
 * so the inner loop passes over the rest.
 */
#include "modules/reference/features/MelFilters.h"

#include <algorithm>
#include <cmath>

#include "modules/reference/audio/SampleRate.h"

namespace earshot {
namespace reference {

namespace {

float hzToMel(float hz) { return 2595.0f * std::log10(1.0f + hz / 700.0f); }
float melToHz(float mel) { return 700.0f * (std::pow(10.0f, mel / 2595.0f) - 1.0f); }

}  // namespace

MelFilters::MelFilters(size_t bands, float minHz, float maxHz)
    : mWeights(bands * kSpectrumBins, 0.0f), mFirstBin(bands, 0), mEndBin(bands, 0) {
    float lo = hzToMel(minHz);
    float hi = hzToMel(maxHz);
    std::vector<float> edges(bands + 2);
    for (size_t i = 0; i < edges.size(); ++i) {
        float mel = lo + (hi - lo) * static_cast<float>(i) / static_cast<float>(bands + 1);
        // Edges are positions on the bin axis and are not rounded: at 16 kHz, 300 Hz gives 300 *
        // 512 / 16000 = 9.6, between bins 9 and 10.
        edges[i] = melToHz(mel) * static_cast<float>(kFftSize) / static_cast<float>(kSampleRate);
    }
    for (size_t band = 0; band < bands; ++band) {
        float left = edges[band], centre = edges[band + 1], right = edges[band + 2];
        size_t first = kSpectrumBins, end = 0;
        for (size_t bin = 0; bin < kSpectrumBins; ++bin) {
            float f = static_cast<float>(bin);
            float w = 0.0f;
            if (f > left && f <= centre) w = (f - left) / (centre - left);
            if (f > centre && f < right) w = (right - f) / (right - centre);
            mWeights[band * kSpectrumBins + bin] = w;
            if (w == 0.0f) continue;
            first = std::min(first, bin);
            end = bin + 1;
        }
        // A band too narrow to hold a bin leaves first at 257 and end at 0; the minimum makes the
        // range 0 to 0, so its energy is 0.
        mFirstBin[band] = std::min(first, end);
        mEndBin[band] = end;
    }
}

void MelFilters::energies(const float* power, float* energies) const {
    for (size_t band = 0; band < bands(); ++band) {
        const float* w = &mWeights[band * kSpectrumBins];
        float e = 0.0f;
        for (size_t bin = mFirstBin[band]; bin < mEndBin[band]; ++bin) e += w[bin] * power[bin];
        energies[band] = e;
    }
}

}  // namespace reference
}  // namespace earshot
