// The trace plotter's images, read back with cairo: their size, and the curves' pixels where
// PlotLayout puts the trace's values.

#include <cairo.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tools/plot/PlotLayout.h"
#include "tools/plot/TracePlot.h"

namespace {

using earshot::reference::Trace;
using earshot::reference::TraceRow;
using earshot::tool::PlotFormat;
using earshot::tool::PlotLayout;
using earshot::tool::Rgb;

// The SVG test spells out 900 and 500 in the text it expects, so these sizes and that text must
// change together.
constexpr int kWidth = 900;
constexpr int kHeight = 500;

// Two seconds of one phrase (id 7, level 55): input at -60 dBFS and confidence 20 for the first,
// -20 dBFS and 80 for the second, detected at 1.5 s.
Trace stepTrace() {
    Trace trace;
    // The confidences and levels of each row follow the order of this list, so their one entry
    // belongs to phrase 7.
    trace.phraseIds = {7};
    // 201 rows, 10 ms apart, from 0 to 2.00 s. Row 100, at 1.00 s, is the first with the second
    // set of values, and row 150, at 1.50 s, holds the detection.
    for (int i = 0; i <= 200; ++i) {
        TraceRow row;
        row.timeS = i * 0.01;
        const bool second = i >= 100;
        row.inputDbfs = second ? -20.0f : -60.0f;
        row.confidences = {second ? 80u : 20u};
        row.levels = {55};
        if (i == 150) row.detected = {7};
        trace.rows.push_back(row);
    }
    return trace;
}

cairo_status_t readBytes(void* closure, unsigned char* data, unsigned int length) {
    // The closure is the PNG's bytes with the offset reached so far. Cairo wants exactly length
    // bytes on each call, so running short is an error and not a partial read.
    auto* at = static_cast<std::pair<const std::vector<uint8_t>*, size_t>*>(closure);
    if (at->second + length > at->first->size()) return CAIRO_STATUS_READ_ERROR;
    std::copy(at->first->begin() + static_cast<long>(at->second),
              at->first->begin() + static_cast<long>(at->second + length), data);
    at->second += length;
    return CAIRO_STATUS_SUCCESS;
}

class Image {
  public:
    explicit Image(const std::vector<uint8_t>& png) {
        // A local is enough for the closure, as cairo reads the whole stream before the call below
        // returns.
        std::pair<const std::vector<uint8_t>*, size_t> at{&png, 0};
        mSurface = cairo_image_surface_create_from_png_stream(readBytes, &at);
    }
    ~Image() { cairo_surface_destroy(mSurface); }
    // Cairo returns a surface in an error state, not null, when the PNG can't be read, so this has
    // to be asked before the pixels are used.
    bool ok() const { return cairo_surface_status(mSurface) == CAIRO_STATUS_SUCCESS; }
    int width() const { return cairo_image_surface_get_width(mSurface); }
    int height() const { return cairo_image_surface_get_height(mSurface); }

    // Reads cairo's 32-bit pixel, a native-endian word with red in bits 16 to 23, green in 8 to 15
    // and blue in 0 to 7; the top byte is ignored. Rows are stride bytes apart, which may be more
    // than four times the width. The caller must keep x and y inside the image.
    Rgb at(int x, int y) const {
        const unsigned char* data = cairo_image_surface_get_data(mSurface);
        const int stride = cairo_image_surface_get_stride(mSurface);
        uint32_t pixel;
        std::memcpy(&pixel, data + y * stride + x * 4, sizeof pixel);
        return {((pixel >> 16) & 0xff) / 255.0, ((pixel >> 8) & 0xff) / 255.0,
                (pixel & 0xff) / 255.0};
    }

    // Whether a pixel within two of (x, y) has colour, give or take what smoothing leaves.
    bool near(double x, double y, const Rgb& colour) const {
        // Looks at the 25 pixels of a 5 by 5 square, which allows for line width and for rounding
        // to whole pixels.
        for (int dy = -2; dy <= 2; ++dy) {
            for (int dx = -2; dx <= 2; ++dx) {
                if (alike(at(static_cast<int>(std::lround(x)) + dx,
                             static_cast<int>(std::lround(y)) + dy),
                          colour)) {
                    return true;
                }
            }
        }
        return false;
    }

    static bool alike(const Rgb& a, const Rgb& b) {
        // Each channel may differ by less than 0.08, about 20 steps of 255, and all three must
        // agree.
        return std::fabs(a.red - b.red) < 0.08 && std::fabs(a.green - b.green) < 0.08 &&
               std::fabs(a.blue - b.blue) < 0.08;
    }

