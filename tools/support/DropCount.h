// DropCount: the audio frames the reference device reported lost (an ALSA capture that
// overran), added up from its log lines (see modules/reference/format/DropReport.h). The
// tool's logger feeds every message in; listen reads the total for its summary. Thread-safe:
// messages come from the device's threads.
#ifndef EARSHOT_TOOLS_SUPPORT_DROP_COUNT_H
#define EARSHOT_TOOLS_SUPPORT_DROP_COUNT_H

#include <log/log.h>

#include <cstdint>

namespace earshot {
namespace tool {

void noteLogMessage(const struct __android_log_message* message);
uint64_t droppedFrames();

}  // namespace tool
}  // namespace earshot

#endif  // EARSHOT_TOOLS_SUPPORT_DROP_COUNT_H
