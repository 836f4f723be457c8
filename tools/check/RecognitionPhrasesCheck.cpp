// recognition.phrases: key-phrase starts that name the model's phrases, as the service sends them
// when a client asks a confidence, at one phrase and at the most the device's properties allow.

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "tools/check/CheckBodies.h"
#include "tools/support/Plural.h"

namespace earshot {
namespace check {

namespace {

// One start: the model and the configuration block naming its phrases.
struct PhraseStart {
    const ModelBlock* model;
    std::vector<uint8_t> config;
};

// "1 phrase extra (1 user level)", "3 phrase extras (up to 2 user levels each)".
std::string describeStart(const PhraseStart& start) {
    struct sound_trigger_recognition_config config;
    std::memcpy(&config, start.config.data(), sizeof config);
    uint32_t most = 0;
    uint32_t least = SOUND_TRIGGER_MAX_USERS;
    for (uint32_t i = 0; i < config.num_phrases; ++i) {
        most = std::max(most, config.phrases[i].num_levels);
        least = std::min(least, config.phrases[i].num_levels);
    }
    const std::string levels = (most == least ? "" : "up to ") + tool::counted(most, "user level");
    if (config.num_phrases == 1) return "1 phrase extra (" + levels + ")";
    return tool::counted(config.num_phrases, "phrase extra") + " (" + levels + " each)";
}

// The starts to make: one phrase of one user, then the most the limits allow, on the wide
// built-in model when there is one. The second is left out when it is the first again.
std::vector<PhraseStart> startsFor(const CheckModels& models) {
    const ModelBlock* one = &*models.phrase;
    const ModelBlock* most = models.widePhrase ? &*models.widePhrase : one;
    std::vector<PhraseStart> starts = {{one, phraseConfigBlock(*one, 1, 1)}};
    PhraseStart full = {most, phraseConfigBlock(*most, models.limits.phrases, models.limits.users)};
    if (full.model != one || full.config != starts[0].config) starts.push_back(std::move(full));
    return starts;
}

// Waits up to the timed checks' time for a recognition event of watch; whether one came.
bool awaitRecognition(const CheckContext& context, const ModelWatch& watch) {
    const auto deadline =
        std::chrono::steady_clock::now() +
        std::chrono::milliseconds(static_cast<int64_t>(context.options.seconds * 1000));
    while (watch.recognitionEvents.load() == 0) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        settle(kPollMs);
    }
    return true;
}

}  // namespace

Verdict checkRecognitionPhrases(const CheckContext& context) {
    if (!context.models.phrase) return skip("no key-phrase model to load");
    DeviceSession& session = DeviceSession::create(context.tracker, BlockLender::Mode::kHeap);
    if (auto skipped = openOrSkip(context, &session)) return *skipped;
    std::optional<Verdict> verdict;
    std::vector<std::string> made;
    int events = 0;
    for (const PhraseStart& start : startsFor(context.models)) {
        ModelWatch* watch = nullptr;
        if (made.empty()) {
            // The first start's model is the one the other checks load.
            watch = loadOrSkip(&session, *start.model, &verdict);
            if (watch == nullptr) break;
        } else {
            watch = session.newWatch(start.model);
            const int status = session.load(watch);
            if (status != 0) {
                verdict = fail(
                    "load_sound_model",
                    "0 for " + start.model->source + ", which max_key_phrases and max_users allow",
                    "returned " + tool::describeDeviceStatus(status));
                break;
            }
        }
        const int status = session.startWith(watch, start.config, Call::kStartWithPhrases);
        if (status != 0) {
            verdict = fail("start_recognition", "0 for a start with " + describeStart(start),
                           "returned " + tool::describeDeviceStatus(status));
            session.unload(watch);
            break;
        }
        if (awaitRecognition(context, *watch)) events += watch->recognitionEvents.load();
        session.stop(watch);
        session.unload(watch);
        made.push_back(describeStart(start) + " of " + start.model->source);
    }
    session.close();
    settle(kSettleMs);
    if (verdict) return *verdict;
    // The other rules of the events are callbacks.window's.
    std::string broken = session.violations({ViolationKind::kPhrases});
    if (!broken.empty()) return fail(broken);
    std::string text = "started with " + made[0];
    for (size_t i = 1; i < made.size(); ++i) text += ", and with " + made[i];
    if (!context.models.limitsKnown) text += " (the device's limits could not be read)";
    return pass(text + "; " + tool::counted(events, "recognition event") +
                " named only the model's phrases and users");
}

}  // namespace check
}  // namespace earshot
