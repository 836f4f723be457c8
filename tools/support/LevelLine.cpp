/*
 * Condenses trace rows into one text line per ten. take() must see the header before any row,
 * since the number of phrase ids it gives is what each row is parsed against; render() then draws
 * the input level from the latest row.
 */
#include "tools/support/LevelLine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace earshot {
namespace tool {

bool LevelLine::take(const std::string& traceLine, std::string* shown) {
    if (!mHaveHeader) {
        mHaveHeader = reference::parseTraceHeader(traceLine, &mPhraseIds);
        return false;
    }
    reference::TraceRow row;
    // A line that does not parse as a row is skipped and does not count towards the ten.
    if (!reference::parseTraceRow(traceLine, mPhraseIds.size(), &row)) return false;
    for (size_t p = 0; p < row.confidences.size(); ++p) {
        if (mRows == 0 || row.confidences[p] > mBest) {
            mBest = row.confidences[p];
            mBestPhrase = p;
        }
    }
    mLast = std::move(row);
    if (++mRows < kRowsPerLine) return false;
    *shown = render();
    mRows = 0;
    return true;
}

std::string LevelLine::render() const {
    const float span = -kBarFloorDbfs;
    const size_t width = static_cast<size_t>(span / kBarStepDb);
    // Clamping keeps filled between 0 and width, so width - filled cannot wrap around. At -50 dBFS
    // the level is 30 dB above the floor, which fills 12 of the 32 characters.
    const float above = std::clamp(mLast.inputDbfs - kBarFloorDbfs, 0.0f, span);
    const size_t filled = static_cast<size_t>(std::lround(above / kBarStepDb));
    char head[64];
    std::snprintf(head, sizeof head, "%8.2f s  input %6.1f dBFS ", mLast.timeS,
                  static_cast<double>(mLast.inputDbfs));
    std::string line =
        std::string(head) + "[" + std::string(filled, '#') + std::string(width - filled, '.') + "]";
    if (mPhraseIds.empty()) return line;
    line += "  best " + std::to_string(mBest) + " (level " +
            std::to_string(mLast.levels[mBestPhrase]) + ") phrase " +
            std::to_string(mPhraseIds[mBestPhrase]);
    return line;
}

}  // namespace tool
}  // namespace earshot
