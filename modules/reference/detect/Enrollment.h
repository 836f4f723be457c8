// Enrollment: makes a phrase's examples from recordings of the same phrase or sound.
//
// Each recording's features are taken as a live stream would give them
// (extractEnrollmentFeatures), with leading and trailing silence trimmed; every recording
// becomes an example of the phrase, matched on its own, so that the detector follows whichever
// example the live voice resembles most.
#ifndef EARSHOT_MODULES_REFERENCE_DETECT_ENROLLMENT_H
#define EARSHOT_MODULES_REFERENCE_DETECT_ENROLLMENT_H

#include <string>
#include <vector>

#include "modules/reference/features/Features.h"
#include "modules/reference/format/ModelFormat.h"

namespace earshot {
namespace reference {

// Shortest example accepted: 100 ms of sound.
constexpr size_t kMinTemplateFrames = 10;

// recordings are 16 kHz mono; one to kMaxExamples. Fills templ's featureKind and examples (the
// rest is the caller's). False with *error, naming the recording (counted from 1), when a
// recording is silent (its loudest sample below -60 dBFS), clipped throughout, its sound is
// shorter than 100 ms, or longer than a template may be.
bool enrollTemplate(const std::vector<std::vector<float>>& recordings, PhraseTemplate* templ,
                    std::string* error);

// As enrollTemplate, but one example of legacy features, the medoid of the recordings (the one
// whose summed DTW distance to the others is smallest), as version 1 models held.
bool enrollLegacyTemplate(const std::vector<std::vector<float>>& recordings, PhraseTemplate* templ,
                          std::string* error);

}  // namespace reference
}  // namespace earshot

#endif  // EARSHOT_MODULES_REFERENCE_DETECT_ENROLLMENT_H
