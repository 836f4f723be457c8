// BackgroundSpeech: half a minute of ordinary speech, synthesised by many voices and built into
// the device as normalised features (bench/detection/train-phones made it, from text that is
// none of any phrase's). How closely a phrase's examples come to matching speech that is not
// the phrase sets where its confidence scale begins (Detector.h).
#ifndef EARSHOT_MODULES_REFERENCE_DETECT_BACKGROUND_SPEECH_H
#define EARSHOT_MODULES_REFERENCE_DETECT_BACKGROUND_SPEECH_H

#include <cstddef>
#include <cstdint>

#include "modules/reference/features/Features.h"

namespace earshot {
namespace reference {

// The frames' normalised vectors, kFeatureDims values each, times kBackgroundScale.
extern const size_t kBackgroundFrameCount;
extern const int8_t kBackgroundFrames[];
constexpr float kBackgroundScale = 32.0f;

// The background's phone frames (PhoneClassifier.h), made on first use; any thread.
const FeatureMatrix& backgroundPhoneFrames();

}  // namespace reference
}  // namespace earshot

#endif  // EARSHOT_MODULES_REFERENCE_DETECT_BACKGROUND_SPEECH_H
