// close: nothing of the module runs or calls back once close has returned.

#include <dirent.h>

#include <chrono>
#include <thread>

#include "tools/check/CheckBodies.h"

namespace earshot {
namespace check {

namespace {

// The threads of this process, counted in /proc; -1 when it cannot be read.
int threadCount() {
    DIR* dir = opendir("/proc/self/task");
    if (dir == nullptr) return -1;
    int count = 0;
    while (struct dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.') ++count;
    }
    closedir(dir);
    return count;
}

// Waits a little for exiting threads to be gone; the count left.
int threadsAfterClose(int before) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSettleMs);
    int count = threadCount();
    while (count > before && std::chrono::steady_clock::now() < deadline) {
        settle(kPollMs);
        count = threadCount();
    }
    return count;
}

}  // namespace

Verdict checkClose(const CheckContext& context) {
    // A runtime that starts a helper thread of its own with the process's first thread (a
    // sanitizer's, in a freshly forked child) must have done so before the count.
    std::thread([] {}).join();
    const int before = threadCount();
    DeviceSession& session = DeviceSession::create(context.tracker, BlockLender::Mode::kHeap);
    if (auto skipped = openOrSkip(context, &session)) return *skipped;
    // With a recognition running when it can: that is when a device has threads to stop.
    Call closeCall = Call::kClose;
    std::string refused;
    std::string ran = "with no recognition running (the module refused every model)";
    if (ModelWatch* watch = loadAny(&session, context.models, &refused)) {
        const int status = session.start(watch);
        if (status == 0) {
            closeCall = Call::kCloseWhileRecognising;
            ran = "while a recognition of " + watch->model->source + " ran";
        } else {
            ran = "with no recognition running (start_recognition returned " +
                  tool::describeDeviceStatus(status) + ")";
        }
    } else if (refused.empty()) {
        ran = "with no recognition running (no model to load)";
    }
    session.close(closeCall);
    const int after = threadsAfterClose(before);
    settle(kSettleMs);
    std::string late = session.violations({ViolationKind::kAfterCloseReturned});
    if (!late.empty()) return fail(late);
    if (before >= 0 && after > before) {
        return fail(callLabel(closeCall), "no thread the module started left once it returns",
                    "left " + std::to_string(after - before) + " thread(s) running");
    }
    return pass("closed " + ran);
}

}  // namespace check
}  // namespace earshot