  private:
    cairo_surface_t* mSurface;
};

TEST(PlotTest, PngCurvesLieWhereTheTracePutsThem) {
    const Trace trace = stepTrace();
    std::vector<uint8_t> png;
    std::string error;
    ASSERT_TRUE(earshot::tool::plotTrace(trace, PlotFormat::kPng, kWidth, kHeight, &png, &error))
        << error;
    Image image(png);
    ASSERT_TRUE(image.ok());
    EXPECT_EQ(image.width(), kWidth);
    EXPECT_EQ(image.height(), kHeight);

    // Built from the same trace and size as the image, so that its coordinates apply to it. The
    // phrase's colour goes by its place in the trace, 0, and not by its id, 7.
    const PlotLayout layout(trace, kWidth, kHeight);
    const Rgb phrase = earshot::tool::phraseColour(0);
    struct Probe {
        double timeS;
        double dbfs;
        double confidence;
    };
    // The probes keep clear of the step at 1.0 s and the detection at 1.5 s, where upright strokes
    // could put a colour at heights the curve does not hold.
    for (const Probe& p :
         {Probe{0.3, -60, 20}, Probe{0.7, -60, 20}, Probe{1.25, -20, 80}, Probe{1.8, -20, 80}}) {
        SCOPED_TRACE(p.timeS);
        const double x = layout.x(p.timeS);
        EXPECT_TRUE(image.near(x, layout.levelY(p.dbfs), earshot::tool::kInputColour));
        EXPECT_TRUE(image.near(x, layout.confidenceY(p.confidence), phrase));
        // And not where the other second's values lie.
        const double otherDbfs = p.dbfs == -60 ? -20 : -60;
        // At 0.3 s the curves lie at -60 and 20, so the colours must be absent at -20 and 80. This
        // catches a plot that draws both values, or fills the space between.
        const double otherConfidence = p.confidence == 20 ? 80 : 20;
        EXPECT_FALSE(image.near(x, layout.levelY(otherDbfs), earshot::tool::kInputColour));
        EXPECT_FALSE(image.near(x, layout.confidenceY(otherConfidence), phrase));
    }
    // The detection crosses both panels at its time, and only there.
    for (double y : {layout.levelY(-40), layout.confidenceY(40)}) {
        // -40 dBFS and confidence 40 lie away from the curves' steady values and from the level
        // line at 55, so the colour found there is the detection's own.
        EXPECT_TRUE(image.near(layout.x(1.5), y, earshot::tool::kDetectionColour));
        EXPECT_FALSE(image.near(layout.x(1.0), y, earshot::tool::kDetectionColour));
    }
    // The level line is dashed: along it, both its colour and the background.
    size_t dashes = 0, spaces = 0;
    const int y = static_cast<int>(std::lround(layout.confidenceY(55)));
    // Up to 0.9 s the confidence stays at 20, so along the row for 55 the phrase's colour can only
    // come from the level line. Single pixels are read, since near() would blur the gaps.
    for (int x = static_cast<int>(layout.x(0.1)); x < static_cast<int>(layout.x(0.9)); ++x) {
        if (Image::alike(image.at(x, y), phrase)) ++dashes;
        if (Image::alike(image.at(x, y), earshot::tool::kBackgroundColour)) ++spaces;
    }
    // A missing line fails the first count and a solid one the second.
    EXPECT_GT(dashes, 20u);
    EXPECT_GT(spaces, 20u);
}

TEST(PlotTest, SvgIsAnImageOfTheSizeAsked) {
    std::vector<uint8_t> svg;
    std::string error;
    ASSERT_TRUE(
        earshot::tool::plotTrace(stepTrace(), PlotFormat::kSvg, kWidth, kHeight, &svg, &error))
        << error;
    const std::string text(svg.begin(), svg.end());
    // Searching backwards from position 0 can only match at the very start, so this asks for a
    // prefix.
    EXPECT_EQ(text.rfind("<?xml", 0), 0u) << text.substr(0, 100);
    EXPECT_NE(text.find("width=\"900pt\" height=\"500pt\""), std::string::npos);
    EXPECT_NE(text.find("</svg>"), std::string::npos);
}

TEST(PlotTest, ALoneRowStillDraws) {
    Trace trace = stepTrace();
    // One row leaves a time span of zero length, which the plot must still turn into an image of
    // full size.
    trace.rows.resize(1);
    std::vector<uint8_t> png;
    std::string error;
    ASSERT_TRUE(earshot::tool::plotTrace(trace, PlotFormat::kPng, kWidth, kHeight, &png, &error));
    Image image(png);
    ASSERT_TRUE(image.ok());
    EXPECT_EQ(image.width(), kWidth);
}

// Once every test has drawn, cairo's caches go, as the tool lets them go.
class ReleaseDrawingCaches : public ::testing::Environment {
  public:
    // GoogleTest calls this once, after the last test, so no test can draw again after the caches
    // are gone.
    void TearDown() override { earshot::tool::releaseDrawingCaches(); }
};

// GoogleTest takes ownership of the environment and deletes it, so nothing here may. Registering
// it from a namespace-scope initialiser puts it in place before main runs the tests.
const ::testing::Environment* const kReleaseCaches =
    ::testing::AddGlobalTestEnvironment(new ReleaseDrawingCaches);

}  // namespace
