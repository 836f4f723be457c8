/*
 * Maps trace values to image coordinates. The constructor finds the time span and fixes both
 * panels; the three mapping methods then only scale into those, so they can be called in any
 * order. Image y grows downwards.
 */
#include "tools/plot/PlotLayout.h"

#include <algorithm>

namespace earshot {
namespace tool {

namespace {

// Margins around the panels, for the axes' labels, and the space between the panels.
constexpr double kLeftMargin = 70.0;
constexpr double kRightMargin = 20.0;
constexpr double kTopMargin = 30.0;
constexpr double kBottomMargin = 45.0;
constexpr double kPanelGap = 35.0;
// The level panel's share of the height the panels have.
constexpr double kLevelShare = 0.4;
// The shortest time span drawn: one frame.
constexpr double kMinSpanS = 0.01;

constexpr Rgb kPhraseColours[] = {
    {0.0, 0.55, 0.25}, {0.55, 0.2, 0.7}, {0.95, 0.55, 0.0}, {0.0, 0.6, 0.7}, {0.6, 0.45, 0.2}};

}  // namespace

Rgb phraseColour(size_t index) {
    // The colours repeat: with five of them, index 5 gets the colour of index 0.
    return kPhraseColours[index % (sizeof kPhraseColours / sizeof kPhraseColours[0])];
}

PlotLayout::PlotLayout(const reference::Trace& trace, int width, int height)
    : mWidth(width), mHeight(height) {
    mStartS = trace.rows.front().timeS;
    mEndS = trace.rows.front().timeS;
    // Looks at every row, so the rows need not be in time order.
    for (const reference::TraceRow& row : trace.rows) {
        mStartS = std::min(mStartS, row.timeS);
        mEndS = std::max(mEndS, row.timeS);
    }
    // Keeps the span above zero, as x divides by it; a trace of one row needs this.
    mEndS = std::max(mEndS, mStartS + kMinSpanS);
    const double panelsWidth = width - kLeftMargin - kRightMargin;
    const double panelsHeight = height - kTopMargin - kBottomMargin - kPanelGap;
    // At height 600 the panels share 490: the level panel takes 196 from 30, the confidence panel
    // 294 from 261 to 555.
    mLevel = {kLeftMargin, kTopMargin, panelsWidth, panelsHeight * kLevelShare};
    mConfidence = {kLeftMargin, mLevel.bottom() + kPanelGap, panelsWidth,
                   panelsHeight * (1.0 - kLevelShare)};
}

double PlotLayout::x(double timeS) const {
    return mLevel.left + (timeS - mStartS) / (mEndS - mStartS) * mLevel.width;
}

double PlotLayout::levelY(double dbfs) const {
    const double clamped = std::clamp(dbfs, kLevelFloorDbfs, 0.0);
    // Both values are negative, so 0 dBFS lands at the top and -45 halfway down.
    return mLevel.top + clamped / kLevelFloorDbfs * mLevel.height;
}

double PlotLayout::confidenceY(double confidence) const {
    const double clamped = std::clamp(confidence, 0.0, 100.0);
    return mConfidence.bottom() - clamped / 100.0 * mConfidence.height;
}

}  // namespace tool
}  // namespace earshot
