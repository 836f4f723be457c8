/*
 * Renders a trace into PNG or SVG bytes with cairo. PlotLayout maps times, levels and confidences
 * to pixels, and the helpers here share one cairo context, whose colour, line width, dash and font
 * stay set until something changes them. plotTrace makes the surface, has draw paint it from back
 * to front, then checks the status that cairo has kept and completes the byte stream. Both formats
 * deliver their bytes through appendBytes into the caller's vector.
 */
#include "tools/plot/TracePlot.h"

#include <cairo-svg.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>

#include "tools/plot/PlotLayout.h"

namespace earshot {
namespace tool {

namespace {

using reference::Trace;
using reference::TraceRow;

// Lines are at least 2 pixels wide, so that some pixel of each is wholly covered and shows its
// colour unblended wherever it lies.
constexpr double kCurveWidth = 2.0;
constexpr double kInputWidth = 2.0;
constexpr double kDetectionWidth = 2.0;
constexpr double kGridWidth = 1.0;
constexpr double kDash = 6.0;
constexpr double kFontSize = 12.0;
constexpr Rgb kGridColour{0.88, 0.88, 0.88};
constexpr Rgb kTextColour{0.15, 0.15, 0.15};
// Rows further apart than this are a pause in the recognition: the curves break there.
constexpr double kGapS = 0.015;
// About this many time ticks fit the axis.
constexpr double kTimeTicks = 10.0;
constexpr double kLevelTickDb = 15.0;
constexpr double kConfidenceTick = 25.0;

void setColour(cairo_t* cr, const Rgb& colour) {
    cairo_set_source_rgb(cr, colour.red, colour.green, colour.blue);
}

// A step of 1, 2 or 5 times a power of ten that cuts span into about kTimeTicks parts.
double niceStep(double span) {
    // A span of 30 s gives rough 3 and power 1, so 5 is the first step that is large enough. A
    // span of 0.7 s gives rough 0.07 and power 0.01: even 0.05 is too small, and the last return
    // gives 0.1.
    const double rough = span / kTimeTicks;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    for (double factor : {1.0, 2.0, 5.0}) {
        if (factor * power >= rough) return factor * power;
    }
    return 10.0 * power;
}

std::string number(double value, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// y is the baseline. alignX is the share of the text's width that lies left of x: 0 starts the
// text at x, 0.5 centres it and 1 ends it there. The colour and font are whatever the context
// holds.
void text(cairo_t* cr, double x, double y, const std::string& s, double alignX = 0.0) {
    cairo_text_extents_t extents;
    cairo_text_extents(cr, s.c_str(), &extents);
    cairo_move_to(cr, x - alignX * extents.width, y);
    cairo_show_text(cr, s.c_str());
}

void horizontalGrid(cairo_t* cr, const Panel& panel, double y, const std::string& label) {
    setColour(cr, kGridColour);
    cairo_set_line_width(cr, kGridWidth);
    cairo_move_to(cr, panel.left, y);
    cairo_line_to(cr, panel.right(), y);
    cairo_stroke(cr);
    setColour(cr, kTextColour);
    // The label ends 6 pixels left of the panel. Its baseline sits a third of the font size, 4
    // pixels, below the line, so that the digits look centred on it.
    text(cr, panel.left - 6.0, y + kFontSize / 3.0, label, 1.0);
}

void drawAxes(cairo_t* cr, const PlotLayout& layout) {
    const Panel& level = layout.levelPanel();
    const Panel& confidence = layout.confidencePanel();
    for (double db = 0.0; db >= kLevelFloorDbfs; db -= kLevelTickDb) {
        horizontalGrid(cr, level, layout.levelY(db), number(db, 0));
    }
    for (double c = 0.0; c <= 100.0; c += kConfidenceTick) {
        horizontalGrid(cr, confidence, layout.confidenceY(c), number(c, 0));
    }
    const double step = niceStep(layout.endS() - layout.startS());
    // Enough decimals to tell neighbouring ticks apart: a step of 0.05 has -log10 of about 1.3,
    // hence 2 decimals, while steps of a second or more need none.
    const int decimals = step >= 1.0 ? 0 : static_cast<int>(std::ceil(-std::log10(step)));
    // The first tick is the first multiple of step at or after the start: from 1.2 s with a step
    // of 0.5, that is 1.5. The small margin keeps a tick that falls on the end from being lost to
    // rounding as t adds up.
    for (double t = std::ceil(layout.startS() / step) * step; t <= layout.endS() + 1e-9;
         t += step) {
        const double x = layout.x(t);
        setColour(cr, kGridColour);
        cairo_set_line_width(cr, kGridWidth);
        for (const Panel* panel : {&level, &confidence}) {
            cairo_move_to(cr, x, panel->top);
            cairo_line_to(cr, x, panel->bottom());
        }
        cairo_stroke(cr);
        setColour(cr, kTextColour);
        text(cr, x, confidence.bottom() + kFontSize + 4.0, number(t, decimals), 0.5);
    }
    // The frames come after the grid, so that they cover the pale lines that run along a panel's
    // edges.
    setColour(cr, kTextColour);
    cairo_set_line_width(cr, kGridWidth);
    for (const Panel* panel : {&level, &confidence}) {
        cairo_rectangle(cr, panel->left, panel->top, panel->width, panel->height);
    }
    cairo_stroke(cr);
    text(cr, confidence.left + confidence.width / 2.0, layout.height() - 8.0, "time (s)", 0.5);
    text(cr, level.left, level.top - 8.0, "input level (dBFS)");
    text(cr, confidence.left, confidence.top - 8.0, "confidence");
}

// Draws a curve through the rows' values at y(row), broken where the rows pause.
void drawCurve(cairo_t* cr, const PlotLayout& layout, const Trace& trace,
               const std::function<double(const TraceRow&)>& y) {
    const TraceRow* previous = nullptr;
    for (const TraceRow& row : trace.rows) {
        const double x = layout.x(row.timeS);
        // With rows at 1.00, 1.01 and 1.05 s, the second is joined to the first, but the third
        // lies 0.04 s on and starts a new piece.
        if (previous == nullptr || row.timeS - previous->timeS > kGapS) {
            cairo_move_to(cr, x, y(row));
        } else {
            cairo_line_to(cr, x, y(row));
        }
        previous = &row;
    }
    // A lone row still shows, as a dot.
    if (trace.rows.size() == 1) cairo_rel_line_to(cr, 0.5, 0.0);
    // One stroke draws the pieces together, in the colour, width and dash the caller has set, and
    // empties the path for the next curve.
    cairo_stroke(cr);
}

// A phrase's position in phraseIds also picks its colour, its legend row and its entries in each
// row's levels and confidences, so those must reach as far as phraseIds does.
void drawPhrases(cairo_t* cr, const PlotLayout& layout, const Trace& trace) {
    const Panel& panel = layout.confidencePanel();
    for (size_t p = 0; p < trace.phraseIds.size(); ++p) {
        setColour(cr, phraseColour(p));
        cairo_set_line_width(cr, kCurveWidth);
        const double dash[] = {kDash, kDash};
        cairo_set_dash(cr, dash, 2, 0.0);
        drawCurve(cr, layout, trace,
                  [&](const TraceRow& r) { return layout.confidenceY(r.levels[p]); });
        // Back to solid lines before the confidence curve. Without this the legend and the
        // detection lines would be dashed too.
        cairo_set_dash(cr, nullptr, 0, 0.0);
        drawCurve(cr, layout, trace,
                  [&](const TraceRow& r) { return layout.confidenceY(r.confidences[p]); });
        // The legend, at the panel's top right.
        const double y = panel.top + 16.0 + 16.0 * static_cast<double>(p);
        const double x = panel.right() - 110.0;
        // The sample line is still in the phrase's colour. It runs 4 pixels above the baseline,
        // level with the middle of the label.
        cairo_move_to(cr, x, y - 4.0);
        cairo_rel_line_to(cr, 20.0, 0.0);
        cairo_stroke(cr);
        setColour(cr, kTextColour);
        text(cr, x + 26.0, y, "phrase " + std::to_string(trace.phraseIds[p]));
    }
}

void drawDetections(cairo_t* cr, const PlotLayout& layout, const Trace& trace) {
    const Panel& level = layout.levelPanel();
    const Panel& confidence = layout.confidencePanel();
    setColour(cr, kDetectionColour);
    cairo_set_line_width(cr, kDetectionWidth);
    for (const TraceRow& row : trace.rows) {
        if (row.detected.empty()) continue;
        const double x = layout.x(row.timeS);
        for (const Panel* panel : {&level, &confidence}) {
            cairo_move_to(cr, x, panel->top);
            cairo_line_to(cr, x, panel->bottom());
        }
        // Stroked before the label is drawn, because text moves the current point of the same
        // path.
        cairo_stroke(cr);
        std::string ids;
        // Phrases detected in the same row share one label, such as "1 3".
        for (uint32_t id : row.detected) ids += (ids.empty() ? "" : " ") + std::to_string(id);
        text(cr, x + 3.0, confidence.top + kFontSize, ids);
    }
}

// Later drawing covers earlier, so the order matters: background, axes, input level, phrases, and
// detections on top. The font is set before drawAxes, which already measures and draws text.
void draw(cairo_t* cr, const PlotLayout& layout, const Trace& trace) {
    setColour(cr, kBackgroundColour);
    cairo_paint(cr);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, kFontSize);
    // Mitred joins would stick out as spikes where a curve turns sharply.
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    drawAxes(cr, layout);
    setColour(cr, kInputColour);
    cairo_set_line_width(cr, kInputWidth);
    drawCurve(cr, layout, trace, [&](const TraceRow& r) { return layout.levelY(r.inputDbfs); });
    drawPhrases(cr, layout, trace);
    drawDetections(cr, layout, trace);
}

// cairo's write callback, with the output vector as closure. The output can come in several
// pieces, so each is appended.
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
    auto* bytes = static_cast<std::vector<uint8_t>*>(closure);
    bytes->insert(bytes->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
using Context = std::unique_ptr<cairo_t, decltype(&cairo_destroy)>;

bool failed(cairo_status_t status, std::string* error) {
    if (status == CAIRO_STATUS_SUCCESS) return false;
    *error = std::string("cannot draw the plot: ") + cairo_status_to_string(status);
    return true;
}

}  // namespace

bool plotTrace(const Trace& trace, PlotFormat format, int width, int height,
               std::vector<uint8_t>* image, std::string* error) {
    // Appending starts from empty. After a failure *image may still hold part of an image.
    image->clear();
    const PlotLayout layout(trace, width, height);
    Surface surface(format == PlotFormat::kSvg
                        ? cairo_svg_surface_create_for_stream(appendBytes, image, width, height)
                        : cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height),
                    cairo_surface_destroy);
    // cairo reports a failed creation through the surface's status, not through a null pointer.
    if (failed(cairo_surface_status(surface.get()), error)) return false;
    {
        Context cr(cairo_create(surface.get()), cairo_destroy);
        draw(cr.get(), layout, trace);
        // A cairo context keeps its first error and ignores later drawing, so one check here
        // covers all of draw.
        if (failed(cairo_status(cr.get()), error)) return false;
    }
    // The image surface has only pixels in memory until now; the SVG surface was given appendBytes
    // when it was created.
    if (format == PlotFormat::kPng) {
        if (failed(cairo_surface_write_to_png_stream(surface.get(), appendBytes, image), error)) {
            return false;
        }
    }
    // An SVG surface writes its last bytes when it is finished.
    cairo_surface_finish(surface.get());
    return !failed(cairo_surface_status(surface.get()), error);
}

void releaseDrawingCaches() {
    // cairo's font faces hold fontconfig's patterns: they go first, then fontconfig's own.
    cairo_debug_reset_static_data();
    FcFini();
}

}  // namespace tool
}  // namespace earshot
