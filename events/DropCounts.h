// Counts of the device events the entry points drop, for the service's state dump. An event for
// a client that is gone cannot be counted against its model, so the counts are the process's.
// Any thread; relaxed counters, read for display only.
#ifndef EARSHOT_EVENTS_DROP_COUNTS_H
#define EARSHOT_EVENTS_DROP_COUNTS_H

#include <atomic>
#include <cstdint>

namespace android {
namespace hardware {
namespace soundtrigger {
namespace V2_0 {
namespace implementation {

struct DropCounts {
    // Events whose cookie named a client without strong references left.
    std::atomic<uint64_t> stale{0};
    // Model events carrying another handle than the client's.
    std::atomic<uint64_t> wrongHandle{0};
};

DropCounts& processDropCounts();

}  // namespace implementation
}  // namespace V2_0
}  // namespace soundtrigger
}  // namespace hardware
}  // namespace android

#endif  // EARSHOT_EVENTS_DROP_COUNTS_H
