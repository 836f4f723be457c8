// ProtocolClient: the tests' own client of the event protocol, written apart from the server's
// codec so that a fault there cannot hide itself. It speaks over a connected TCP or Unix socket,
// or over a pair of pipes to a server's standard input and output. Every read waits at most a
// time limit, so a server that fails to answer fails the test instead of hanging it.
#ifndef EARSHOT_TESTS_SERVE_PROTOCOL_CLIENT_H
#define EARSHOT_TESTS_SERVE_PROTOCOL_CLIENT_H

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "HangGuard.h"

namespace earshot {
namespace serve {
namespace test {

struct Event {
    std::string type;
    nlohmann::json data;
    std::vector<uint8_t> payload;
};

class ProtocolClient {
  public:
    // Connects to "tcp://HOST:PORT" or "unix:///PATH"; check connected(). A receiveBuffer
    // other than 0 sets the socket's receive buffer (SO_RCVBUF) first: a small one keeps what
    // the system holds for a client that does not read small.
    explicit ProtocolClient(const std::string& uri, int receiveBuffer = 0);
    // Speaks over descriptors the client takes over (a server's stdin and stdout pipes).
    ProtocolClient(int writeFd, int readFd);
    ~ProtocolClient();
    ProtocolClient(const ProtocolClient&) = delete;
    ProtocolClient& operator=(const ProtocolClient&) = delete;

    bool connected() const { return mWriteFd >= 0; }

    // Sends a message with data in the header's data_length part. False when the write failed.
    bool send(const std::string& type, const nlohmann::json& data = nlohmann::json::object(),
              const std::vector<uint8_t>& payload = {});
    // Sends bytes as they are.
    bool sendRaw(const std::string& bytes);

    // The next event, or nothing when none came within timeout or the server closed. The
    // default limits only end a hang: a sanitized server on a busy machine may take tens of
    // seconds to answer while other clients crowd it.
    std::optional<Event> receive(
        std::chrono::milliseconds timeout = testing::hangGuard(std::chrono::seconds(30)));

    // The next event of type, skipping others into *skipped (when given).
    std::optional<Event> receiveType(
        const std::string& type, std::vector<Event>* skipped = nullptr,
        std::chrono::milliseconds timeout = testing::hangGuard(std::chrono::seconds(30)));

    // True when the server closed the connection within timeout (events before it are
    // discarded).
    bool closedByServer(
        std::chrono::milliseconds timeout = testing::hangGuard(std::chrono::seconds(10)));

    // Shuts the sending direction, as a client that has said all it will say.
    void finishSending();
    void close();

  private:
    bool fill(std::chrono::steady_clock::time_point deadline);
    bool readExactly(size_t n, std::chrono::steady_clock::time_point deadline, std::string* out);

    int mWriteFd = -1;
    int mReadFd = -1;
    bool mSocket = false;
    std::string mBuffer;
    bool mEof = false;
};

// Streams raw PCM bytes (whole frames of width * channels bytes) as audio-start, chunks of
// chunkFrames frames and audio-stop.
bool streamRaw(ProtocolClient& client, const std::vector<uint8_t>& bytes, uint32_t rate,
               uint32_t width, uint32_t channels, size_t chunkFrames = 1024);

// Streams the 16-bit mono PCM in samples (at rate) as audio-start, chunks of chunkSamples and
// audio-stop.
bool streamPcm(ProtocolClient& client, const std::vector<int16_t>& samples, uint32_t rate,
               size_t chunkSamples = 1024);

// The samples of a 16-bit mono WAV file (any rate; *rate says which). False when unreadable.
bool readWav(const std::string& path, std::vector<int16_t>* samples, uint32_t* rate);

}  // namespace test
}  // namespace serve
}  // namespace earshot

#endif  // EARSHOT_TESTS_SERVE_PROTOCOL_CLIENT_H
