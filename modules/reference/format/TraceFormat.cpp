#include "modules/reference/format/TraceFormat.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace earshot {
namespace reference {

namespace {

constexpr char kTimeColumn[] = "time_s";
constexpr char kInputColumn[] = "input_dbfs";
constexpr char kConfidencePrefix[] = "confidence_";
constexpr char kLevelPrefix[] = "level_";
constexpr char kDetectedColumn[] = "detected";

std::vector<std::string> splitFields(const std::string& line) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, ',')) fields.push_back(field);
    // std::getline gives no field after a final comma, so one is added: "1.23,-31.4,48,55," makes
    // five fields, the last empty, as a row without detections needs.
    if (!line.empty() && line.back() == ',') fields.emplace_back();
    return fields;
}

bool parseNumber(const std::string& text, double* value) {
    if (text.empty()) return false;
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so an older error would
    // otherwise refuse a good number.
    errno = 0;
    *value = std::strtod(text.c_str(), &end);
    return errno == 0 && *end == '\0' && std::isfinite(*value);
}

bool parseWhole(const std::string& text, uint32_t max, uint32_t* value) {
    // Digits only, so no sign or space reaches strtoull. Ten digits hold UINT32_MAX (4294967295)
    // and cannot overflow 64 bits; 4294967296 passes here and then fails against max.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos ||
        text.size() > 10) {
        return false;
    }
    const unsigned long long parsed = std::strtoull(text.c_str(), nullptr, 10);
    if (parsed > max) return false;
    *value = static_cast<uint32_t>(parsed);
    return true;
}

}  // namespace

bool parseTraceHeader(const std::string& line, std::vector<uint32_t>* ids) {
    std::vector<std::string> fields = splitFields(line);
    if (fields.size() < 3 || fields[0] != kTimeColumn || fields[1] != kInputColumn ||
        fields.back() != kDetectedColumn || (fields.size() - 3) % 2 != 0) {
        return false;
    }
    // Five fields make (5 - 3) / 2 = 1 phrase, with its pair at indexes 2 and 3.
    const size_t phrases = (fields.size() - 3) / 2;
    for (size_t p = 0; p < phrases; ++p) {
        const std::string& confidence = fields[2 + 2 * p];
        const std::string& level = fields[3 + 2 * p];
        const std::string id = confidence.substr(std::string(kConfidencePrefix).size());
        uint32_t value = 0;
        if (confidence.rfind(kConfidencePrefix, 0) != 0 || level != kLevelPrefix + id ||
            !parseWhole(id, UINT32_MAX, &value)) {
            return false;
        }
        ids->push_back(value);
    }
    return true;
}

// Appends to the vectors of *row, so the caller hands in an empty one, as parseTrace does for each
// line. After false, *row may be partly filled.
bool parseTraceRow(const std::string& line, size_t phrases, TraceRow* row) {
    std::vector<std::string> fields = splitFields(line);
    if (fields.size() != 3 + 2 * phrases) return false;
    double input = 0.0;
    if (!parseNumber(fields[0], &row->timeS) || row->timeS < 0.0 ||
        !parseNumber(fields[1], &input)) {
        return false;
    }
    row->inputDbfs = static_cast<float>(input);
    for (size_t p = 0; p < phrases; ++p) {
        uint32_t confidence = 0, level = 0;
        if (!parseWhole(fields[2 + 2 * p], 100, &confidence) ||
            !parseWhole(fields[3 + 2 * p], 100, &level)) {
            return false;
        }
        row->confidences.push_back(confidence);
        row->levels.push_back(level);
    }
    // Splitting at whitespace makes an empty last field yield no ids. The ids are not compared
    // with the header's.
    std::istringstream detected(fields.back());
    std::string id;
    while (detected >> id) {
        uint32_t value = 0;
        if (!parseWhole(id, UINT32_MAX, &value)) return false;
        row->detected.push_back(value);
    }
    return true;
}

std::string traceHeader(const std::vector<uint32_t>& phraseIds) {
    std::string line = std::string(kTimeColumn) + "," + kInputColumn;
    for (uint32_t id : phraseIds) {
        line += std::string(",") + kConfidencePrefix + std::to_string(id) + "," + kLevelPrefix +
                std::to_string(id);
    }
    return line + "," + kDetectedColumn + "\n";
}

std::string formatTraceRow(const TraceRow& row) {
    char head[64];
    // Two decimals are enough to tell 10 ms frames apart.
    std::snprintf(head, sizeof head, "%.2f,%.1f", row.timeS, static_cast<double>(row.inputDbfs));
    std::string line = head;
    for (size_t p = 0; p < row.confidences.size(); ++p) {
        line += "," + std::to_string(row.confidences[p]) + "," + std::to_string(row.levels[p]);
    }
    line += ",";
    for (size_t d = 0; d < row.detected.size(); ++d) {
        line += (d == 0 ? "" : " ") + std::to_string(row.detected[d]);
    }
    return line + "\n";
}

bool parseTrace(std::istream& in, Trace* trace, std::string* error) {
    trace->phraseIds.clear();
    trace->rows.clear();
    std::string line;
    if (!std::getline(in, line) || !parseTraceHeader(line, &trace->phraseIds)) {
        *error =
            "line 1 is not a trace's header (time_s,input_dbfs,confidence_ID,level_ID,...,"
            "detected)";
        return false;
    }
    for (size_t number = 2; std::getline(in, line); ++number) {
        TraceRow row;
        if (!parseTraceRow(line, trace->phraseIds.size(), &row)) {
            *error = "line " + std::to_string(number) + " is not a row of the trace";
            return false;
        }
        trace->rows.push_back(std::move(row));
    }
    return true;
}

}  // namespace reference
}  // namespace earshot
