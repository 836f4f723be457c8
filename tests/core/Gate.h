// Gate: a one-shot signal between threads. It is closed until open() is called; wait() returns
// true once it is open, or false when the hang guard runs out first, so that a test whose
// threads fail to meet reports a failure instead of hanging. The guard is not a timing check:
// it is far longer than any wait the tests expect.
#ifndef EARSHOT_TESTS_CORE_GATE_H
#define EARSHOT_TESTS_CORE_GATE_H

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "HangGuard.h"

namespace earshot {
namespace testing {

// Ten seconds, scaled for a sanitized build.
inline const std::chrono::milliseconds kHangGuard = hangGuard(std::chrono::seconds(10));

class Gate {
  public:
    void open() {
        std::lock_guard<std::mutex> lock(mMutex);
        mOpen = true;
        mOpened.notify_all();
    }

    bool wait(std::chrono::milliseconds guard = kHangGuard) const {
        std::unique_lock<std::mutex> lock(mMutex);
        return mOpened.wait_for(lock, guard, [this] { return mOpen; });
    }

    bool isOpen() const {
        std::lock_guard<std::mutex> lock(mMutex);
        return mOpen;
    }

  private:
    mutable std::mutex mMutex;
    mutable std::condition_variable mOpened;
    bool mOpen = false;
};

}  // namespace testing
}  // namespace earshot

#endif  // EARSHOT_TESTS_CORE_GATE_H
