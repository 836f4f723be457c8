// earshot model show: what a reference model file holds, as the device's own reader reads it.

#include <nlohmann/json.hpp>

#include "modules/reference/features/Features.h"
#include "modules/reference/format/ModelFormat.h"

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "tools/commands/Entries.h"
#include "tools/support/CommandHelp.h"
#include "tools/support/ModelFile.h"

namespace earshot {
namespace tool {

namespace model_command {
namespace {

// Reads a model file, decodes it and prints what it holds as an aligned text table or as one JSON
// object. show() goes from file to bytes, to a signature check, to a decoded ReferenceModel, and
// stops with its own message at the first step that fails, so the printers only see a model that
// decoded. The small text helpers each turn one field into a string and write "none" for an empty
// list.
struct Options {
    std::string file;
    bool json = false;
};

// Used for the JSON output, where the value is a single word; printText() writes "key phrase" with
// a space. Any kind other than kKeyPhrase is reported as generic.
const char* kindName(reference::ModelKind kind) {
    return kind == reference::ModelKind::kKeyPhrase ? "keyphrase" : "generic";
}

// An example stores frames and no duration, so its length is the frame count times kFrameMs. With
// 10 ms frames, 72 frames would give 720 ms.
uint32_t durationMs(const reference::FeatureMatrix& example) {
    return static_cast<uint32_t>(example.frames()) * reference::kFrameMs;
}

// Dividing by 1000.0 keeps the fraction, so 720 gives "0.72 s". The largest uint32_t gives 12
// characters, well within the buffer.
std::string secondsText(uint32_t ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", ms / 1000.0);
    return text;
}

// "3 (0.72 s, 0.70 s, 0.75 s)", or "none" (a phrase heard by its words alone)
std::string examplesText(const reference::PhraseTemplate& t) {
    if (t.examples.empty()) return "none";
    std::string text = std::to_string(t.examples.size()) + " (";
    for (size_t i = 0; i < t.examples.size(); ++i) {
        // The separator goes before every example but the first, so the list has no trailing comma
        // before the closing parenthesis.
        if (i > 0) text += ", ";
        text += secondsText(durationMs(t.examples[i]));
    }
    return text + ")";
}

// "hello (HH AH L OW), computer (K AH M P Y UW T ER)", or "none".
std::string wordsText(const reference::PhraseTemplate& t) {
    if (t.words.empty()) return "none";
    std::string text;
    for (const reference::WordPronunciation& word : t.words) {
        if (!text.empty()) text += ", ";
        text += word.word + " (" + word.phones + ")";
    }
    return text;
}

std::string usersText(const std::vector<uint32_t>& users) {
    if (users.empty()) return "none";
    std::string text;
    // The separator is empty while text is still empty, so users 0 and 10 give "0 10".
    for (uint32_t user : users) text += (text.empty() ? "" : " ") + std::to_string(user);
    return text;
}

void printText(const std::string& file, const reference::ReferenceModel& model) {
    const bool isPhrase = model.kind == reference::ModelKind::kKeyPhrase;
    std::cout << "file:            " << file << "\n"
              << "format version:  " << model.version << "\n"
              << "kind:            " << (isPhrase ? "key phrase" : "generic") << "\n";
    for (const reference::PhraseTemplate& t : model.templates) {
        if (isPhrase) {
            std::string heading = "phrase " + std::to_string(t.phraseId) + ":";
            // Pads the heading to the 17 columns the other labels take up: "phrase 1:" is 9
            // characters and gets 8 spaces, which puts the quoted text in line with the values
            // below it.
            heading.resize(17, ' ');
            std::cout << heading << "\"" << t.text << "\"\n"
                      << "  locale:        " << t.locale << "\n"
                      << "  users:         " << usersText(t.users) << "\n";
        } else {
            std::cout << "sound:\n";
        }
        std::cout << "  default level: " << t.defaultConfidence << "\n"
                  << "  examples:      " << examplesText(t) << "\n";
        // Shown only from format version 3 on, so an older model has no words line at all instead
        // of one that says "none".
        if (model.version >= 3) std::cout << "  words:         " << wordsText(t) << "\n";
    }
}

// Gives more than the text form: frame counts and recognition modes as well. The words list is
// present whatever the format version, and is empty when a phrase has none.
void printJson(const std::string& file, const reference::ReferenceModel& model) {
    nlohmann::json phrases = nlohmann::json::array();
    for (const reference::PhraseTemplate& t : model.templates) {
        // Made as an array explicitly, because a default nlohmann::json is null; a phrase without
        // examples then gives [] and not null.
        nlohmann::json examples = nlohmann::json::array();
        for (const reference::FeatureMatrix& example : t.examples) {
            examples.push_back(
                {{"frames", example.frames()}, {"duration_ms", durationMs(example)}});
        }
        nlohmann::json words = nlohmann::json::array();
        for (const reference::WordPronunciation& word : t.words) {
            words.push_back({{"word", word.word}, {"phones", word.phones}});
        }
        phrases.push_back({{"id", t.phraseId},
                           {"text", t.text},
                           {"locale", t.locale},
                           {"users", t.users},
                           {"recognition_modes", t.recognitionModes},
                           {"default_level", t.defaultConfidence},
                           {"examples", examples},
                           {"words", words}});
    }
    nlohmann::json json = {{"file", file},
                           {"format_version", model.version},
                           {"kind", kindName(model.kind)},
                           {"phrases", phrases}};
    std::cout << json.dump() << "\n";
}

int show(const Options& options, const CommandContext& context) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!readModelFile(options.file, &bytes, &error)) return context.fail(error);
    // Tested apart from decoding so that the user can tell a file of another kind from a reference
    // model that is damaged.
    if (!hasReferenceSignature(bytes)) {
        return context.fail(options.file + ": not a reference model");
    }
    reference::ReferenceModel model;
    if (!reference::decodeModel(bytes.data(), bytes.size(), &model, &error)) {
        return context.fail(options.file + ": damaged reference model: " + error);
    }
    if (options.json) {
        printJson(options.file, model);
    } else {
        printText(options.file, model);
    }
    return kExitSuccess;
}

CommandRun declare(CLI::App* command) {
    auto options = std::make_shared<Options>();
    // Exactly one subcommand must follow, so a bare `earshot model` is a parse error and the
    // function returned below runs only when show was given.
    command->require_subcommand(1);
    // The options every command takes may follow the subcommand too.
    command->fallthrough();
    CLI::App* showCommand =
        command->add_subcommand("show", "print a reference model's phrases, examples and levels");
    showCommand->add_option("file", options->file, "model file, as `earshot enroll` writes it")
        ->required();
    showCommand->add_flag("--json", options->json, "print one JSON object");
    constexpr char kFailureMeans[] = "the model file could not be read or is not a reference model";
    // Both levels get the same description, so the help of `model` and of `model show` agree on
    // what a failure means.
    describeCommand(command, {}, kFailureMeans);
    describeCommand(showCommand, {}, kFailureMeans);
    // The function belongs to the parent command yet calls show() directly, which holds only while
    // show is the sole subcommand; a second one would need a choice here.
    return [options](const CommandContext& context) { return show(*options, context); };
}

}  // namespace
}  // namespace model_command

Command modelCommand() {
    return {"model", "inspect a reference model file", model_command::declare};
}

}  // namespace tool
}  // namespace earshot
