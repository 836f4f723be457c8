// TracePlot: draws a detection trace (modules/reference/format/TraceFormat.h) as PlotLayout lays
// it out, with cairo: the input's level, each phrase's confidence and its level line (dashed),
// the detections as vertical lines across both panels, axes, ticks and a legend. Any thread.
#ifndef EARSHOT_TOOLS_PLOT_TRACE_PLOT_H
#define EARSHOT_TOOLS_PLOT_TRACE_PLOT_H

#include <cstdint>
#include <string>
#include <vector>

#include "modules/reference/format/TraceFormat.h"

namespace earshot {
namespace tool {

enum class PlotFormat { kPng, kSvg };

// The image's bytes in *image. trace holds at least one row; width and height lie within
// PlotLayout's bounds. False with *error when cairo fails.
bool plotTrace(const reference::Trace& trace, PlotFormat format, int width, int height,
               std::vector<uint8_t>* image, std::string* error);

// Frees what cairo and fontconfig keep for the life of the process once text has been drawn
// (their font caches), so that a leak checker finds nothing left at exit. Call it only when no drawing is under way
// and none will follow, at the end of the process.
void releaseDrawingCaches();

}  // namespace tool
}  // namespace earshot

#endif  // EARSHOT_TOOLS_PLOT_TRACE_PLOT_H
