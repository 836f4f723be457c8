// CallTracker: which device calls a check's child has in flight, and since when, kept in memory
// shared with the parent, so that the parent can name the call a child crashed or hung in
// without the child's help.
//
// The parent creates one tracker per child before it forks; the child marks each device call
// with a CallScope on whatever thread makes it (the main thread, a worker, or a module thread
// inside a callback). Every field is a lock-free atomic, so both processes may read and write at
// any time, and nothing here allocates after creation.
#ifndef EARSHOT_TOOLS_CHECK_CALL_TRACKER_H
#define EARSHOT_TOOLS_CHECK_CALL_TRACKER_H

#include <atomic>
#include <cstdint>
#include <string>

namespace earshot {
namespace check {

// The device calls a check makes, with the circumstance that matters when one never returns.
enum class Call : uint32_t {
    kNone = 0,
    kOpen,
    kClose,
    kCloseWhileRecognising,
    kGetProperties,
    kLoad,
    kUnload,
    kUnloadWhileRecognising,
    kStart,
    kSecondStart,
    kStop,
    kStopWithoutStart,
    kStopFromCallback,
    kStopAll,
    kStartWithPhrases,
    kGetModelState,
    kGetPropertiesExtended,
    kStartExtended,
    kSetParameter,
    kGetParameter,
    kQueryParameter,
    kCount,
};

// "load_sound_model", "stop_recognition (called from the model's own recognition callback)"...
const char* callLabel(Call call);
// The bare operation name: "stop_recognition" for every form of stop.
const char* callName(Call call);

class CallTracker {
  public:
    // Maps the shared page. Null when it cannot be mapped. Call in the parent, before fork.
    static CallTracker* create();
    // Unmaps it. Call in the parent once the child has ended.
    static void destroy(CallTracker* tracker);

    // The child's side: marks the calling thread as being in call, until the matching end.
    void begin(Call call);
    void end();

    // The parent's side: the call in flight longest, with its age; kNone when none is.
    Call oldestInFlight(int64_t nowNs, int64_t* ageNs) const;
    // Every call in flight, as "a, b" by label; empty when none.
    std::string inFlight() const;
    // The call the calling thread is in; kNone when none. Async-signal-safe.
    Call callOfThisThread() const;

    static int64_t nowNs();

  private:
    static constexpr int kSlots = 64;
    struct Slot {
        std::atomic<uint32_t> call;
        std::atomic<int64_t> sinceNs;
    };
    int slotOfThisThread();

    std::atomic<int> mNextSlot;
    Slot mSlots[kSlots];
};

// Marks one device call for its scope. Threads: any.
class CallScope {
  public:
    CallScope(CallTracker* tracker, Call call) : mTracker(tracker) {
        if (mTracker != nullptr) mTracker->begin(call);
    }
    ~CallScope() {
        if (mTracker != nullptr) mTracker->end();
    }
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

  private:
    CallTracker* mTracker;
};

}  // namespace check
}  // namespace earshot

#endif  // EARSHOT_TOOLS_CHECK_CALL_TRACKER_H
