/*
 * Condenses two /proc files into one line of text each for the report. The processor text is built
 * from trimmed key and value pairs, the load text from the first three words of its file. Failures
 * show only as "unknown" in the text.
 */
#include "MachineDescription.h"

#include <fstream>
#include <map>
#include <sstream>

namespace earshot_bench {

namespace {

std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    const size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

}  // namespace

std::string describeProcessor() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    if (!cpuinfo) return "unknown";
    // The first processor's fields stand for all of them; processors are counted.
    std::map<std::string, std::string> first;
    int processors = 0;
    std::string line;
    while (std::getline(cpuinfo, line)) {
        const size_t colon = line.find(':');
        // Blank lines between processors have no colon and are skipped.
        if (colon == std::string::npos) continue;
        const std::string key = trimmed(line.substr(0, colon));
        if (key == "processor") ++processors;
        // The count is 1 only from the first "processor" line to the second, so later processors
        // add to the count but not to the map.
        if (processors == 1) first.emplace(key, trimmed(line.substr(colon + 1)));
    }
    // A missing or empty field becomes "unknown" by itself; the others still show.
    auto field = [&first](const char* key) {
        auto it = first.find(key);
        return it == first.end() || it->second.empty() ? std::string("unknown") : it->second;
    };
    std::ostringstream text;
    text << field("model name") << " (family " << field("cpu family") << ", model "
         << field("model") << "), " << processors << " processors, " << field("cache size")
         << " cache";
    return text.str();
}

std::string loadAverage() {
    std::ifstream loadavg("/proc/loadavg");
    std::string one, five, fifteen;
    if (!(loadavg >> one >> five >> fifteen)) return "unknown";
    return one + " " + five + " " + fifteen;
}

}  // namespace earshot_bench
