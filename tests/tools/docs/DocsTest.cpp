// The manual pages and bash completion made at build time, held against the commands' own
// option definitions and what --help prints.

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "ScratchFolder.h"
#include "ToolProcess.h"
#include "tools/ToolApp.h"
#include "tools/docs/ManPage.h"
#include "tools/docs/OptionText.h"

namespace {

using earshot::testing::readFile;
using earshot::testing::runToolInShell;
using earshot::testing::ScratchFolder;
using earshot::testing::ToolRun;
using earshot::tool::documentedOptions;
using earshot::tool::OptionText;
using earshot::tool::roffEscape;
using earshot::tool::ToolApp;

// Builds the path of a section 1 page from EARSHOT_MAN_DIR, which has to be a macro that expands
// to a string.
std::string page(const std::string& name) {
    return readFile(std::string(EARSHOT_MAN_DIR) + "/" + name + ".1");
}

// The option names --help shows, each "-x" or "--name" that begins a line's first column.
std::set<std::string> helpOptions(const std::string& help) {
    std::set<std::string> names;
    // Both groups are optional, so a line such as "  -h,--help  text" gives "-h" and "--help",
    // while "  --rate N" gives the long name only. An indented line without an option, such as "
    // 0  success", also matches, with neither group set.
    static const std::regex option(R"(^  (-\w)?,?(--[\w-]+)?)");
    std::istringstream in(help);
    std::string line;
    while (std::getline(in, line)) {
        std::smatch m;
        if (!std::regex_search(line, m, option)) continue;
        for (size_t i = 1; i < m.size(); ++i) {
            // Without this check an indented line that holds no option would add an empty name to
            // the set.
            if (m[i].matched) names.insert(m[i].str());
        }
    }
    return names;
}

TEST(DocsTest, EachCommandsPageListsWhatItsHelpShows) {
    ToolApp tool;
    // The empty filter makes CLI11 return the subcommands that are defined; the call without
    // arguments returns those that were parsed, and nothing is parsed here.
    for (const CLI::App* command : tool.app().get_subcommands({})) {
        const std::string name = command->get_name();
        SCOPED_TRACE(name);
        const std::string text = page("earshot-" + name);
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.rfind(".TH EARSHOT-", 0), 0u);
        for (const OptionText& option : documentedOptions(*command)) {
            for (const std::string& n : option.names) {
                // The font switches on both sides make this a match of the whole name: "--level"
                // is not found inside a bold "--levels".
                EXPECT_NE(text.find("\\fB" + roffEscape(n) + "\\fR"), std::string::npos) << n;
            }
            EXPECT_NE(text.find(roffEscape(option.description)), std::string::npos)
                << option.description;
        }
        ToolRun help = runToolInShell(name + " --help");
        ASSERT_EQ(help.exitCode, 0) << help.err;
        const std::set<std::string> shown = helpOptions(help.out);
        // Guards the loop below: if the help's layout changed and the pattern stopped matching, an
        // empty set would pass without checking anything.
        EXPECT_GE(shown.size(), 3u) << help.out;
        for (const std::string& n : shown) {
            // The other direction from the loop above: this starts from the printed help, so an
            // option that documentedOptions left out would still be missed on the page.
            EXPECT_NE(text.find("\\fB" + roffEscape(n) + "\\fR"), std::string::npos) << n;
        }
        // The help's environment and exit codes are the page's.
        EXPECT_NE(help.out.find("Exit codes:\n  0  success\n"), std::string::npos) << help.out;
        EXPECT_NE(text.find(".SH EXIT STATUS\n.TP\n0\nsuccess\n.TP\n1\n"), std::string::npos);
        EXPECT_NE(text.find(".SH ENVIRONMENT\n"), std::string::npos);
        // The names are taken from the help text itself, so a variable newly mentioned there must
        // also be set in bold on the page. A help text that names none passes.
        static const std::regex variable(R"(EARSHOT_[A-Z_]+)");
        for (std::sregex_iterator it(help.out.begin(), help.out.end(), variable), end; it != end;
             ++it) {
            EXPECT_NE(text.find("\\fB" + roffEscape(it->str()) + "\\fR"), std::string::npos)
                << it->str();
        }
    }
}

