// constantExample: an example of frames feature frames of dims values, every value the same,
// for tests that write models and care about their layout, not their features.
#ifndef EARSHOT_TESTS_REFERENCE_FORMAT_CONSTANT_EXAMPLE_H
#define EARSHOT_TESTS_REFERENCE_FORMAT_CONSTANT_EXAMPLE_H

#include <cstddef>

#include "modules/reference/features/Features.h"

namespace earshot {
namespace testing {

inline reference::FeatureMatrix constantExample(size_t frames, size_t dims) {
    reference::FeatureMatrix m;
    m.dims = dims;
    m.values.assign(frames * dims, 0.5f);
    m.logEnergy.assign(frames, 0.0f);
    return m;
}

}  // namespace testing
}  // namespace earshot

#endif  // EARSHOT_TESTS_REFERENCE_FORMAT_CONSTANT_EXAMPLE_H
