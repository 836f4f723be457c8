// ExampleQuality: measures of a phrase's enrolment recordings that tell, before a model is
// written, whether it will detect well, in the device's own terms: how far a recording's sound
// stands above its noise, and how well the detector, made of the other examples, matches each
// example. Pure functions; any thread.
#ifndef EARSHOT_MODULES_REFERENCE_DETECT_EXAMPLE_QUALITY_H
#define EARSHOT_MODULES_REFERENCE_DETECT_EXAMPLE_QUALITY_H

#include <cstdint>
#include <vector>

#include "modules/reference/format/ModelFormat.h"

namespace earshot {
namespace reference {

struct SoundAboveNoise {
    float noiseDbfs = 0.0f;  // The level the quietest fiftieth of its 10 ms stretches reach.
    float soundDbfs = 0.0f;  // The level the loudest twentieth of them reach.
    float marginDb() const { return soundDbfs - noiseDbfs; }
};

// The recording's noise and sound levels (16 kHz mono). A recording shorter than 10 ms has
// both at kSilenceDbfs.
SoundAboveNoise measureSoundAboveNoise(const std::vector<float>& recording);

// For each example of a normalised-features phrase, the confidence (0 to 100) with which a
// detector of the phrase's other examples detects it. Empty for one example or legacy
// features.
std::vector<uint32_t> leaveOneOutConfidences(const PhraseTemplate& phrase);

}  // namespace reference
}  // namespace earshot

#endif  // EARSHOT_MODULES_REFERENCE_DETECT_EXAMPLE_QUALITY_H
