// LevelLine: the line `listen --levels` shows while it listens: the input's level as a number
// and a bar, and the best confidence any phrase reached lately against the level it asked for.
// It is made from the reference device's trace rows (modules/reference/format/TraceFormat.h),
// one line for each kRowsPerLine of them (100 ms of input), so what it shows does not depend on
// how fast the input is read. One thread at a time.
#ifndef EARSHOT_TOOLS_SUPPORT_LEVEL_LINE_H
#define EARSHOT_TOOLS_SUPPORT_LEVEL_LINE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "modules/reference/format/TraceFormat.h"

namespace earshot {
namespace tool {

constexpr size_t kRowsPerLine = 10;
// The bar spans this range of levels, a character for each kBarStepDb.
constexpr float kBarFloorDbfs = -80.0f;
constexpr float kBarStepDb = 2.5f;

class LevelLine {
  public:
    // Takes one line of the trace (without its newline): the header first, then rows. True
    // with *shown when a line is due.
    bool take(const std::string& traceLine, std::string* shown);

  private:
    std::string render() const;

    bool mHaveHeader = false;
    std::vector<uint32_t> mPhraseIds;
    size_t mRows = 0;
    reference::TraceRow mLast;
    // The best confidence since the last line shown, and its phrase's place and level.
    uint32_t mBest = 0;
    size_t mBestPhrase = 0;
};

}  // namespace tool
}  // namespace earshot

#endif  // EARSHOT_TOOLS_SUPPORT_LEVEL_LINE_H
