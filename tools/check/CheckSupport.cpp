// The helpers the check bodies share.

#include <chrono>
#include <cstdio>
#include <thread>

#include "tools/check/CheckBodies.h"

namespace earshot {
namespace check {

void settle(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::string versionText(uint32_t version) {
    char text[16];
    // Pads to four digits, so 0x103 reads "0x0103"; even eight digits fit the buffer.
    std::snprintf(text, sizeof text, "0x%04x", version);
    return text;
}

// Needs an open device. The version is judged first, so a 0x0101 device asked for a 0x0103
// operation is reported by its version even when the operation is null as well.
std::optional<Verdict> skipUnlessOffered(const DeviceSession& session, uint32_t version,
                                         const char* operation, bool present) {
    const uint32_t own = session.device()->common.version;
    if (own < version) {
        return skipBeforeVersion("the device is version " + versionText(own) + "; " + operation +
                                 " comes with version " + versionText(version));
    }
    if (!present) return skip(std::string("the device has no ") + operation);
    return std::nullopt;
}

ModelWatch* openOfferedAndLoad(const CheckContext& context, uint32_t version, const char* operation,
                               bool (*present)(const struct sound_trigger_hw_device& device),
                               std::optional<Verdict>* verdict) {
    if (context.models.any() == nullptr) {
        *verdict = skip("no model to load");
        return nullptr;
    }
    DeviceSession& session = DeviceSession::create(context.tracker, BlockLender::Mode::kHeap);
    *verdict = openOrSkip(context, &session);
    // An empty verdict here means the device opened, and only then may device() be dereferenced.
    // The same variable then takes the result of the offer test, so the check below covers both
    // steps.
    if (!*verdict) {
        *verdict = skipUnlessOffered(session, version, operation, present(*session.device()));
    }
    if (*verdict) return nullptr;
    std::string refused;
    ModelWatch* watch = loadAny(&session, context.models, &refused);
    if (watch != nullptr) return watch;
    *verdict = refusedEvery(refused);
    // The caller gets only null and so has no watch to reach the session by; it has to be closed
    // here.
    session.close();
    return nullptr;
}

std::string secondsText(double seconds) {
    char text[32];
    // Rounds to one decimal: 2 s of listening plus a 5000 ms timeout reads "7.0 s".
    std::snprintf(text, sizeof text, "%.1f s", seconds);
    return text;
}

// An empty result means the device is open. After a failure, bound() tells a module that loaded
// but whose device did not open from one that did not load at all.
std::optional<Verdict> openOrSkip(const CheckContext& context, DeviceSession* session) {
    std::string why;
    if (session->open(&why) == 0) return std::nullopt;
    if (session->bound()) return skip("the device did not open (" + why + ")");
    return notLoaded(context, why);
}

Verdict notLoaded(const CheckContext& context, const std::string& why) {
    // The loader's reason is module.record's to report; the other checks only point at it.
    if (context.recordChecked) return skip("the module did not load (module.record says why)");
    return skip("the module did not load: " + why);
}

std::string refusal(const ModelBlock& model, int status) {
    return model.source + " (load_sound_model returned " + tool::describeDeviceStatus(status) + ")";
}

// Callers rule out an empty set of models first, so refused names at least one.
Verdict refusedEvery(const std::string& refused) {
    return skip("the module refused every model: " + refused +
                ": pass one it accepts with --model or --model-data");
}

// The watch keeps a pointer to model, so model must outlive it.
ModelWatch* loadOrSkip(DeviceSession* session, const ModelBlock& model,
                       std::optional<Verdict>* verdict, bool stopFromCallback) {
    ModelWatch* watch = session->newWatch(&model);
    // Set before the load, so that a callback that comes early already finds it.
    watch->stopFromCallback = stopFromCallback;
    int status = session->load(watch);
    if (status == 0) return watch;
    *verdict = skip("the module refused " + refusal(model, status) +
                    ": pass one it accepts with --model or --model-data");
    return nullptr;
}

// Success is told by the pointer, not by refused: when the key-phrase model is refused and the
// generic one loads, refused still holds the first refusal. Each attempt gets a watch of its own,
// so nothing recorded for a refused model mixes with the next.
ModelWatch* loadAny(DeviceSession* session, const CheckModels& models, std::string* refused,
                    bool stopFromCallback) {
    refused->clear();
    for (const std::optional<ModelBlock>* model : {&models.phrase, &models.generic}) {
        if (!*model) continue;
        ModelWatch* watch = session->newWatch(&**model);
        watch->stopFromCallback = stopFromCallback;
        int status = session->load(watch);
        if (status == 0) return watch;
        if (!refused->empty()) *refused += " and ";
        *refused += refusal(**model, status);
    }
    return nullptr;
}

// On success the device is left open and the model loaded; the caller unloads and closes through
// watch->session. On null, *verdict is set on each path, so callers may dereference it without a
// test.
ModelWatch* openAndLoad(const CheckContext& context, std::optional<Verdict>* verdict,
                        bool stopFromCallback) {
    if (context.models.any() == nullptr) {
        *verdict = skip("no model to load");
        return nullptr;
    }
    DeviceSession& session = DeviceSession::create(context.tracker, BlockLender::Mode::kHeap);
    *verdict = openOrSkip(context, &session);
    if (*verdict) return nullptr;
    std::string refused;
    ModelWatch* watch = loadAny(&session, context.models, &refused, stopFromCallback);
    if (watch != nullptr) return watch;
    *verdict = refusedEvery(refused);
    session.close();
    return nullptr;
}

}  // namespace check
}  // namespace earshot
