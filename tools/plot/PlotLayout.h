// PlotLayout: where `earshot plot` puts a trace on its image: two panels on one time axis, the
// input's level above (kLevelFloorDbfs to 0 dBFS) and the phrases' confidences below (0 to 100),
// with the colours each is drawn in. The drawing and its tests use the same layout, so a test
// can look for a curve's pixels where the trace puts them. Plain values; any thread.
#ifndef EARSHOT_TOOLS_PLOT_PLOT_LAYOUT_H
#define EARSHOT_TOOLS_PLOT_PLOT_LAYOUT_H

#include <cstddef>

#include "modules/reference/format/TraceFormat.h"

namespace earshot {
namespace tool {

constexpr int kDefaultPlotWidth = 1200;
constexpr int kDefaultPlotHeight = 600;
constexpr int kMinPlotSide = 300;
constexpr int kMaxPlotSide = 10000;
// Levels below the floor (silence among them) are drawn at it.
constexpr double kLevelFloorDbfs = -90.0;

struct Rgb {
    double red;
    double green;
    double blue;
};

constexpr Rgb kBackgroundColour{1.0, 1.0, 1.0};
constexpr Rgb kInputColour{0.25, 0.35, 0.55};
constexpr Rgb kDetectionColour{0.85, 0.1, 0.1};
// The colour of the trace's phrase at index (its confidence, solid, and its level, dashed).
Rgb phraseColour(size_t index);

struct Panel {
    double left;
    double top;
    double width;
    double height;
    double bottom() const { return top + height; }
    double right() const { return left + width; }
};

class PlotLayout {
  public:
    // trace holds at least one row; width and height lie within kMinPlotSide..kMaxPlotSide.
    PlotLayout(const reference::Trace& trace, int width, int height);

    int width() const { return mWidth; }
    int height() const { return mHeight; }
    double startS() const { return mStartS; }
    double endS() const { return mEndS; }
    const Panel& levelPanel() const { return mLevel; }
    const Panel& confidencePanel() const { return mConfidence; }

    // Image coordinates of a time, an input level and a confidence.
    double x(double timeS) const;
    double levelY(double dbfs) const;
    double confidenceY(double confidence) const;

  private:
    int mWidth;
    int mHeight;
    double mStartS;
    double mEndS;
    Panel mLevel;
    Panel mConfidence;
};

}  // namespace tool
}  // namespace earshot

#endif  // EARSHOT_TOOLS_PLOT_PLOT_LAYOUT_H
