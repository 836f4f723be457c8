// TraceFormat: the detection trace the reference device writes when EARSHOT_REFERENCE_TRACE
// names where (Environment.h), and what reads it back (`earshot plot`).
//
// It is CSV, one header line and then one row per 10 ms frame of the traced recognition:
//
//   time_s,input_dbfs,confidence_5,level_5,detected
//   1.23,-31.4,48,55,
//   1.24,-30.9,57,55,5
//
// time_s is where the frame begins in its input, in seconds; input_dbfs the level of that
// frame's 10 ms of input; then, for each phrase (by id; a generic model's sound has its
// template's id), its confidence at that frame (0 to 100) and the level the recognition asked
// of it; detected, the ids of the phrases the device reported at that frame, separated by
// spaces. Frames when the recognition does not run (between a detection and the next start)
// have no row, so time may jump.
#ifndef EARSHOT_MODULES_REFERENCE_FORMAT_TRACE_FORMAT_H
#define EARSHOT_MODULES_REFERENCE_FORMAT_TRACE_FORMAT_H

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace earshot {
namespace reference {

struct TraceRow {
    double timeS = 0.0;
    float inputDbfs = 0.0f;
    std::vector<uint32_t> confidences;  // One per phrase, in the header's order.
    std::vector<uint32_t> levels;       // Likewise.
    std::vector<uint32_t> detected;     // Phrase ids.
};

struct Trace {
    std::vector<uint32_t> phraseIds;
    std::vector<TraceRow> rows;
};

// The header line for phrases of these ids, with its newline.
std::string traceHeader(const std::vector<uint32_t>& phraseIds);

// A row as a line, with its newline; row holds one confidence and level per phrase.
std::string formatTraceRow(const TraceRow& row);

// The phrase ids a header line (without its newline) names; false when it is not a trace's.
bool parseTraceHeader(const std::string& line, std::vector<uint32_t>* phraseIds);

// A row line (without its newline) of a trace of so many phrases; false when it is not one.
bool parseTraceRow(const std::string& line, size_t phrases, TraceRow* row);

// Reads a whole trace. False with *error naming the line when it is not one.
bool parseTrace(std::istream& in, Trace* trace, std::string* error);

}  // namespace reference
}  // namespace earshot

#endif  // EARSHOT_MODULES_REFERENCE_FORMAT_TRACE_FORMAT_H
