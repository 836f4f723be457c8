// DropReport: the log line in which the reference device reports audio it dropped because
// detection fell behind a live input, and its reading. The device logs it (tag
// "earshot-reference", warning) at most once a second while dropping and once more for what is
// left when the input stops being listened to; each line counts the frames (10 ms each) dropped
// since the previous one. A service host that wants the total (earshot listen's summary) adds
// them up from its logger.
#ifndef EARSHOT_MODULES_REFERENCE_FORMAT_DROP_REPORT_H
#define EARSHOT_MODULES_REFERENCE_FORMAT_DROP_REPORT_H

#include <cstdint>
#include <string>

namespace earshot {
namespace reference {

constexpr char kReferenceLogTag[] = "earshot-reference";

// "dropped 25 frames (250 ms) of input alsa:default: detection fell behind".
std::string formatDropReport(const std::string& input, uint64_t frames);

// The frame count of a line formatDropReport made; false for any other message.
bool parseDropReport(const std::string& message, uint64_t* frames);

}  // namespace reference
}  // namespace earshot

#endif  // EARSHOT_MODULES_REFERENCE_FORMAT_DROP_REPORT_H
