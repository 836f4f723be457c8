// The baseline of an event delivery: what any delivery through a reference-counted object to a
// service client costs at least, one atomic increment and decrement and one virtual call.
#ifndef EARSHOT_BENCH_BASELINE_H
#define EARSHOT_BENCH_BASELINE_H

#include <atomic>
#include <cstdint>

namespace earshot_bench {

// A receiver of events that does nothing; defined in its own file so that the call through it
// stays virtual.
class EventSink {
  public:
    virtual ~EventSink() = default;
    virtual void onEvent(const void* event) = 0;
};

EventSink* nullEventSink();

// One baseline step: a relaxed increment of count, a call of sink, an acquire-release decrement.
inline void refCountVirtualCall(std::atomic<int32_t>* count, EventSink* sink, const void* event) {
    count->fetch_add(1, std::memory_order_relaxed);
    sink->onEvent(event);
    count->fetch_sub(1, std::memory_order_acq_rel);
}

}  // namespace earshot_bench

#endif  // EARSHOT_BENCH_BASELINE_H
