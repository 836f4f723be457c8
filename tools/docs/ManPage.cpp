/*
 * Writes roff pages by appending sections to a string in page order. Both page builders start with
 * heading and take their options from documentedOptions, formatted by optionTag; a command's page
 * adds its synopsis and the sections parsed from its help footer. Text from the command line goes
 * through roffEscape before font changes are put around it, since escaping afterwards would break
 * the font codes.
 */
#include "tools/docs/ManPage.h"

#include <algorithm>
#include <cctype>

#include "tools/docs/OptionText.h"
#include "tools/support/CommandHelp.h"

namespace earshot {
namespace tool {

namespace {

constexpr char kManual[] = "earshot manual";

std::string upper(std::string text) {
    // toupper is undefined for negative values, which a plain char can hold, hence the unsigned
    // char parameter.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

std::string heading(const std::string& page, const std::string& version) {
    // The empty quoted argument is the date field of .TH, so the page carries no date.
    return ".TH " + upper(page) + " 1 \"\" \"earshot " + version + "\" \"" + kManual + "\"\n";
}

// "-o, --output TEXT" in bold names and an italic value.
std::string optionTag(const OptionText& option) {
    // Names -o and --output with value TEXT give \fB\-o\fR, \fB\-\-output\fR \fITEXT\fR. A flag
    // has an empty value and ends after its names.
    std::string tag;
    for (const std::string& name : option.names) {
        tag += (tag.empty() ? "" : ", ") + ("\\fB" + roffEscape(name) + "\\fR");
    }
    if (!option.value.empty()) tag += " \\fI" + roffEscape(option.value) + "\\fR";
    return tag;
}

std::string synopsis(const CLI::App& command) {
    std::string line = ".B earshot " + command.get_name() + "\n";
    for (const OptionText& option : documentedOptions(command)) {
        if (!option.positional) continue;
        // names[0] exists here because documentedOptions gives each positional exactly one name.
        std::string name =
            "\\fI" + roffEscape(option.names[0]) + "\\fR" + (option.repeatable ? "..." : "");
        // Brackets mark a positional that may be left out: an optional, repeatable FILE shows as
        // [FILE...], with FILE in italics.
        line += option.required ? name + "\n" : "[" + name + "]\n";
    }
    return line + "[\\fIOPTIONS\\fR]\n";
}

std::string footerSections(const CLI::App& command) {
    std::string page;
    for (const auto& [title, entries] : parseFooter(command.get_footer())) {
        // The title picks the form: exit codes and environment variables share the tagged list
        // below, with only the variables' names in bold.
        const bool exits = title == kExitCodesSection;
        if (exits) {
            page += ".SH EXIT STATUS\n";
        } else if (title == kEnvironmentSection) {
            page += ".SH ENVIRONMENT\n";
        } else {
            // Another part of the help (check-module lists its checks): a subsection, line by
            // line.
            page += ".SS " + roffEscape(title) + "\n";
            for (const auto& entry : entries) {
                page += ".IP\n" + roffEscape(entry.first) +
                        (entry.second.empty() ? "" : "  " + roffEscape(entry.second)) + "\n";
            }
            // Skips the tagged list, which would print these entries a second time.
            continue;
        }
        // Keeps a section without entries from showing as a bare heading.
        if (entries.empty()) page += "None.\n";
        for (const auto& [name, meaning] : entries) {
            page += ".TP\n" + std::string(exits ? "" : "\\fB") + roffEscape(name) +
                    (exits ? "" : "\\fR") + "\n" + roffEscape(meaning) + "\n";
        }
    }
    return page;
}

}  // namespace

std::string roffEscape(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '-') {
            out += "\\-";
        } else {
            out += c;
        }
    }
    // A line that starts with a dot or an apostrophe is read by roff as a request and not printed.
    // The zero-width \& in front prevents that: .wav becomes \&.wav.
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out = "\\&" + out;
    return out;
}

std::string toolManPage(const CLI::App& app, const std::string& version) {
    std::string page = heading("earshot", version);
    page += ".SH NAME\nearshot \\- run the sound trigger service against a device module\n";
    page +=
        ".SH SYNOPSIS\n.B earshot\n\\fICOMMAND\\fR [\\fIOPTIONS\\fR]\n.br\n"
        ".B earshot\n\\fICOMMAND\\fR \\fB\\-\\-help\\fR\n.br\n.B earshot\n"
        "\\fB\\-\\-version\\fR\n";
    page += ".SH DESCRIPTION\n" + roffEscape(app.get_description()) + ".\n";
    page += ".SH COMMANDS\n";
    // Filled in the loop over the commands but added last, after the options, so one walk serves
    // both sections.
    std::string seeAlso;
    for (const CLI::App* command : app.get_subcommands({})) {
        const std::string name = command->get_name();
        page += ".TP\n.B " + name + "\n" + roffEscape(command->get_description()) +
                "; see \\fBearshot\\-" + roffEscape(name) + "\\fR(1).\n";
        // The separator goes before each entry but the first, so the list has no trailing comma.
        seeAlso +=
            (seeAlso.empty() ? "" : ",\n") + ("\\fBearshot\\-" + roffEscape(name) + "\\fR(1)");
    }
    page += ".SH OPTIONS\n";
    for (const OptionText& option : documentedOptions(app)) {
        page += ".TP\n" + optionTag(option) + "\n" + roffEscape(option.description) + "\n";
    }
    return page + ".SH SEE ALSO\n" + seeAlso + "\n";
}

std::string commandManPage(const CLI::App& command, const std::string& version) {
    const std::string name = command.get_name();
    std::string page = heading("earshot-" + name, version);
    // Name, escaped hyphen and description on one line is the form that whatis and apropos index.
    page += ".SH NAME\nearshot\\-" + roffEscape(name) + " \\- " +
            roffEscape(command.get_description()) + "\n";
    page += ".SH SYNOPSIS\n" + synopsis(command);
    page += ".SH DESCRIPTION\n" + roffEscape(command.get_description()) + ".\n";
    page += ".SH OPTIONS\n";
    for (const OptionText& option : documentedOptions(command)) {
        // A positional gets no such note, as the synopsis already shows by its brackets whether it
        // is required.
        page += ".TP\n" + optionTag(option) + "\n" + roffEscape(option.description) +
                (option.required && !option.positional ? " (required)" : "") + "\n";
    }
    page += footerSections(command);
    return page + ".SH SEE ALSO\n\\fBearshot\\fR(1)\n";
}

}  // namespace tool
}  // namespace earshot
