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
    std::snprintf(text, sizeof text, "0x%04x", version);
    return text;
}

ModelWatch* openOfferedAndLoad(const CheckContext& context, uint32_t version, const char* operation,
                               bool (*present)(const struct sound_trigger_hw_device& device),
                               std::optional<Verdict>* verdict) {
    const ModelBlock* model = context.models.any();
    if (model == nullptr) {
        *verdict = skip("no model to load");
        return nullptr;
    }
    DeviceSession& session = DeviceSession::create(context.tracker, BlockLender::Mode::kHeap);
    *verdict = openOrSkip(&session);
    if (!*verdict) {
        *verdict = skipUnlessOffered(session, version, operation, present(*session.device()));
    }
    if (*verdict) return nullptr;
    ModelWatch* watch = loadOrSkip(&session, *model, verdict);
    if (watch == nullptr) session.close();
    return watch;
}

std::optional<Verdict> skipUnlessOffered(const DeviceSession& session, uint32_t version,
                                         const char* operation, bool present) {
    const uint32_t own = session.device()->common.version;
    if (own < version) {
        return skip("the device is version " + versionText(own) + "; " + operation +
                    " comes with version " + versionText(version));
    }
    if (!present) return skip(std::string("the device has no ") + operation);
    return std::nullopt;
}

std::optional<Verdict> openOrSkip(DeviceSession* session) {
    std::string why;
    if (session->open(&why) != 0) return skip("the device did not open (" + why + ")");
    return std::nullopt;
}

ModelWatch* loadOrSkip(DeviceSession* session, const ModelBlock& model,
                       std::optional<Verdict>* verdict, bool stopFromCallback) {
    ModelWatch* watch = session->newWatch(model.isPhrase);
    watch->stopFromCallback = stopFromCallback;
    int status = session->load(model, watch);
    if (status == 0) return watch;
    *verdict = skip("the module refused " + model.source + " (load_sound_model returned " +
                    tool::describeDeviceStatus(status) + "): pass one it accepts with --model");
    return nullptr;
}

ModelWatch* openAndLoad(const CheckContext& context, std::optional<Verdict>* verdict,
                        bool stopFromCallback) {
    const ModelBlock* model = context.models.any();
    if (model == nullptr) {
        *verdict = skip("no model to load");
        return nullptr;
    }
    DeviceSession& session = DeviceSession::create(context.tracker, BlockLender::Mode::kHeap);
    *verdict = openOrSkip(&session);
    if (*verdict) return nullptr;
    ModelWatch* watch = loadOrSkip(&session, *model, verdict, stopFromCallback);
    if (watch == nullptr) session.close();
    return watch;
}

}  // namespace check
}  // namespace earshot
