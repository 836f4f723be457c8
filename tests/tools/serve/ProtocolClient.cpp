/*
 * A blocking client that lets tests talk to the server over a TCP or Unix socket, or over a pair
 * of descriptors. Sending builds a JSON header line, the data and the payload into one string and
 * writes it out whole. Receiving goes through mBuffer, which fill() extends by one read at a time
 * and from which complete parts are cut off the front; what is left over serves the next call.
 * Waiting is bounded by a deadline fixed when the public call begins. The free functions at the
 * end send audio as a start message, chunks and a stop message, and load recordings for it.
 */
#include "ProtocolClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sndfile.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace earshot {
namespace serve {
namespace test {

using nlohmann::json;

namespace {

int connectTcp(const std::string& hostPort, int receiveBuffer) {
    // Splits at the last colon. The host must be a numeric IPv4 address, as inet_pton looks up no
    // names, and the port must be a number, since stoi throws on other text.
    size_t colon = hostPort.rfind(':');
    if (colon == std::string::npos) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(std::stoi(hostPort.substr(colon + 1))));
    if (inet_pton(AF_INET, hostPort.substr(0, colon).c_str(), &address.sin_addr) != 1) return -1;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (receiveBuffer > 0) {
        // Has to come before connect, because TCP settles its window scaling during the handshake.
        // A small buffer makes a server that sends to a slow reader run into a full connection
        // sooner.
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    }
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int connectUnix(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The terminating zero is copied too, so a path exactly as long as sun_path is already too
    // long.
    if (path.size() >= sizeof address.sun_path) return -1;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

// A failed connection or an unknown scheme does not throw: both descriptors are then -1, and
// sending and receiving report failure.
ProtocolClient::ProtocolClient(const std::string& uri, int receiveBuffer) {
    int fd = -1;
    if (uri.rfind("tcp://", 0) == 0) fd = connectTcp(uri.substr(6), receiveBuffer);
    if (uri.rfind("unix://", 0) == 0) fd = connectUnix(uri.substr(7));
    // One descriptor serves both directions, which close() must notice so as not to close it
    // twice.
    mWriteFd = mReadFd = fd;
    mSocket = true;
}

// Takes over both descriptors: close() and the destructor close them.
ProtocolClient::ProtocolClient(int writeFd, int readFd) : mWriteFd(writeFd), mReadFd(readFd) {}

ProtocolClient::~ProtocolClient() { close(); }

// Can be called again without effect, since both descriptors are set to -1; the destructor relies
// on that after an explicit close.
void ProtocolClient::close() {
    if (mWriteFd >= 0) ::close(mWriteFd);
    if (mReadFd >= 0 && mReadFd != mWriteFd) ::close(mReadFd);
    mWriteFd = mReadFd = -1;
}

// Tells the server that no more input comes, while replies can still be read. A socket is shut
// down for writing only and keeps its descriptor for reading; with separate descriptors, closing
// the write end is what gives the other side its end of input.
void ProtocolClient::finishSending() {
    if (mSocket) {
        shutdown(mWriteFd, SHUT_WR);
    } else if (mWriteFd >= 0) {
        ::close(mWriteFd);
        mWriteFd = -1;
    }
}

bool ProtocolClient::sendRaw(const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        // A call may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a connection
        // closed by the server into a false return instead of a SIGPIPE that would end the test
        // program; the flag exists for sockets only, so other descriptors use write.
        ssize_t n = mSocket
                        ? ::send(mWriteFd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL)
                        : ::write(mWriteFd, bytes.data() + sent, bytes.size() - sent);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

bool ProtocolClient::send(const std::string& type, const json& data,
                          const std::vector<uint8_t>& payload) {
    // A length is left out when its part is empty, and the reader takes a missing length as 0. The
    // length counts the bytes of the dumped text: {"rate":16000} gives 14.
    std::string dataText = data.empty() ? "" : data.dump();
    json header = {{"type", type}, {"version", "1.0.0"}};
    if (!dataText.empty()) header["data_length"] = dataText.size();
    if (!payload.empty()) header["payload_length"] = payload.size();
    std::string bytes = header.dump() + "\n" + dataText;
    bytes.append(payload.begin(), payload.end());
    return sendRaw(bytes);
}

// Waits for input and does a single read. False means time ran out, an error or the end of the
// stream; mEof tells the end from the rest. With 0 ms left it still polls once and takes what is
// ready.
bool ProtocolClient::fill(std::chrono::steady_clock::time_point deadline) {
    if (mEof || mReadFd < 0) return false;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() < 0) return false;
    pollfd p{mReadFd, POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready <= 0) return false;
    char block[65536];
    ssize_t n = ::read(mReadFd, block, sizeof block);
    if (n <= 0) {
        // A read error counts as the end too, so a connection reset by the server is seen as
        // closed.
        mEof = true;
        return false;
    }
    mBuffer.append(block, static_cast<size_t>(n));
    return true;
}

bool ProtocolClient::readExactly(size_t n, std::chrono::steady_clock::time_point deadline,
                                 std::string* out) {
    // Asking for 0 bytes succeeds at once without touching the descriptor. On failure the bytes
    // that did arrive stay in mBuffer.
    while (mBuffer.size() < n) {
        if (!fill(deadline)) return false;
    }
    *out = mBuffer.substr(0, n);
    mBuffer.erase(0, n);
    return true;
}

std::optional<Event> ProtocolClient::receive(std::chrono::milliseconds timeout) {
    // One deadline covers header, data and payload, so a server that sends slowly can't stretch
    // the wait.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    size_t newline;
    while ((newline = mBuffer.find('\n')) == std::string::npos) {
        if (!fill(deadline)) return std::nullopt;
    }
    // With exceptions turned off, text that is not JSON comes back as a discarded value, which is
    // checked below.
    json header = json::parse(mBuffer.substr(0, newline), nullptr, false);
    mBuffer.erase(0, newline + 1);
    if (header.is_discarded() || !header.contains("type")) return std::nullopt;
    Event event;
    event.type = header["type"].get<std::string>();
    event.data = header.value("data", json::object());
    std::string bytes;
    size_t dataLength = header.value("data_length", size_t{0});
    if (!readExactly(dataLength, deadline, &bytes)) return std::nullopt;
    // Data bytes replace values of the same name from the header. Without data there is nothing to
    // parse, and parsing an empty text would throw.
    if (dataLength > 0) event.data.update(json::parse(bytes));
    size_t payloadLength = header.value("payload_length", size_t{0});
    if (!readExactly(payloadLength, deadline, &bytes)) return std::nullopt;
    event.payload.assign(bytes.begin(), bytes.end());
    return event;
}

std::optional<Event> ProtocolClient::receiveType(const std::string& type,
                                                 std::vector<Event>* skipped,
                                                 std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        // Each message gets only the time that is left, so unrelated messages don't extend the
        // wait. Once time is up, those already complete in mBuffer are still looked through.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        std::optional<Event> event = receive(left);
        if (!event || event->type == type) return event;
        if (skipped != nullptr) skipped->push_back(std::move(*event));
    }
}

bool ProtocolClient::closedByServer(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!mEof) {
        // A false from fill() without mEof set means the server has not closed in time. Messages
        // that arrive meanwhile are thrown away, so this belongs after the last receive.
        if (!fill(deadline) && !mEof) return false;
        mBuffer.clear();
    }
    return true;
}

bool streamRaw(ProtocolClient& client, const std::vector<uint8_t>& bytes, uint32_t rate,
               uint32_t width, uint32_t channels, size_t chunkFrames) {
    json format = {{"rate", rate}, {"width", width}, {"channels", channels}};
    if (!client.send("audio-start", format)) return false;
    // Must not be 0, or the loop would not advance. 1024 frames of 2 bytes and 1 channel give
    // 2048, so 5000 bytes go out as 2048, 2048 and 904. Empty input sends just the start and the
    // stop.
    size_t chunkBytes = chunkFrames * width * channels;
    for (size_t at = 0; at < bytes.size(); at += chunkBytes) {
        size_t n = std::min(chunkBytes, bytes.size() - at);
        std::vector<uint8_t> payload(bytes.begin() + static_cast<long>(at),
                                     bytes.begin() + static_cast<long>(at + n));
        if (!client.send("audio-chunk", format, payload)) return false;
    }
    return client.send("audio-stop");
}

bool streamPcm(ProtocolClient& client, const std::vector<int16_t>& samples, uint32_t rate,
               size_t chunkSamples) {
    std::vector<uint8_t> bytes(samples.size() * 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        // Low byte first whatever the host's byte order: -2 becomes 0xfffe and is sent as fe ff.
        auto value = static_cast<uint16_t>(samples[i]);
        bytes[2 * i] = static_cast<uint8_t>(value & 0xff);
        bytes[2 * i + 1] = static_cast<uint8_t>(value >> 8);
    }
    return streamRaw(client, bytes, rate, 2, 1, chunkSamples);
}

bool readWav(const std::string& path, std::vector<int16_t>* samples, uint32_t* rate) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    // Only mono files are accepted; the file is closed on this path too.
    if (file == nullptr || info.channels != 1) {
        if (file != nullptr) sf_close(file);
        return false;
    }
    samples->resize(static_cast<size_t>(info.frames));
    // libsndfile converts other sample formats to 16 bits here. Fewer frames than the header
    // promises make the function return false.
    sf_count_t read = sf_read_short(file, samples->data(), info.frames);
    sf_close(file);
    *rate = static_cast<uint32_t>(info.samplerate);
    return read == info.frames;
}

}  // namespace test
}  // namespace serve
}  // namespace earshot
