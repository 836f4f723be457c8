// RouteFusion: how a phrase heard by both its recordings and its words weighs the two routes'
// evidence. The speech route's confidence stands on its own, since it is calibrated on voices
// the phrase was not enrolled with. A match of the recordings is trusted alone only well above
// the phrase's threshold, because other voices than the enrolling one match recordings at the
// threshold too; at the threshold it needs the speech route to have heard the phrase over the
// same stretch, if only faintly. Pure functions; any thread.
#ifndef EARSHOT_MODULES_REFERENCE_SPEECH_ROUTE_FUSION_H
#define EARSHOT_MODULES_REFERENCE_SPEECH_ROUTE_FUSION_H

#include <cstdint>

namespace earshot {
namespace reference {

// Points above its threshold a recordings match of a phrase with words must reach alone.
constexpr uint32_t kRecordingsAloneMargin = 15;
// The speech route's confidence over the same stretch that lets a recordings match stand at
// the threshold.
constexpr uint32_t kSpeechSupport = 25;

// Whether a recordings match of confidence at a phrase with words, whose threshold is
// threshold, is a detection; speechSupport is the speech route's best confidence for the phrase
// over the match's frames (0 when it heard nothing there).
bool recordingsMatchStands(uint32_t confidence, uint32_t threshold, uint32_t speechSupport);

// Whether a recordings match of confidence at threshold could still stand once the speech route
// has weighed the same frames (it is at the threshold, but short of standing alone).
bool recordingsMatchAwaitsSpeech(uint32_t confidence, uint32_t threshold);

}  // namespace reference
}  // namespace earshot

#endif  // EARSHOT_MODULES_REFERENCE_SPEECH_ROUTE_FUSION_H
