// LimitsProbe: reads the device's phrase limits (max_key_phrases, max_users) before the checks,
// so that the built-in models and the phrase starts can be made to fit them. The module is
// driven in a child of its own, as every check is, so the checker's process never loads it; a
// module that crashes or hangs in get_properties is the properties check's to report, and the
// probe then gives up on the limits.
//
// Call from the checker's main thread only, with no other thread running.
#ifndef EARSHOT_TOOLS_CHECK_LIMITS_PROBE_H
#define EARSHOT_TOOLS_CHECK_LIMITS_PROBE_H

#include "tools/check/CheckTable.h"
#include "tools/check/ModelBlocks.h"

namespace earshot {
namespace check {

// The device's limits, clamped to what the records hold. False (and *limits untouched) when
// they could not be read, or when an interrupt signal came (then *interrupted is set).
bool probePhraseLimits(const CheckContext& context, PhraseLimits* limits, bool* interrupted);

}  // namespace check
}  // namespace earshot

#endif  // EARSHOT_TOOLS_CHECK_LIMITS_PROBE_H
