/*
 * Duplicates the process's standard descriptors, gives the copies to asio objects that own them,
 * and from then on passes reads, writes and closing straight through to asio.
 */
#include "tools/serve/Channel.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace earshot {
namespace serve {

namespace {

// A non-blocking duplicate of fd, or -1 with *error.
int duplicate(int fd, const char* name, std::string* error) {
    int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
        *error = std::string("cannot use standard ") + name + ": " + std::strerror(errno);
        return -1;
    }
    return copy;
}

}  // namespace

std::unique_ptr<StdioChannel> StdioChannel::open(asio::io_context& io, std::string* error) {
    int in = duplicate(STDIN_FILENO, "input", error);
    if (in < 0) return nullptr;
    int out = duplicate(STDOUT_FILENO, "output", error);
    if (out < 0) {
        ::close(in);
        return nullptr;
    }
    asio::posix::stream_descriptor inStream(io), outStream(io);
    std::error_code ec;
    // Until assign succeeds the raw descriptor belongs to this function, afterwards to the stream
    // object. So a failed input closes both copies by hand, while a failed output closes just its
    // own and leaves in to inStream's destructor.
    inStream.assign(in, ec);
    if (ec) {
        ::close(in);
        ::close(out);
    } else {
        outStream.assign(out, ec);
        if (ec) ::close(out);
    }
    if (ec) {
        // epoll cannot wait on a regular file.
        *error =
            "cannot serve on standard input and output (pipes or sockets only): " + ec.message();
        return nullptr;
    }
    return std::unique_ptr<StdioChannel>(
        new StdioChannel(std::move(inStream), std::move(outStream)));
}

StdioChannel::StdioChannel(asio::posix::stream_descriptor in, asio::posix::stream_descriptor out)
    : mIn(std::move(in)), mOut(std::move(out)) {}

void StdioChannel::readSome(asio::mutable_buffer buffer, IoHandler handler) {
    mIn.async_read_some(buffer, std::move(handler));
}

void StdioChannel::writeAll(asio::const_buffer buffer, IoHandler handler) {
    // async_write repeats partial writes until the whole buffer is out, so a second call before
    // the handler runs could mix the bytes of two messages.
    asio::async_write(mOut, buffer, std::move(handler));
}

void StdioChannel::close() {
    std::error_code ignored;
    mIn.close(ignored);
    mOut.close(ignored);
}

}  // namespace serve
}  // namespace earshot
