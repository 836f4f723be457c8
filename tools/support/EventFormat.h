// EventFormat: how `earshot listen` and `earshot demo` print an event, as a readable line or as
// one JSON object. The match position comes from the reference device's event data; events
// whose data is not in that layout print without it.
#ifndef EARSHOT_TOOLS_SUPPORT_EVENT_FORMAT_H
#define EARSHOT_TOOLS_SUPPORT_EVENT_FORMAT_H

#include <nlohmann/json.hpp>

#include <string>

#include "tools/support/EventQueue.h"

namespace earshot {
namespace tool {

std::string formatEventLine(const ReceivedEvent& event);

// {"kind": "event", "time_s", "model", "status", "type", "phrases": [{"id", "modes",
// "confidence", "levels": [{"user", "level"}]}], "data_size", "match": {"start_ms", "end_ms",
// "confidence"} or null, "verdict": null}. Every event line has exactly these fields; demo fills
// in the verdict of a detection ("true" or "false").
nlohmann::json eventJson(const ReceivedEvent& event);

}  // namespace tool
}  // namespace earshot

#endif  // EARSHOT_TOOLS_SUPPORT_EVENT_FORMAT_H
