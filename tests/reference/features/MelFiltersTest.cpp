#include "modules/reference/features/MelFilters.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace earshot {
namespace reference {
namespace {

// Each band's energy is its weights times the whole spectrum, exactly: the bins summed are all
// those the triangle covers. Bands as the features take them: 40 over the whole spectrum, and
// 24 over a narrow one, as it is and warped.
TEST(MelFiltersTest, EachBandHoldsTheWeightedSumOfTheWholeSpectrum) {
    struct Bank {
        size_t bands;
        float minHz;
        float maxHz;
    };
    std::mt19937 random(5);
    std::exponential_distribution<float> power(1.0f);
    for (const Bank& bank :
         {Bank{40, 20.0f, 8000.0f}, Bank{24, 300.0f, 3400.0f}, Bank{24, 360.0f, 4080.0f}}) {
        const MelFilters filters(bank.bands, bank.minHz, bank.maxHz);
        ASSERT_EQ(filters.bands(), bank.bands);
        std::vector<float> spectrum(kSpectrumBins);
        for (float& p : spectrum) p = power(random);
        std::vector<float> energies(bank.bands);
        filters.energies(spectrum.data(), energies.data());
        for (size_t band = 0; band < bank.bands; ++band) {
            float whole = 0.0f;
            size_t covered = 0;
            for (size_t bin = 0; bin < kSpectrumBins; ++bin) {
                whole += filters.weight(band, bin) * spectrum[bin];
                if (filters.weight(band, bin) > 0.0f) ++covered;
            }
            EXPECT_GT(covered, 0u)
                << bank.bands << " bands from " << bank.minHz << " Hz, band " << band;
            EXPECT_EQ(energies[band], whole)
                << bank.bands << " bands from " << bank.minHz << " Hz, band " << band;
        }
    }
}

}  // namespace
}  // namespace reference
}  // namespace earshot
