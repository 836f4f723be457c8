// PhoneClassifier: how likely each phone class is in a frame, from the normalised features of
// the frame and of kPhoneContext frames either side, by a small network (PhoneWeights.h)
// trained on synthesised speech of many voices (bench/detection/train-phones). Which phone a
// frame holds carries over from one voice to another far better than the cepstra's values do,
// so phrases are matched by these.
//
// The result is the square root of each class's probability: a vector of unit length, whose
// dot product with another is their Bhattacharyya coefficient. Pure functions; any thread.
#ifndef EARSHOT_MODULES_REFERENCE_FEATURES_PHONE_CLASSIFIER_H
#define EARSHOT_MODULES_REFERENCE_FEATURES_PHONE_CLASSIFIER_H

#include <cstddef>

#include "modules/reference/features/Features.h"
#include "modules/reference/features/PhoneWeights.h"

namespace earshot {
namespace reference {

constexpr size_t kPhoneContext = 5;
constexpr size_t kPhoneWindow = 2 * kPhoneContext + 1;
static_assert(kPhoneInputs == kPhoneWindow * kFeatureDims, "the weights fit another window");

// window: kPhoneWindow pointers to normalised vectors (kFeatureDims values), oldest first.
// out: kPhoneClasses values.
void classifyPhones(const float* const* window, float* out);

// The phone vectors of frames of normalised features (dims kFeatureDims): frames of
// kPhoneClasses values. The first and last frames stand in for the context the edges lack.
FeatureMatrix phoneFrames(const FeatureMatrix& normalised);

}  // namespace reference
}  // namespace earshot

#endif  // EARSHOT_MODULES_REFERENCE_FEATURES_PHONE_CLASSIFIER_H
