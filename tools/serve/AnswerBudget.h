// AnswerBudget: the bytes of answers that wait, unsent, in every connection's queue together,
// against the server's bound. A connection with answers waiting reads no further message while
// the server is over its bound; it asks to be told when the total is back under it.
//
// Used only on the server's I/O thread. The server owns it; it outlives every connection.
#ifndef EARSHOT_TOOLS_SERVE_ANSWER_BUDGET_H
#define EARSHOT_TOOLS_SERVE_ANSWER_BUDGET_H

#include <cstddef>
#include <functional>
#include <vector>

namespace earshot {
namespace serve {

class AnswerBudget {
  public:
    explicit AnswerBudget(size_t limit) : mLimit(limit) {}

    void add(size_t bytes) { mQueued += bytes; }
    // Runs every waiter once the total is back under the bound.
    void release(size_t bytes);

    bool full() const { return mQueued >= mLimit; }
    size_t queued() const { return mQueued; }

    // wake runs (once, on the I/O thread) when the total falls under the bound. It may find
    // the server full again.
    void waitForRoom(std::function<void()> wake);

  private:
    const size_t mLimit;
    size_t mQueued = 0;
    std::vector<std::function<void()>> mWaiting;
};

}  // namespace serve
}  // namespace earshot

#endif  // EARSHOT_TOOLS_SERVE_ANSWER_BUDGET_H
