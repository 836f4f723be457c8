// ServeContext: what every connection of `earshot serve` shares: the I/O thread's context, the
// one service object, the model catalogue and the server's settings. Owned by the server, which
// outlives every connection and audio stream that refers to it.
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

#include "tools/serve/ModelCatalogue.h"

namespace earshot {
namespace serve {

using ::android::hardware::soundtrigger::V2_0::implementation::SoundTriggerHalImpl;

struct ServeSettings {
    std::optional<uint32_t> confidence;  // Asked of every phrase; the models' defaults when unset.
    size_t maxConnections = 64;          // Beyond it a new client gets an error and is closed.
    size_t maxQueuedMessages = 256;      // Per connection, unsent; beyond it events are dropped.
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
};

}  // namespace serve
}  // namespace earshot

#endif  // EARSHOT_TOOLS_SERVE_SERVE_CONTEXT_H
