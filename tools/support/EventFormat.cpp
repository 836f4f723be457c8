/*
 * Renders a received event either as a text line or as a JSON object. Both try to decode the
 * event's data as a match, though the text line does so for recognition events only, and they show
 * its position and confidence only if the decoding succeeds. Recognition statuses go through
 * statusName, while a model event's status stays a number.
 */
#include "tools/support/EventFormat.h"

#include "modules/reference/format/EventData.h"

#include <cstdio>

namespace earshot {
namespace tool {

namespace {

bool matchOf(const ReceivedEvent& event, reference::EventData* match) {
    return reference::decodeEventData(event.data.data(), event.data.size(), match);
}

}  // namespace

std::string formatEventLine(const ReceivedEvent& event) {
    char head[128];
    // statusName knows recognition statuses, so a model event prints its raw number. The line ends
    // early with the data size, because soundModelCallback fills in neither type nor phrases.
    if (event.kind == ReceivedEvent::Kind::kModel) {
        std::snprintf(head, sizeof head, "[%8.3f s] model %d model event status %u", event.seconds,
                      event.model, event.status);
        return std::string(head) + ", data " + std::to_string(event.data.size()) + " bytes";
    }
    // The time is padded to eight characters with three decimals, so 1.5 seconds prints as "[
    // 1.500 s]" and successive lines align.
    std::snprintf(head, sizeof head, "[%8.3f s] model %d %s %s", event.seconds, event.model,
                  statusName(event.status).c_str(), typeName(event.type).c_str());
    std::string line = head;
    for (const auto& phrase : event.phrases) {
        line += ", phrase " + std::to_string(phrase.id) + " confidence " +
                std::to_string(phrase.confidence);
        // A phrase with id 1, confidence 70 and one level of 65 for user 0 adds ", phrase 1
        // confidence 70 levels 0:65" to the line.
        if (!phrase.levels.empty()) {
            line += " levels";
            for (const auto& level : phrase.levels) {
                line += " " + std::to_string(level.userId) + ":" + std::to_string(level.percent);
            }
        }
    }
    line += ", data " + std::to_string(event.data.size()) + " bytes";
    reference::EventData match;
    if (matchOf(event, &match)) {
        line += ", match " + std::to_string(match.startMs) + "-" + std::to_string(match.endMs) +
                " ms confidence " + std::to_string(match.confidence);
    }
    return line;
}

nlohmann::json eventJson(const ReceivedEvent& event) {
    nlohmann::json json;
    json["kind"] = event.kind == ReceivedEvent::Kind::kModel ? "model_event" : "event";
    json["time_s"] = event.seconds;
    json["model"] = event.model;
    // The status is a string in both cases, digits for a model event, so the field keeps one JSON
    // type.
    json["status"] = event.kind == ReceivedEvent::Kind::kModel ? std::to_string(event.status)
                                                               : statusName(event.status);
    json["type"] = typeName(event.type);
    json["phrases"] = nlohmann::json::array();
    for (const auto& phrase : event.phrases) {
        nlohmann::json levels = nlohmann::json::array();
        for (const auto& level : phrase.levels) {
            levels.push_back({{"user", level.userId}, {"level", level.percent}});
        }
        json["phrases"].push_back({{"id", phrase.id},
                                   {"modes", phrase.recognitionModes},
                                   {"confidence", phrase.confidence},
                                   {"levels", levels}});
    }
    json["data_size"] = event.data.size();
    reference::EventData match;
    if (matchOf(event, &match)) {
        json["match"] = {
            {"start_ms", match.startMs}, {"end_ms", match.endMs}, {"confidence", match.confidence}};
    } else {
        // An explicit null keeps the key present when the data does not decode.
        json["match"] = nullptr;
    }
    json["verdict"] = nullptr;
    return json;
}

}  // namespace tool
}  // namespace earshot
