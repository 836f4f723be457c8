// Enrollment: makes one template from example recordings of the same phrase or sound.
//
// Each recording's features are taken with leading and trailing silence trimmed; the template is
// the medoid, the example whose summed DTW distance to the others is smallest, so that one odd
// recording does not become the template.
#ifndef EARSHOT_MODULES_REFERENCE_ENROLLMENT_H
#define EARSHOT_MODULES_REFERENCE_ENROLLMENT_H

#include <string>
#include <vector>

#include "Features.h"

namespace earshot {
namespace reference {

// Shortest template accepted: 100 ms of sound.
constexpr size_t kMinTemplateFrames = 10;

// recordings are 16 kHz mono; at least one. False with *error when a recording is silent (its
// loudest sample below -60 dBFS), its sound is shorter than 100 ms, or longer than a template
// may be.
bool enrollTemplate(const std::vector<std::vector<float>>& recordings, FeatureMatrix* templ,
                    std::string* error);

}  // namespace reference
}  // namespace earshot

#endif  // EARSHOT_MODULES_REFERENCE_ENROLLMENT_H
