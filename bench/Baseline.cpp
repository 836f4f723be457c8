/*
 * Hands out one shared do-nothing sink, built on the first call and never freed.
 */
#include "Baseline.h"

namespace earshot_bench {
namespace {

class NullEventSink : public EventSink {
  public:
    void onEvent(const void*) override {}
};

}  // namespace

EventSink* nullEventSink() {
    static NullEventSink sink;
    return &sink;
}

}  // namespace earshot_bench
