/*
 * Writes the environment and exit code sections of a command's help and reads them back.
 * describeCommand() lays both out through entries() and appends them to the command's footer;
 * parseFooter() recovers titles, names and meanings from such text. The two depend on one layout:
 * titles start at the margin, entries are indented by kIndent, and at least two spaces part a name
 * from its meaning. Changing one side means changing the other.
 */
#include "tools/support/CommandHelp.h"

#include <algorithm>
#include <sstream>

#include "modules/reference/format/Environment.h"
#include "tools/support/ExitCodes.h"

namespace earshot {
namespace tool {

namespace {

constexpr char kIndent[] = "  ";
constexpr char kNone[] = "(none)";

// Pads each name to the longest one plus two spaces, so the meanings line up. With names of 1 and
// 4 characters, the first gets 5 spaces and the second 2. An entry without a meaning gets no
// padding, so its line has no trailing spaces.
std::string entries(const std::vector<std::pair<std::string, std::string>>& items) {
    size_t width = 0;
    for (const auto& item : items) width = std::max(width, item.first.size());
    std::string text;
    for (const auto& [name, meaning] : items) {
        text += kIndent + name;
        if (!meaning.empty()) text += std::string(width - name.size() + 2, ' ') + meaning;
        text += "\n";
    }
    return text;
}

}  // namespace

EnvironmentVariable modulePathVariable() {
    return {"EARSHOT_MODULE_PATH",
            "folders (colon-separated) searched for the device module before the default one"};
}

EnvironmentVariable referenceInputVariable() {
    return {reference::kInputVariable,
            "the reference device's default input: a recording, -, fd:N or alsa:NAME"};
}

EnvironmentVariable referenceFormatVariable() {
    return {reference::kFormatVariable,
            "the layout of raw PCM on - or fd:N, ENCODING:RATE:CHANNELS (s16le:16000:1)"};
}

EnvironmentVariable referencePaceVariable() {
    return {reference::kPaceVariable, std::string("how the reference device reads inputs: ") +
                                          reference::kPaceRealtime + " (as spoken) or " +
                                          reference::kPaceFast + " (as fast as detection goes)"};
}

EnvironmentVariable referenceTraceVariable() {
    return {reference::kTraceVariable,
            "a file or fd:N the reference device writes its detection trace to (--trace and "
            "--levels set it)"};
}

void describeCommand(CLI::App* command, const std::vector<EnvironmentVariable>& variables,
                     const std::string& failureMeans) {
    std::vector<std::pair<std::string, std::string>> environment;
    for (const EnvironmentVariable& v : variables) environment.emplace_back(v.name, v.meaning);
    // An empty list still gets an entry, so the help says outright that nothing is read;
    // parseFooter() drops it again.
    if (environment.empty()) environment.emplace_back(kNone, "");
    const std::vector<std::pair<std::string, std::string>> exits = {
        {std::to_string(kExitSuccess), "success"},
        {std::to_string(kExitFailure), failureMeans},
        {std::to_string(kExitUsage),
         "usage error: the command line is wrong (said on standard "
         "error)"}};
    // After what the command's footer already says.
    std::string footer = command->get_footer();
    // Ends an unfinished last line, then adds a blank one: "Note" becomes "Note", an empty line,
    // then the sections. An empty footer gets neither.
    if (!footer.empty() && footer.back() != '\n') footer += "\n";
    if (!footer.empty()) footer += "\n";
    command->footer(footer + kEnvironmentSection + "\n" + entries(environment) + "\n" +
                    kExitCodesSection + "\n" + entries(exits));
}

// Works line by line, so a meaning must not contain a line break: its second line would be taken
// for a title or another entry.
std::vector<HelpSection> parseFooter(const std::string& footer) {
    std::vector<HelpSection> sections;
    std::istringstream in(footer);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        // Any line not indented by two spaces opens a section, including plain text the command's
        // footer held before.
        if (line.rfind(kIndent, 0) != 0) {
            sections.push_back({line, {}});
            continue;
        }
        // An indented line before the first title belongs to no section and is dropped.
        if (sections.empty()) continue;
        const size_t nameStart = line.find_first_not_of(' ');
        // For "  0  success", nameStart is 2 and nameEnd 3, so the name is "0" and the meaning
        // starts at 5. A single space stays inside the name.
        const size_t nameEnd = line.find("  ", nameStart);
        std::string name = line.substr(nameStart, nameEnd - nameStart);
        std::string meaning;
        if (nameEnd != std::string::npos) {
            const size_t at = line.find_first_not_of(' ', nameEnd);
            if (at != std::string::npos) meaning = line.substr(at);
        }
        // The section itself stays, with no entries.
        if (name == kNone) continue;
        sections.back().second.emplace_back(std::move(name), std::move(meaning));
    }
    return sections;
}

}  // namespace tool
}  // namespace earshot
