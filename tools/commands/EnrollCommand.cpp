// earshot enroll: writes a reference model made from example recordings.

#include "modules/reference/format/ModelFormat.h"

#include <filesystem>
#include <iostream>
#include <memory>
#include <system_error>

#include "tools/commands/Entries.h"
#include "tools/support/AtomicFile.h"
#include "tools/support/CommandHelp.h"
#include "tools/support/Enroll.h"
#include "tools/support/EnrollWords.h"
#include "tools/support/OptionChecks.h"
#include "tools/support/Plural.h"
#include "tools/support/UsageErrors.h"

namespace earshot {
namespace tool {

namespace enroll_command {
namespace {

// Turns recordings, key phrases given as text, or both into an encoded model file. run() parses
// the phrases and refuses an output that is one of the recordings before it enrolls anything; it
// then makes the model, prints how consistent the examples are, encodes the model and replaces the
// output as its last step. A failure before that step leaves an existing output file as it was.
// Results go to standard output, warnings and notes to standard error.
struct Options {
    std::string output;
    std::vector<std::string> samples;
    std::vector<std::string> phrases;  // "ID:TEXT:LOCALE[:USERS]", users comma-separated.
    uint32_t defaultConfidence = reference::kDefaultConfidence;
};

// The sample that is the very file output names (by identity, so another path to the same
// file counts too), or null when none is.
const std::string* sampleAtOutput(const Options& options) {
    for (const std::string& sample : options.samples) {
        std::error_code ec;
        // With an error_code the comparison returns false on failure instead of throwing, so an
        // output that does not exist yet matches no sample. The pointer returned points into
        // options.samples and is valid only as long as options is.
        if (std::filesystem::equivalent(options.output, sample, ec)) return &sample;
    }
    return nullptr;
}

// How consistent each phrase's recordings are, on standard output, and the warnings about them
// on standard error.
void printExampleReports(const std::vector<ExampleReport>& reports,
                         const std::vector<PhraseArgument>& phrases,
                         const CommandContext& context) {
    for (size_t g = 0; g < reports.size(); ++g) {
        for (const std::string& warning : reports[g].warnings) {
            std::cerr << context.prefix() << "warning: " << warning << "\n";
        }
        // This skip comes after the warnings, so a report without consistency text still has its
        // warnings printed.
        if (reports[g].consistency.empty()) continue;
        // Report g belongs to phrase g. A generic model has no phrases, so its line is printed
        // without a phrase heading.
        if (g < phrases.size()) std::cout << "phrase " << phrases[g].id << ": ";
        std::cout << reports[g].consistency << "\n";
    }
}

// Makes the model: from the recordings (and the phrases' words where the speech model knows
// them), or from the phrases' text alone when no recording is given.
bool makeModel(const Options& options, const std::vector<PhraseArgument>& phrases,
               reference::ReferenceModel* model, std::vector<ExampleReport>* reports,
               std::string* error) {
    // On this path *reports stays empty, so printExampleReports() has nothing to print afterwards.
    if (options.samples.empty()) {
        return enrollFromText(phrases, options.defaultConfidence, model, error);
    }
    if (!enrollModel(options.samples, phrases, options.defaultConfidence, model, error, reports)) {
        return false;
    }
    std::vector<std::string> lines;
    std::vector<std::string> notes;
    // Works on the model that enrollModel() has just filled, so it has to come second. Its outcome
    // does not decide success: whatever it notes goes to standard error and the model is still
    // written.
    addWords(options.samples, phrases, model, &lines, &notes);
    for (const std::string& line : lines) std::cout << line << "\n";
    for (const std::string& note : notes) std::cerr << "earshot enroll: " << note << "\n";
    return true;
}

// What the model was made from, for the summary line.
std::string madeFrom(const Options& options) {
    if (options.samples.empty()) return "the phrases' text";
    return counted(options.samples.size(), "recording");
}

int run(const Options& options, const CommandContext& context) {
    std::vector<PhraseArgument> phrases;
    std::string error;
    if (!parsePhraseArguments(options.phrases, &phrases, &error)) {
        return context.fail(error, kExitUsage);
    }
    // Tested before enrolling, because replacing the output at the end would destroy one of the
    // user's own recordings.
    if (const std::string* sample = sampleAtOutput(options)) {
        return context.fail("the output " + options.output + " is the recording " + *sample +
                                "; name another output file",
                            kExitUsage);
    }
    reference::ReferenceModel model;
    std::vector<ExampleReport> reports;
    if (!makeModel(options, phrases, &model, &reports, &error)) return context.fail(error);
    printExampleReports(reports, phrases, context);
    std::vector<uint8_t> bytes = reference::encodeModel(model);
    if (!replaceFile(options.output, bytes, &error)) return context.fail(error);
    // The kind follows from the phrases alone: with none given, the model came from recordings
    // only, since the callback in declare() refuses a command line that has neither.
    std::cout << "wrote " << options.output << ": "
              << (phrases.empty() ? "generic model" : "key-phrase model") << ", "
              << counted(model.templates.size(), "template") << " from " << madeFrom(options)
              << ", " << counted(bytes.size(), "byte") << "\n";
    return kExitSuccess;
}

CommandRun declare(CLI::App* command) {
    describeCommand(
        command, {},
        "a recording could not be read or was refused, or the model could not be written");
    // Parsing fills this after declare() has returned, so the callback and the returned function
    // each hold a share of it.
    auto options = std::make_shared<Options>();
    command->add_option("-o,--output", options->output, "model file to write")->required();
    command
        ->add_option("samples", options->samples,
                     "example recordings (WAV); none for key phrases heard by their text")
        ->check(CLI::ExistingFile);
    command->add_option("--phrase", options->phrases,
                        "key phrase ID:TEXT:LOCALE[:USERS], users comma-separated; "
                        "repeat for several phrases (the samples split evenly among them)");
    command
        ->add_option("--default-confidence", options->defaultConfidence,
                     "level 0-100 that triggers when a recognition asks for none")
        ->check(confidenceLevel());
    // CLI11 calls this once the command's arguments are parsed, which a rule across two options
    // needs. Recordings alone make a generic model and phrases alone are enrolled from their text,
    // so only the lack of both is refused.
    command->callback([options] {
        if (options->samples.empty() && options->phrases.empty()) {
            refuseUsage("samples: at least one recording is required");
        }
    });
    return [options](const CommandContext& context) { return run(*options, context); };
}

}  // namespace
}  // namespace enroll_command

Command enrollCommand() {
    return {"enroll", "make a model from example recordings of a phrase or sound",
            enroll_command::declare};
}

}  // namespace tool
}  // namespace earshot
