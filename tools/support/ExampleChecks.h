// ExampleChecks: what enrolment says about a phrase's recordings before it writes a model that
// would detect poorly. A recording with no speech in it, or one that the phrase's other
// recordings do not detect as they detect each other, is refused by name; a recording whose
// speech stands less than kQuietMarginDb above its noise is enrolled with a warning; and how
// consistent the recordings are (each one's confidence against the others) is reported.
#ifndef EARSHOT_TOOLS_SUPPORT_EXAMPLE_CHECKS_H
#define EARSHOT_TOOLS_SUPPORT_EXAMPLE_CHECKS_H

#include <string>
#include <vector>

#include "modules/reference/format/ModelFormat.h"

namespace earshot {
namespace tool {

// Speech stands at least this far above its noise; below it, a recording holds no speech.
constexpr float kSpeechMarginDb = 10.0f;
// Below this margin, the model detects the phrase only narrowly above its default level.
constexpr float kQuietMarginDb = 25.0f;
// A recording the others detect more than this far below the median of how they detect each
// other, and below the default level as well, is unlike them.
constexpr uint32_t kUnlikeGap = 20;
// Two recordings that detect each other below this level are not of one phrase.
constexpr uint32_t kPairFloor = 30;

// What enrolment tells the user about one phrase's recordings.
struct ExampleReport {
    std::string consistency;            // One line; empty for a single recording.
    std::vector<std::string> warnings;  // One line each.
};

// Refuses (false, with *error naming the file) a recording in which no speech stands out of
// its noise; adds a warning to *report for each whose speech stands less than kQuietMarginDb
// above it. names[i] is the file recordings[i] (16 kHz mono) came from.
bool checkSpeech(const std::vector<std::string>& names,
                 const std::vector<std::vector<float>>& recordings, ExampleReport* report,
                 std::string* error);

// Refuses (false, with *error naming the file and the confidences) a recording that phrase's
// other examples do not detect as they detect each other; fills report->consistency otherwise.
// phrase's examples are those of names, in order.
bool checkConsistency(const std::vector<std::string>& names,
                      const reference::PhraseTemplate& phrase, ExampleReport* report,
                      std::string* error);

}  // namespace tool
}  // namespace earshot

#endif  // EARSHOT_TOOLS_SUPPORT_EXAMPLE_CHECKS_H
