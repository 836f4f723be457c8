/*
 * Builds the verdicts that check bodies return and carries them between processes as one line of
 * JSON. encodeVerdict writes the outcome by name and decodeVerdict looks that name up in the same
 * table, so both sides agree on the spelling. The seconds field is not carried.
 */
#include "tools/check/Verdict.h"

#include <nlohmann/json.hpp>

#include <utility>

namespace earshot {
namespace check {

namespace {

// Indexed by the value of Outcome, so the order must match the enum. A new outcome needs its name
// here and a higher bound in decodeVerdict's loop.
constexpr const char* kOutcomeNames[] = {"PASS", "FAIL", "WARN", "SKIP"};

}  // namespace

Verdict pass() { return Verdict{}; }

Verdict pass(std::string message) { return Verdict{Outcome::kPass, std::move(message)}; }

Verdict warn(std::string message) { return Verdict{Outcome::kWarn, std::move(message)}; }

Verdict skip(std::string message) { return Verdict{Outcome::kSkip, std::move(message)}; }

Verdict skipBeforeVersion(std::string message) {
    Verdict verdict = skip(std::move(message));
    verdict.beforeDeviceVersion = true;
    return verdict;
}

Verdict fail(std::string message) { return Verdict{Outcome::kFail, std::move(message)}; }

Verdict fail(const std::string& call, const std::string& expected, const std::string& did) {
    return fail("in " + call + ": expected " + expected + ", but the module " + did);
}

const char* outcomeName(Outcome outcome) { return kOutcomeNames[static_cast<int>(outcome)]; }

std::string encodeVerdict(const Verdict& verdict) {
    nlohmann::json json = {{"verdict", outcomeName(verdict.outcome)}, {"message", verdict.message}};
    // Written only when true; decodeVerdict reads a missing key as false.
    if (verdict.beforeDeviceVersion) json["before_device_version"] = true;
    return json.dump();
}

bool decodeVerdict(const std::string& line, Verdict* verdict) {
    // The last argument turns exceptions off, so malformed text gives a discarded value, which the
    // next line rejects.
    nlohmann::json json = nlohmann::json::parse(line, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return false;
    auto name = json.find("verdict");
    auto message = json.find("message");
    if (name == json.end() || !name->is_string() || message == json.end() ||
        !message->is_string()) {
        return false;
    }
    // The verdict is written only once a name matches, so a false return leaves the caller's
    // object as it was.
    for (int i = 0; i < 4; ++i) {
        if (*name == kOutcomeNames[i]) {
            verdict->outcome = static_cast<Outcome>(i);
            verdict->message = message->get<std::string>();
            auto before = json.find("before_device_version");
            verdict->beforeDeviceVersion =
                before != json.end() && before->is_boolean() && before->get<bool>();
            return true;
        }
    }
    return false;
}

}  // namespace check
}  // namespace earshot
