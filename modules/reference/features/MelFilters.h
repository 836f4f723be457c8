// MelFilters: a bank of triangular filters spaced evenly on the mel scale over the power
// spectrum of a kFftSize-point FFT of 16 kHz samples, and the energy a spectrum has in each.
// Immutable once made; any thread.
#ifndef EARSHOT_MODULES_REFERENCE_FEATURES_MEL_FILTERS_H
#define EARSHOT_MODULES_REFERENCE_FEATURES_MEL_FILTERS_H

#include <cstddef>
#include <vector>

namespace earshot {
namespace reference {

constexpr size_t kFftSize = 512;
constexpr size_t kSpectrumBins = kFftSize / 2 + 1;

class MelFilters {
  public:
    // bands triangles between minHz and maxHz, each rising from the centre of the one before
    // it to its own and falling to the centre of the next.
    MelFilters(size_t bands, float minHz, float maxHz);

    size_t bands() const { return mFirstBin.size(); }
    // The weight of bin in band's triangle; 0 outside it.
    float weight(size_t band, size_t bin) const { return mWeights[band * kSpectrumBins + bin]; }

    // Each band's energy in power (kSpectrumBins values) into energies (bands() values): the
    // weighted sum over the bins its triangle covers, the rest adding nothing to it.
    void energies(const float* power, float* energies) const;

  private:
    std::vector<float> mWeights;  // bands() rows of kSpectrumBins.
    std::vector<size_t> mFirstBin;
    std::vector<size_t> mEndBin;  // After the last bin of weight above 0.
};

}  // namespace reference
}  // namespace earshot

#endif  // EARSHOT_MODULES_REFERENCE_FEATURES_MEL_FILTERS_H
