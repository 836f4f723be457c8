// leaks: load and unload cycles must not grow the heap.

#include <malloc.h>

#include <cstddef>

#include "tools/check/CheckBodies.h"

// Present when the checker runs under a sanitizer, whose allocator glibc's counters miss.
extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace earshot {
namespace check {

namespace {

constexpr int kWarmUpCycles = 20;
constexpr int kCycles = 1000;
constexpr double kMaxGrowthPerCycle = 64.0;

// The bytes in use on the heap.
double heapInUse() {
    if (__sanitizer_get_current_allocated_bytes != nullptr) {
        return static_cast<double>(__sanitizer_get_current_allocated_bytes());
    }
    struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
}

// Cycles times load and unload the same model; false with *status at the first refused load.
bool cycles(DeviceSession* session, ModelWatch* watch, int cycles, int* status) {
    for (int i = 0; i < cycles; ++i) {
        *status = session->load(watch);
        if (*status != 0) return false;
        session->unload(watch);
    }
    return true;
}

}  // namespace

Verdict checkLeaks(const CheckContext& context) {
    std::optional<Verdict> refused;
    // One watch for every cycle, so the checker itself allocates nothing per cycle.
    ModelWatch* watch = openAndLoad(context, &refused);
    if (watch == nullptr) return *refused;
    DeviceSession& session = *watch->session;
    session.unload(watch);
    int status = 0;
    if (!cycles(&session, watch, kWarmUpCycles, &status)) {
        session.close();
        return fail(
            "load_sound_model", "0 for every load of a model that loaded before",
            "returned " + tool::describeDeviceStatus(status) + " during the warm-up cycles");
    }
    const double before = heapInUse();
    bool ok = cycles(&session, watch, kCycles, &status);
    const double after = heapInUse();
    session.close();
    if (!ok) {
        return fail("load_sound_model", "0 for every load of a model that loaded before",
                    "returned " + tool::describeDeviceStatus(status) + " during the cycles");
    }
    const double perCycle = (after - before) / kCycles;
    if (perCycle > kMaxGrowthPerCycle) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "the heap grew by %.0f bytes a load and unload cycle (%.0f bytes over %d "
                      "cycles)",
                      perCycle, after - before, kCycles);
        return warn(text);
    }
    char text[160];
    std::snprintf(text, sizeof text, "%d load and unload cycles of ", kCycles);
    return pass(text + watch->model->source + ", the heap grew by " +
                std::to_string(static_cast<long long>(after - before)) + " bytes");
}

}  // namespace check
}  // namespace earshot
