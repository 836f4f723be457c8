#include "modules/reference/speech/RouteFusion.h"

namespace earshot {
namespace reference {

// On the tuning voices (bench/DETECTION.md), the recordings of espeak-ng samples matched those
// voices' ordinary speech at up to 65 for a short phrase, 1.7 false accepts an hour at 55; 15
// points more alone left none, and the speech route's support brought back all but 2 of 32
// clean phrases.
bool recordingsMatchStands(uint32_t confidence, uint32_t threshold, uint32_t speechSupport) {
    if (confidence < threshold) return false;
    if (confidence >= threshold + kRecordingsAloneMargin) return true;
    return speechSupport >= kSpeechSupport;
}

bool recordingsMatchAwaitsSpeech(uint32_t confidence, uint32_t threshold) {
    return confidence >= threshold && confidence < threshold + kRecordingsAloneMargin;
}

}  // namespace reference
}  // namespace earshot
