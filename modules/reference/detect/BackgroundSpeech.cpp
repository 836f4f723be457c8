/*
 * Turns the built-in int8 speech vectors into phone frames once, on the first call, and hands
 * later callers the same matrix.
 */
#include "modules/reference/detect/BackgroundSpeech.h"

#include "modules/reference/features/PhoneClassifier.h"

namespace earshot {
namespace reference {

namespace {

FeatureMatrix makeBackground() {
    FeatureMatrix normalised;
    normalised.dims = kFeatureDims;
    normalised.values.resize(kBackgroundFrameCount * kFeatureDims);
    for (size_t i = 0; i < normalised.values.size(); ++i) {
        // Dividing by 32 spans -4 to about 3.97 in steps of 1/32: 48 becomes 1.5.
        normalised.values[i] = static_cast<float>(kBackgroundFrames[i]) / kBackgroundScale;
    }
    normalised.logEnergy.assign(kBackgroundFrameCount, 0.0f);
    return phoneFrames(normalised);
}

}  // namespace

const FeatureMatrix& backgroundPhoneFrames() {
    static const FeatureMatrix background = makeBackground();
    return background;
}

}  // namespace reference
}  // namespace earshot
