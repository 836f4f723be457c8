// Channel: the byte stream one client is served over, whatever carries it: a TCP or Unix socket,
// or standard input and output. Used only on the server's I/O thread; the handlers run there.
// close() cancels pending operations (their handlers then run with an error) and may be called
// more than once.
#ifndef EARSHOT_TOOLS_SERVE_CHANNEL_H
#define EARSHOT_TOOLS_SERVE_CHANNEL_H

#include <asio/buffer.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>

#include <functional>
#include <memory>
#include <string>
#include <system_error>

namespace earshot {
namespace serve {

using IoHandler = std::function<void(const std::error_code&, size_t)>;

class Channel {
  public:
    virtual ~Channel() = default;
    // Reads some bytes into buffer.
    virtual void readSome(asio::mutable_buffer buffer, IoHandler handler) = 0;
    // Writes the whole of buffer, which must stay valid until the handler runs.
    virtual void writeAll(asio::const_buffer buffer, IoHandler handler) = 0;
    virtual void close() = 0;
};

template <typename Socket>
class SocketChannel : public Channel {
  public:
    explicit SocketChannel(Socket socket) : mSocket(std::move(socket)) {}

    void readSome(asio::mutable_buffer buffer, IoHandler handler) override {
        mSocket.async_read_some(buffer, std::move(handler));
    }
    void writeAll(asio::const_buffer buffer, IoHandler handler) override {
        asio::async_write(mSocket, buffer, std::move(handler));
    }
    void close() override {
        std::error_code ignored;
        mSocket.shutdown(Socket::shutdown_both, ignored);
        mSocket.close(ignored);
    }

  private:
    Socket mSocket;
};

using TcpChannel = SocketChannel<asio::ip::tcp::socket>;
using UnixChannel = SocketChannel<asio::local::stream_protocol::socket>;

// Reads standard input and writes standard output (both pipes or sockets: regular files cannot
// be waited on). It duplicates the descriptors, so closing it leaves the process's own open.
class StdioChannel : public Channel {
  public:
    // False with *error when standard input or output cannot be used.
    static std::unique_ptr<StdioChannel> open(asio::io_context& io, std::string* error);

    void readSome(asio::mutable_buffer buffer, IoHandler handler) override;
    void writeAll(asio::const_buffer buffer, IoHandler handler) override;
    void close() override;

  private:
    StdioChannel(asio::posix::stream_descriptor in, asio::posix::stream_descriptor out);

    asio::posix::stream_descriptor mIn;
    asio::posix::stream_descriptor mOut;
};

}  // namespace serve
}  // namespace earshot

#endif  // EARSHOT_TOOLS_SERVE_CHANNEL_H
