/*
 * Builds the JSON answer to a describe request afresh at each call. makeInfo passes the
 * catalogue's models through modelJson in catalogue order, puts the resulting array inside one
 * wake program, and puts that program inside the message's data. The catalogue is only read and
 * nothing is kept between calls, so an empty catalogue gives an empty models list.
 */
#include "tools/serve/Info.h"

#include "modules/reference/format/ModelFormat.h"

namespace earshot {
namespace serve {

using nlohmann::json;

namespace {

constexpr char kProgramName[] = "earshot";
constexpr char kProgramDescription[] =
    "earshot sound trigger service: wake phrases enrolled with earshot enroll";
constexpr char kModelAuthor[] = "earshot enroll";

json attribution(const char* name) { return {{"name", name}, {"url", ""}}; }

// The separator depends on the text built so far: "a" and "b" give "a, b", a single text gives
// itself, and an empty list gives an empty string.
std::string joined(const std::vector<std::string>& texts) {
    std::string text;
    for (const std::string& t : texts) text += (text.empty() ? "" : ", ") + t;
    return text;
}

json modelJson(const CatalogueModel& model) {
    bool phrase = model.request.isPhrase;
    json item = {
        {"name", model.name},
        {"attribution", attribution(kModelAuthor)},
        {"installed", true},
        {"description", phrase ? "key-phrase model: " + joined(model.phrases)
                               : std::string("generic sound model")},
        {"version", std::to_string(reference::kModelVersion)},
        {"languages", model.languages},
        // One text for the protocol's one phrase field; several phrases are listed together.
        {"phrase", phrase ? json(joined(model.phrases)) : json(nullptr)},
        {"phrases", model.phrases},
    };
    return item;
}

}  // namespace

Message makeInfo(const ModelCatalogue& catalogue) {
    json models = json::array();
    for (const CatalogueModel& model : catalogue.models()) models.push_back(modelJson(model));
    json wake = {
        {"name", kProgramName},       {"attribution", attribution(kProgramName)},
        {"installed", true},          {"description", kProgramDescription},
        {"version", EARSHOT_VERSION}, {"models", models},
    };
    Message info;
    info.type = "info";
    // json::array() is spelled out because empty braces would give null, and a client would then
    // find no list in the field.
    info.data = {{"asr", json::array()},        {"tts", json::array()},
                 {"handle", json::array()},     {"intent", json::array()},
                 {"wake", json::array({wake})}, {"mic", json::array()},
                 {"snd", json::array()}};
    return info;
}

}  // namespace serve
}  // namespace earshot
