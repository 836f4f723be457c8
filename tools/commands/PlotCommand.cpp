// earshot plot: draws a trace that `listen --trace` wrote (input level, each phrase's confidence
// and level, the detections, on one time axis) as a PNG or SVG image.

#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <system_error>

#include "modules/reference/format/TraceFormat.h"
#include "tools/commands/Entries.h"
#include "tools/plot/PlotLayout.h"
#include "tools/plot/TracePlot.h"
#include "tools/support/AtomicFile.h"
#include "tools/support/CommandHelp.h"
#include "tools/support/Plural.h"
#include "tools/support/UsageErrors.h"

namespace earshot {
namespace tool {

namespace plot_command {
namespace {

// Reads a trace file, draws it in memory and writes the image in one step at the end. run() first
// settles the format from the output's extension and refuses to overwrite the trace itself, then
// parses, checks that there are rows, draws and replaces the output. An unreadable, malformed or
// empty trace therefore leaves an existing image untouched.
struct Options {
    std::string trace;
    std::string output;
    int width = kDefaultPlotWidth;
    int height = kDefaultPlotHeight;
};

// The format the output's extension names; false when it names neither.
bool formatOf(const std::string& output, PlotFormat* format) {
    // Only the last extension counts and case matters: "a.b.svg" gives ".svg", while "a.PNG" is
    // refused. A file named just ".png" has no extension by the standard library's rules and is
    // refused too.
    const std::string extension = std::filesystem::path(output).extension().string();
    if (extension == ".png") {
        *format = PlotFormat::kPng;
    } else if (extension == ".svg") {
        *format = PlotFormat::kSvg;
    } else {
        return false;
    }
    return true;
}

int run(const Options& options, const CommandContext& context) {
    PlotFormat format = PlotFormat::kPng;
    if (!formatOf(options.output, &format)) {
        return context.fail("-o: " + options.output + " must end in .png or .svg", kExitUsage);
    }
    std::error_code ec;
    // Returns false through ec when the output does not exist yet, which is the usual case and
    // lets the command go on.
    if (std::filesystem::equivalent(options.output, options.trace, ec)) {
        return context.fail("the output " + options.output + " is the trace; name another file",
                            kExitUsage);
    }
    std::ifstream in(options.trace);
    if (!in) return context.fail("cannot read " + options.trace);
    reference::Trace trace;
    std::string error;
    if (!reference::parseTrace(in, &trace, &error)) {
        return context.fail(options.trace + ": " + error);
    }
    // The summary line below calls front() and back() on the rows, which is undefined on an empty
    // vector, so this check must stay ahead of it.
    if (trace.rows.empty()) {
        return context.fail(options.trace + ": no rows to plot (no recognition ran)");
    }
    std::vector<uint8_t> image;
    // The result is kept instead of tested at once, so that the drawing caches are released
    // whether or not drawing worked. The output is replaced only if it did.
    const bool drawn = plotTrace(trace, format, options.width, options.height, &image, &error);
    releaseDrawingCaches();  // Nothing more is drawn in this process.
    if (!drawn || !replaceFile(options.output, image, &error)) return context.fail(error);
    std::cout << "wrote " << options.output << ": " << counted(trace.rows.size(), "frame")
              << " from " << trace.rows.front().timeS << " s to " << trace.rows.back().timeS
              << " s, " << counted(trace.phraseIds.size(), "phrase") << "\n";
    return kExitSuccess;
}

CommandRun declare(CLI::App* command) {
    describeCommand(command, {}, "the trace could not be read, or the image could not be written");
    auto options = std::make_shared<Options>();
    command->add_option("trace", options->trace, "trace file that listen --trace wrote")
        ->required()
        ->check(CLI::ExistingFile);
    command->add_option("-o,--output", options->output, "image to write: FILE.png or FILE.svg")
        ->required()
        ->type_name("FILE");
    // One validator serves both sides, so width and height share the same limits and a size
    // outside them is refused during parsing, before run() starts.
    const auto side = CLI::Range(kMinPlotSide, kMaxPlotSide);
    command->add_option("--width", options->width, "image width in pixels")->check(side);
    command->add_option("--height", options->height, "image height in pixels")->check(side);
    return [options](const CommandContext& context) { return run(*options, context); };
}

}  // namespace
}  // namespace plot_command

Command plotCommand() {
    return {"plot", "draw a listen --trace file: input level, confidences, levels, detections",
            plot_command::declare};
}

}  // namespace tool
}  // namespace earshot