TEST(DocsTest, TheToolsPageNamesEveryCommand) {
    ToolApp tool;
    const std::string text = page("earshot");
    for (const CLI::App* command : tool.app().get_subcommands({})) {
        // The newline ends the name, so a command whose name merely starts with this one does not
        // satisfy the check.
        EXPECT_NE(text.find(".B " + command->get_name() + "\n"), std::string::npos)
            << command->get_name();
        EXPECT_NE(text.find("\\fBearshot\\-" + roffEscape(command->get_name()) + "\\fR(1)"),
                  std::string::npos);
    }
}

// What bash completes for the words of line, the last being completed.
std::string complete(const std::string& line) {
    ScratchFolder dir;
    // Sets by hand what bash sets before it calls a completion function. For "earshot li" the
    // words are "earshot" and "li", COMP_CWORD is 1, and the function gets the command, "li" and
    // the word before it. read drops a trailing blank, so an empty last word is added for a line
    // that ends in one. The line stands in single quotes and so must not contain any. With nothing
    // to offer, printf still prints one empty line.
    const std::string script =
        "source /usr/share/bash-completion/bash_completion\n"
        "source " EARSHOT_COMPLETION_FILE
        "\n"
        "COMP_LINE='" +
        line +
        "'; COMP_POINT=${#COMP_LINE}\n"
        "read -ra COMP_WORDS <<< \"$COMP_LINE\"\n"
        "[[ $COMP_LINE == *' ' ]] && COMP_WORDS+=('')\n"
        "COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))\n"
        "_earshot earshot \"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD-1]}\"\n"
        "printf '%s\\n' \"${COMPREPLY[@]}\" | sort\n";
    EXPECT_TRUE(dir.write("complete.sh", script));
    const std::string command = "bash " + dir.file("complete.sh");
    // The script lies in dir, which must live until bash has finished; pclose waits for that, and
    // dir is destroyed after it.
    FILE* out = popen(command.c_str(), "r");
    std::string text;
    char buffer[256];
    while (out != nullptr && fgets(buffer, sizeof buffer, out) != nullptr) text += buffer;
    if (out != nullptr) {
        EXPECT_EQ(pclose(out), 0) << text;
    }
    return text;
}

TEST(DocsTest, CompletionOffersCommandsAndTheirOptions) {
    struct Case {
        const char* line;
        const char* offers;
    };
    // The whole output is compared, so an extra offer fails as well as a missing one. The offers
    // are in sorted order, as the script sorts them: "plot" before "properties".
    for (const Case& c :
         {Case{"earshot li", "listen\n"}, Case{"earshot p", "plot\nproperties\n"},
          Case{"earshot listen --tr", "--trace\n"}, Case{"earshot listen --lev", "--levels\n"},
          Case{"earshot enroll --ph", "--phrase\n"}, Case{"earshot plot --w", "--width\n"},
          Case{"earshot serve --modu", "--module-path\n"}}) {
        EXPECT_EQ(complete(c.line), c.offers) << c.line;
    }
    // Every option of every command is offered after it.
    ToolApp tool;
    for (const CLI::App* command : tool.app().get_subcommands({})) {
        // The lone dash is the word being completed, which asks for the options, short and long.
        const std::string offered = complete("earshot " + command->get_name() + " -");
        for (const OptionText& option : documentedOptions(*command)) {
            // A positional argument is given by its place, so there is no name to offer for it.
            if (option.positional) continue;
            for (const std::string& n : option.names) {
                EXPECT_NE(offered.find(n + "\n"), std::string::npos)
                    << command->get_name() << " " << n;
            }
        }
    }
}

}  // namespace
