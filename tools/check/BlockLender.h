// BlockLender: lends the device the records and blocks a check hands it, for the call only.
//
// In heap mode a block is a malloc'd copy freed when the call returns, as the service does it.
// In guarded mode each block ends against an unreadable guard page, and the moment the call
// returns every page of it becomes unreadable too; a SIGSEGV on such a page then ends the child
// with a FAIL verdict naming the block and the call ("read the sound model block after
// load_sound_model returned", "wrote past the end of the properties record during
// get_properties", each with the offset touched and the call that touched it late). Guarded blocks
// are never unmapped, so a late touch always faults.
//
// Threads: lend and giveBack may be called from any thread. installGuardHandler once, in the
// child, before the first guarded block is lent.
#ifndef EARSHOT_TOOLS_CHECK_BLOCK_LENDER_H
#define EARSHOT_TOOLS_CHECK_BLOCK_LENDER_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/check/CallTracker.h"

namespace earshot {
namespace check {

// Catches SIGSEGV on guarded pages and reports it as this child's verdict on verdictFd, naming
// the offset touched and the device call the faulting thread was in by tracker (may be null).
// Other faults keep their default action, so the parent sees the signal.
void installGuardHandler(int verdictFd, const CallTracker* tracker);

class BlockLender {
  public:
    enum class Mode { kHeap, kGuarded };
    explicit BlockLender(Mode mode) : mMode(mode) {}

    // A block holding bytes (zeros when bytes is empty and size is given), to be given to the
    // call named call. what names it in a report: "sound model block", "properties record".
    // Null when no memory is left.
    void* lend(const std::vector<uint8_t>& bytes, const char* what, const char* call);
    void* lendZeroed(size_t size, const char* what, const char* call);
    // The call that block was lent for has returned.
    void giveBack(void* block);

  private:
    void* lendGuarded(const uint8_t* bytes, size_t size, const char* what, const char* call);

    Mode mMode;
};

}  // namespace check
}  // namespace earshot

#endif  // EARSHOT_TOOLS_CHECK_BLOCK_LENDER_H
