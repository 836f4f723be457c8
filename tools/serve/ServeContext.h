// ServeContext: what every connection of `earshot serve` shares: the I/O thread's context, the
// one service object, the model catalogue, the server's settings and its bound on waiting
// answers. Owned by the server, which outlives every connection and audio stream that refers to
// it.
#ifndef EARSHOT_TOOLS_SERVE_SERVE_CONTEXT_H
#define EARSHOT_TOOLS_SERVE_SERVE_CONTEXT_H

#include <SoundTriggerHalImpl.h>

#include <asio/io_context.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <sys/types.h>

#include "tools/serve/AnswerBudget.h"
#include "tools/serve/ModelCatalogue.h"

namespace earshot {
namespace serve {

using ::android::hardware::soundtrigger::V2_0::implementation::SoundTriggerHalImpl;

struct ServeSettings {
    std::optional<uint32_t> confidence;  // Asked of every phrase; the models' defaults when unset.
    size_t maxConnections = 64;          // Beyond it a new client gets an error and is closed.
    // Answers waiting to be sent, in bytes: for one connection, and for all of them together.
    // A connection reads no further message while its own are over the first, or while it has
    // some waiting and the server's are over the second; nothing is dropped.
    size_t maxQueuedBytes = 256 * 1024;
    size_t maxTotalQueuedBytes = 8 * 1024 * 1024;
    // A connection that sends no whole message for this long is closed; so is one that takes
    // none of its answers for this long. A stream that gets no audio for this long ends.
    std::chrono::seconds idle{60};
    // The Unix socket's permissions: the owner's only unless told otherwise.
    mode_t socketMode = 0600;
    // Called on the I/O thread as each detection is queued for its client, with when the
    // device's callback for it came. May be empty. For measurements.
    std::function<void(const std::string& model, std::chrono::steady_clock::time_point callback)>
        onDetection;
};

struct ServeContext {
    asio::io_context& io;
    SoundTriggerHalImpl& service;
    const ModelCatalogue& catalogue;
    const ServeSettings& settings;
    AnswerBudget& answers;
};

}  // namespace serve
}  // namespace earshot

#endif  // EARSHOT_TOOLS_SERVE_SERVE_CONTEXT_H
