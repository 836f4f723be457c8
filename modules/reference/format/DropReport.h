// DropReport: the log line in which the reference device reports audio an ALSA capture lost
// (it overran: detection fell behind it, or the device's own ring filled), and its reading.
// Nothing else loses audio: a stream waits for its reader and a recording for detection. The
// device logs it (tag "earshot-reference", warning) at most once a second while capture
// overruns and once more for what is left when the input stops being listened to; each line
// counts the frames (10 ms each) lost since the previous one. A service host that wants the
// total (earshot listen's summary) adds them up from its logger.
#ifndef EARSHOT_MODULES_REFERENCE_FORMAT_DROP_REPORT_H
#define EARSHOT_MODULES_REFERENCE_FORMAT_DROP_REPORT_H

#include <cstdint>
#include <string>

namespace earshot {
namespace reference {

constexpr char kReferenceLogTag[] = "earshot-reference";

// "capture overran: 25 frames (250 ms) lost on alsa:default".
std::string formatDropReport(const std::string& input, uint64_t frames);

// The frame count of a line formatDropReport made; false for any other message.
bool parseDropReport(const std::string& message, uint64_t* frames);

}  // namespace reference
}  // namespace earshot

#endif  // EARSHOT_MODULES_REFERENCE_FORMAT_DROP_REPORT_H
