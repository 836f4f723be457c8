// jsonLines: the objects of a line-by-line JSON report (one JSON text a line, as the tool's
// --json output is), empty lines skipped. A line that is not JSON throws nlohmann's parse_error,
// which fails the test that asked. Header-only, so that the support libraries need no JSON
// library; a target that includes it links nlohmann_json itself.
#ifndef EARSHOT_TESTS_SUPPORT_JSON_LINES_H
#define EARSHOT_TESTS_SUPPORT_JSON_LINES_H

#include <nlohmann/json.hpp>

#include <sstream>
#include <string>
#include <vector>

namespace earshot {
namespace testing {

inline std::vector<nlohmann::json> jsonLines(const std::string& text) {
    std::vector<nlohmann::json> lines;
    std::stringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty()) lines.push_back(nlohmann::json::parse(line));
    }
    return lines;
}

}  // namespace testing
}  // namespace earshot

#endif  // EARSHOT_TESTS_SUPPORT_JSON_LINES_H
