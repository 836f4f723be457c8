// earshot-docs: writes the tool's manual pages and bash completion from its command line, at
// build time. Usage: earshot-docs MANDIR COMPLETIONFILE. MANDIR gets earshot.1 and
// earshot-COMMAND.1 for each command.

#include <fstream>
#include <iostream>
#include <string>

#include "tools/ToolApp.h"
#include "tools/docs/Completion.h"
#include "tools/docs/ManPage.h"

using namespace earshot::tool;

namespace {

bool writeText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (out) return true;
    std::cerr << "earshot-docs: cannot write " << path << "\n";
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: earshot-docs MANDIR COMPLETIONFILE\n";
        return kExitUsage;
    }
    const std::string manDir = argv[1];
    ToolApp tool;
    const CLI::App& app = tool.app();
    bool ok = writeText(manDir + "/earshot.1", toolManPage(app, EARSHOT_VERSION));
    for (const CLI::App* command : app.get_subcommands({})) {
        ok = writeText(manDir + "/earshot-" + command->get_name() + ".1",
                       commandManPage(*command, EARSHOT_VERSION)) &&
             ok;
    }
    ok = writeText(argv[2], bashCompletion(app)) && ok;
    return ok ? kExitSuccess : kExitFailure;
}
