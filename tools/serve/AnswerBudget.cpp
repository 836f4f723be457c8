#include "tools/serve/AnswerBudget.h"

#include <utility>

namespace earshot {
namespace serve {

void AnswerBudget::release(size_t bytes) {
    mQueued -= bytes < mQueued ? bytes : mQueued;
    if (full() || mWaiting.empty()) return;
    // A waiter may queue answers and wait again: it waits in the next round.
    std::vector<std::function<void()>> waking;
    waking.swap(mWaiting);
    for (auto& wake : waking) wake();
}

void AnswerBudget::waitForRoom(std::function<void()> wake) { mWaiting.push_back(std::move(wake)); }

}  // namespace serve
}  // namespace earshot
