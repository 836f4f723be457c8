/*
 * Keeps one slot per thread in memory shared across fork: begin writes a start time and a call
 * number, end sets the number back to 0, and readers scan the slots without a lock. A thread takes
 * its slot at its first call and keeps the index in a thread-local. Call numbers double as indexes
 * into the text table, so readers check the range before they look up a label.
 */
#include "tools/check/CallTracker.h"

#include <sys/mman.h>

#include <ctime>
#include <new>

namespace earshot {
namespace check {

namespace {

struct CallText {
    const char* name;
    const char* label;
};

// Indexed by the value of Call, so the rows must stand in the enum's order; the assertion below
// checks only their number. A new call needs its row at the same position.
constexpr CallText kCallTexts[] = {
    {"", ""},
    {"open", "open"},
    {"close", "close"},
    {"close", "close (while a recognition runs)"},
    {"get_properties", "get_properties"},
    {"load_sound_model", "load_sound_model"},
    {"unload_sound_model", "unload_sound_model"},
    {"unload_sound_model", "unload_sound_model (while its recognition runs)"},
    {"start_recognition", "start_recognition"},
    {"start_recognition", "start_recognition (a second start without a stop)"},
    {"stop_recognition", "stop_recognition"},
    {"stop_recognition", "stop_recognition (without a start)"},
    {"stop_recognition", "stop_recognition (called from the model's own recognition callback)"},
    {"stop_all_recognitions", "stop_all_recognitions"},
    {"start_recognition", "start_recognition (with phrase extras)"},
    {"get_model_state", "get_model_state"},
    {"get_properties_extended", "get_properties_extended"},
    {"start_recognition_extended", "start_recognition_extended"},
    {"set_parameter", "set_parameter"},
    {"get_parameter", "get_parameter"},
    {"query_parameter", "query_parameter"},
};
static_assert(sizeof kCallTexts / sizeof kCallTexts[0] == static_cast<size_t>(Call::kCount),
              "one text per call");

// The slot each thread of the child marks its calls in; -1 until its first call.
thread_local int tSlot = -1;

}  // namespace

const char* callLabel(Call call) { return kCallTexts[static_cast<uint32_t>(call)].label; }

const char* callName(Call call) { return kCallTexts[static_cast<uint32_t>(call)].name; }

CallTracker* CallTracker::create() {
    // MAP_SHARED keeps parent and child on the same page after fork. With a private mapping the
    // child's marks would stay in its own copy.
    void* memory = mmap(nullptr, sizeof(CallTracker), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return nullptr;
    // The mapping comes zeroed, which is every atomic's initial value; constructing them is
    // still what makes them objects.
    auto* tracker = new (memory) CallTracker;
    tracker->mNextSlot.store(0);
    for (Slot& slot : tracker->mSlots) {
        slot.call.store(0);
        slot.sinceNs.store(0);
    }
    return tracker;
}

void CallTracker::destroy(CallTracker* tracker) {
    if (tracker == nullptr) return;
    tracker->~CallTracker();
    munmap(tracker, sizeof(CallTracker));
}

// The monotonic clock is common to both processes and unmoved by changes to the wall time, so the
// parent can subtract a start the child stored.
int64_t CallTracker::nowNs() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Slots are not handed back when a thread ends. The 64th thread to make a call gets index 63; the
// 65th draws 64 and is put on 63 too.
int CallTracker::slotOfThisThread() {
    if (tSlot < 0) {
        int slot = mNextSlot.fetch_add(1);
        // Past the last slot, threads share it: the report may then name fewer calls.
        tSlot = slot < kSlots ? slot : kSlots - 1;
    }
    return tSlot;
}

void CallTracker::begin(Call call) {
    Slot& slot = mSlots[slotOfThisThread()];
    // Time before call: a reader that sees the new call must not pair it with the previous call's
    // start, which would make it look far too old.
    slot.sinceNs.store(nowNs());
    slot.call.store(static_cast<uint32_t>(call));
}

void CallTracker::end() { mSlots[slotOfThisThread()].call.store(0); }

Call CallTracker::oldestInFlight(int64_t nowNs, int64_t* ageNs) const {
    Call oldest = Call::kNone;
    *ageNs = 0;
    for (const Slot& slot : mSlots) {
        uint32_t call = slot.call.load();
        if (call == 0 || call >= static_cast<uint32_t>(Call::kCount)) continue;
        int64_t age = nowNs - slot.sinceNs.load();
        // The kNone test accepts the first call found whatever its age, even a negative one when
        // it began after the caller took nowNs. With ages of 30 ms and 900 ms the second wins.
        if (oldest == Call::kNone || age > *ageNs) {
            oldest = static_cast<Call>(call);
            *ageNs = age;
        }
    }
    return oldest;
}

Call CallTracker::callOfThisThread() const {
    // Takes no slot for a thread that has made no call, so asking changes nothing.
    if (tSlot < 0) return Call::kNone;
    const uint32_t call = mSlots[tSlot].call.load();
    return call < static_cast<uint32_t>(Call::kCount) ? static_cast<Call>(call) : Call::kNone;
}

std::string CallTracker::inFlight() const {
    bool seen[static_cast<size_t>(Call::kCount)] = {};
    std::string text;
    for (const Slot& slot : mSlots) {
        uint32_t call = slot.call.load();
        // Two threads in the same call give one entry. The order is that of the slots, not of age.
        if (call == 0 || call >= static_cast<uint32_t>(Call::kCount) || seen[call]) continue;
        seen[call] = true;
        if (!text.empty()) text += ", ";
        text += callLabel(static_cast<Call>(call));
    }
    return text;
}

}  // namespace check
}  // namespace earshot
