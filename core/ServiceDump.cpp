// The state dump of the later revisions' service, the platform's debug entry point.
#include <SoundTriggerHw.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "../events/DropCounts.h"
#include "RevisionSupport.h"
#include "SoundTriggerHalImplAccess.h"

namespace android {
namespace hardware {
namespace soundtrigger {
namespace V2_3 {
namespace implementation {

namespace {

// Appends one printf-formatted piece; a piece longer than the buffer is cut.
__attribute__((format(printf, 2, 3))) void appendf(std::string* out, const char* format, ...) {
    char piece[512];
    va_list args;
    va_start(args, format);
    const int length = vsnprintf(piece, sizeof(piece), format, args);
    va_end(args);
    if (length <= 0) return;
    out->append(piece, std::min(static_cast<size_t>(length), sizeof(piece) - 1));
}

// The file the module was loaded from: the loader keeps no name, but the module record lives in
// the file.
std::string moduleFileOf(const struct sound_trigger_hw_device* device) {
    Dl_info info{};
    if (device->common.module == nullptr || dladdr(device->common.module, &info) == 0 ||
        info.dli_fname == nullptr) {
        return "(unknown file)";
    }
    return info.dli_fname;
}

const char* kindName(V2_0::SoundModelType kind) {
    switch (kind) {
        case V2_0::SoundModelType::KEYPHRASE:
            return "keyphrase";
        case V2_0::SoundModelType::GENERIC:
            return "generic";
        default:
            return "unknown";
    }
}

void appendClient(std::string* out, const TrackedClient& client) {
    appendf(out,
            "  model %" PRIu32 ": device handle %" PRId32 ", %s, %s events, %s, delivered %" PRIu64
            ", dropped for a wrong handle %" PRIu64 "\n",
            client.mId, halHandleOf(client), kindName(client.mKind),
            client.mRevision == EventRevision::k2_1 ? "2.1" : "2.0",
            client.running() ? "running" : "not running", client.delivered(),
            client.droppedWrongHandle());
}

// Writes all of text, going on after a short write or an interrupted one.
void writeAll(int fd, const std::string& text) {
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        written += static_cast<size_t>(n);
    }
}

}  // namespace

Return<void> SoundTriggerHw::debug(int fd, const hidl_vec<hidl_string>& /*args*/) {
    std::string out = "sound trigger service (interface 2.3)\n";
    const struct sound_trigger_hw_device* device = SoundTriggerHalImplAccess::device(*mImpl);
    if (device == nullptr) {
        out += "module: none bound\n";
    } else {
        appendf(&out, "module: %s, device API %u.%u\n", moduleFileOf(device).c_str(),
                (device->common.version >> 8) & 0xff, device->common.version & 0xff);
    }
    const auto clients = SoundTriggerHalImplAccess::clients(*mImpl);
    appendf(&out, "models: %zu\n", clients.size());
    for (const auto& client : clients)
        appendClient(&out, *static_cast<TrackedClient*>(client.get()));
    appendf(&out,
            "events dropped in this process: %" PRIu64 " for a client gone, %" PRIu64
            " for a wrong handle\n",
            processDropCounts().stale.load(std::memory_order_relaxed),
            processDropCounts().wrongHandle.load(std::memory_order_relaxed));
    writeAll(fd, out);
    return Void();
}

}  // namespace implementation
}  // namespace V2_3
}  // namespace soundtrigger
}  // namespace hardware
}  // namespace android
