/*
 * Listens on TCP, a Unix socket or stdio and runs the clients' connections on one io_context.
 * listen prepares the endpoint; run then watches for signals, starts accepting, and blocks until
 * no work is left. Each accepted socket becomes a Connection in mConnections, which holds it until
 * its close callback erases it. A signal, stop(), the destructor and the end of the stdio client
 * all lead to shutdown, which takes effect once, guarded by mShuttingDown. This state has no lock,
 * so it belongs to the thread that runs mIo.
 */
#include "tools/serve/Server.h"

// Has to stand before log/log.h, which otherwise supplies a default tag of its own.
#define LOG_TAG "earshot-serve"

#include <log/log.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <asio/post.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tools/support/InterruptSignals.h"
#include "tools/support/Plural.h"

namespace earshot {
namespace serve {

using asio::ip::tcp;
using UnixSocket = asio::local::stream_protocol;

namespace {

// What sockaddr_un holds of a path, less its terminating zero.
constexpr size_t kMaxUnixPathBytes = sizeof(sockaddr_un::sun_path) - 1;
// The creation mask that leaves a new file to its owner alone.
constexpr mode_t kOwnerOnlyMask = 0077;
// The pauses between tries while accepting fails.
constexpr std::chrono::milliseconds kFirstAcceptDelay{50};
constexpr std::chrono::milliseconds kLongestAcceptDelay{1000};

// Whether something accepts connections on the socket file at path.
bool socketAnswers(asio::io_context& io, const std::string& path) {
    UnixSocket::socket probe(io);
    std::error_code ec;
    // A socket file whose server has gone refuses the connection, which tells it from a live one.
    // The probe closes itself on return.
    probe.connect(UnixSocket::endpoint(path), ec);
    return !ec;
}

std::string cannotListen(const ListenUri& uri, const std::string& why) {
    return "cannot listen on " + formatUri(uri) + ": " + why;
}

// Says in *error which step of listening on uri failed, and why; false.
bool listenFailed(const ListenUri& uri, const char* step, const std::error_code& ec,
                  std::string* error) {
    *error = cannotListen(uri, std::string(step) + ": " + ec.message());
    return false;
}

}  // namespace

// Members are initialised in the order the class declares them, so mSettings must be declared
// before mAnswers, which reads its limit here. mContext holds the service by reference, so the
// service must outlive the server.
Server::Server(SoundTriggerHalImpl& service, const ModelCatalogue& catalogue,
               ServeSettings settings)
    : mCatalogue(catalogue),
      mSettings(std::move(settings)),
      mAnswers(mSettings.maxTotalQueuedBytes),
      mContext{mIo, service, mCatalogue, mSettings, mAnswers},
      mAcceptPause(mIo) {}

Server::~Server() {
    // Lets every connection close and unload on this thread before the context goes.
    shutdown();
    // After run() has returned the context counts as stopped, and a further run() would return at
    // once without running the connections' last handlers.
    mIo.restart();
    mIo.run();
}

bool Server::listen(const ListenUri& uri, std::string* error) {
    mUri = uri;
    switch (uri.kind) {
        case ListenUri::Kind::kTcp:
            return listenTcp(uri, error);
        case ListenUri::Kind::kUnix:
            return listenUnix(uri, error);
        case ListenUri::Kind::kStdio: {
            auto channel = StdioChannel::open(mIo, error);
            if (!channel) return false;
            // Set before add, which reads it to turn the idle limits off and to leave the start to
            // run().
            mStdio = true;
            add(std::move(channel), "stdio client");
            return true;
        }
    }
    return false;
}

bool Server::listenTcp(const ListenUri& uri, std::string* error) {
    std::error_code ec;
    // Captures ec by reference, so each failed(...) reports the error of the step just tried.
    auto failed = [&](const char* what) { return listenFailed(uri, what, ec, error); };
    tcp::endpoint endpoint(asio::ip::make_address(uri.host, ec), uri.port);
    if (ec) return failed("address");
    mTcp = std::make_unique<tcp::acceptor>(mIo);
    mTcp->open(endpoint.protocol(), ec);
    if (ec) return failed("socket");
    // Must precede bind: it lets a restarted server take its port again while old connections
    // still linger in the system.
    mTcp->set_option(tcp::acceptor::reuse_address(true), ec);
    mTcp->bind(endpoint, ec);
    if (ec) return failed("bind");
    mTcp->listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return failed("listen");
    // With port 0 the system picks a free port; reading it back lets boundUri() name the real one.
    mUri.port = mTcp->local_endpoint(ec).port();
    return true;
}

bool Server::listenUnix(const ListenUri& uri, std::string* error) {
    std::error_code ec;
    auto failed = [&](const char* what) { return listenFailed(uri, what, ec, error); };
    if (uri.path.size() > kMaxUnixPathBytes) {
        *error = cannotListen(uri, "the socket path is " + tool::counted(uri.path.size(), "byte") +
                                       " long; a Unix socket path holds at most " +
                                       std::to_string(kMaxUnixPathBytes));
        return false;
    }
    // lstat does not follow links, so a symbolic link at the path is refused as not a socket, even
    // when it points to one.
    struct stat info {};
    if (::lstat(uri.path.c_str(), &info) == 0) {
        // A socket file left by a server that is gone is replaced; nothing else is.
        if (!S_ISSOCK(info.st_mode)) {
            *error = cannotListen(uri, uri.path + " exists and is not a socket");
            return false;
        }
        if (socketAnswers(mIo, uri.path)) {
            *error = cannotListen(uri, "another server listens there");
            return false;
        }
        ::unlink(uri.path.c_str());
    }
    mUnix = std::make_unique<UnixSocket::acceptor>(mIo);
    UnixSocket::endpoint endpoint(uri.path);
    mUnix->open(endpoint.protocol(), ec);
    if (ec) return failed("socket");
    {
        // Nobody may connect before the mode is set: the file is made owner-only and opened up
        // only as far as asked.
        const mode_t previous = ::umask(kOwnerOnlyMask);
        // The mask belongs to the whole process, so it is put back straight after bind, ahead of
        // the error check. With 0077 the socket file starts as 0777 & ~0077 = 0700.
        mUnix->bind(endpoint, ec);
        ::umask(previous);
    }
    if (ec) return failed("bind");
    // Set only once bind has made the file, so removeSocketFile leaves the path alone after an
    // earlier failure, yet still cleans up if chmod or listen fails below.
    mUnixPath = uri.path;
    // Device and inode identify this very file, so removeSocketFile can later tell it from another
    // made at the same path.
    if (::lstat(uri.path.c_str(), &info) == 0) {
        mSocketDevice = info.st_dev;
        mSocketInode = info.st_ino;
    }
    // Done before listen, so the mode is in place before the first client can connect.
    if (::chmod(uri.path.c_str(), mSettings.socketMode) != 0) {
        *error = cannotListen(uri, std::string("chmod: ") + std::strerror(errno));
        return false;
    }
    mUnix->listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return failed("listen");
    return true;
}

std::string Server::boundUri() const { return formatUri(mUri); }

void Server::run() {
    watchSignals();
    if (mTcp) {
        accept<tcp::acceptor, TcpChannel>(*mTcp, [](tcp::socket& socket) {
            std::error_code ignored;
            tcp::endpoint peer = socket.remote_endpoint(ignored);
            return "client " + peer.address().to_string() + ":" + std::to_string(peer.port());
        });
    }
    if (mUnix) {
        // Unix clients usually have no address of their own, so a running number names them; it is
        // read before add raises it.
        accept<UnixSocket::acceptor, UnixChannel>(*mUnix, [this](UnixSocket::socket&) {
            return "client " + std::to_string(mNextId) + " on " + mUnixPath;
        });
    }
    // Accepts complete only inside mIo.run(), so what is found here was added by listen: the stdio
    // client.
    for (auto& entry : mConnections) entry.second->start();
    mIo.run();
}

// Only posts the request, so it may be called from another thread and returns before the shutdown
// has happened.
void Server::stop() {
    asio::post(mIo, [this]() { shutdown(); });
}

void Server::watchSignals() {
    // signalfd reports only signals that are blocked. They must be blocked in all threads
    // beforehand, or their default action would end the process without a shutdown.
    const sigset_t signals = tool::interruptSignals();
    int fd = ::signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC);
    if (fd < 0) {
        // The server still runs without the watch; stop() remains a way to end it.
        ALOGW("cannot watch for SIGINT and SIGTERM: %s", std::strerror(errno));
        return;
    }
    mSignals = std::make_unique<asio::posix::stream_descriptor>(mIo, fd);
    // Shared with the handler so that the buffer lives until the read completes.
    auto info = std::make_shared<signalfd_siginfo>();
    mSignals->async_read_some(asio::buffer(info.get(), sizeof *info),
                              [this, info](const std::error_code& ec, size_t n) {
                                  // Closing mSignals in shutdown also completes this read, with an
                                  // error, and ends here. The read is not repeated, as one signal
                                  // is enough to stop.
                                  if (ec || n != sizeof *info) return;
                                  ALOGI("signal %u: stopping", info->ssi_signo);
                                  shutdown();
                              });
}

// Keeps one accept pending at a time: the handler deals with its client or failure, then calls
// accept again. The acceptor is captured by reference and must outlive the pending handler.
template <typename Acceptor, typename ChannelType, typename Name>
void Server::accept(Acceptor& acceptor, Name name) {
    acceptor.async_accept([this, &acceptor, name](const std::error_code& ec,
                                                  typename Acceptor::protocol_type::socket socket) {
        // Closing the acceptor completes the pending accept with an error; without this check that
        // would be logged and retried as a failure.
        if (mShuttingDown) return;
        if (ec) {
            acceptLater(
                ec, [this, &acceptor, name]() { accept<Acceptor, ChannelType>(acceptor, name); });
            return;
        }
        if (mAcceptDelay.count() != 0) {
            ALOGW("accepting clients again");
            mAcceptDelay = std::chrono::milliseconds(0);
        }
        // The name is taken before the socket is moved into its channel, as a moved-from socket
        // has no peer to ask.
        std::string clientName = name(socket);
        add(std::make_unique<ChannelType>(std::move(socket)), clientName);
        accept<Acceptor, ChannelType>(acceptor, name);
    });
}

void Server::acceptLater(const std::error_code& ec, std::function<void()> again) {
    if (mAcceptDelay.count() == 0) {
        // Once per run of failures: out of descriptors, every try fails at once.
        ALOGW("accepting a client failed: %s; trying again after pauses of up to a second",
              ec.message().c_str());
        mAcceptDelay = kFirstAcceptDelay;
    } else {
        // The pauses run 50, 100, 200, 400, 800 and then 1000 ms, as 1600 is cut to the limit. The
        // next successful accept sets the delay back to 0.
        mAcceptDelay = std::min(mAcceptDelay * 2, kLongestAcceptDelay);
    }
    mAcceptPause.expires_after(mAcceptDelay);
    mAcceptPause.async_wait([this, again = std::move(again)](const std::error_code& error) {
        // Cancelling the timer gives an error, but a handler already queued when shutdown cancels
        // gets none, so the flag is checked as well.
        if (error || mShuttingDown) return;
        again();
    });
}

void Server::add(std::unique_ptr<Channel> channel, const std::string& name) {
    ++mNextId;
    auto connection = std::make_shared<Connection>(mContext, std::move(channel), name, !mStdio,
                                                   [this](Connection* closed) {
                                                       // Logged before the erase, which may drop the last
                                                       // reference and leave closed dangling.
                                                       ALOGI("%s left", closed->name().c_str());
                                                       mConnections.erase(closed);
                                                       // Stdio has a single client and accepts no others,
                                                       // so its leaving ends the server.
                                                       if (mStdio && mConnections.empty())
                                                           shutdown();
                                                   });
    mConnections[connection.get()] = connection;
    // The new connection is already counted: with a limit of 64, the 65th makes the size 65 and is
    // turned away. It stays in the map, and in the count, until its error has been written and it
    // closes.
    if (mConnections.size() > mSettings.maxConnections) {
        Message busy;
        busy.type = "error";
        busy.data = {
            {"text", "the server serves " + tool::counted(mSettings.maxConnections, "client") +
                         " at most; try again later"},
            {"code", "busy"}};
        connection->closeAfter(busy);
        return;
    }
    ALOGI("%s connected", name.c_str());
    // For stdio the connection is added before run(), which starts it.
    if (!mStdio) connection->start();
}

void Server::shutdown() {
    if (mShuttingDown) return;
    // Set before anything is closed, so the handlers that the closing completes see it and start
    // nothing new.
    mShuttingDown = true;
    std::error_code ignored;
    if (mTcp) mTcp->close(ignored);
    if (mUnix) mUnix->close(ignored);
    // Signals that come from here on stay blocked and pending, and end nothing.
    if (mSignals) mSignals->close(ignored);
    mAcceptPause.cancel();
    // Each connection unloads what it loaded; its removal is posted, and run() returns once
    // nothing is left to do.
    for (auto& entry : mConnections) entry.second->stop();
    removeSocketFile();
}

void Server::removeSocketFile() {
    if (mUnixPath.empty()) return;
    // Another server may have made a socket at the path since: only this one's goes.
    struct stat info {};
    // If another server has replaced the file, its inode or device normally differs and the file
    // stays.
    if (::lstat(mUnixPath.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) &&
        info.st_dev == mSocketDevice && info.st_ino == mSocketInode) {
        ::unlink(mUnixPath.c_str());
    }
    // An empty path marks the file as dealt with, so a second call does nothing.
    mUnixPath.clear();
}

}  // namespace serve
}  // namespace earshot
