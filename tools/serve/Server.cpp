#include "tools/serve/Server.h"

#define LOG_TAG "earshot-serve"

#include <log/log.h>
#include <sys/stat.h>
#include <unistd.h>

#include <asio/post.hpp>

#include "tools/support/InterruptSignals.h"
#include "tools/support/Plural.h"

namespace earshot {
namespace serve {

using asio::ip::tcp;
using UnixSocket = asio::local::stream_protocol;

namespace {

// Whether something accepts connections on the socket file at path.
bool socketAnswers(asio::io_context& io, const std::string& path) {
    UnixSocket::socket probe(io);
    std::error_code ec;
    probe.connect(UnixSocket::endpoint(path), ec);
    return !ec;
}

std::string cannotListen(const ListenUri& uri, const std::string& why) {
    return "cannot listen on " + formatUri(uri) + ": " + why;
}

}  // namespace

Server::Server(SoundTriggerHalImpl& service, const ModelCatalogue& catalogue,
               ServeSettings settings)
    : mCatalogue(catalogue),
      mSettings(std::move(settings)),
      mContext{mIo, service, mCatalogue, mSettings},
      mSignals(mIo) {}

Server::~Server() {
    // Lets every connection close and unload on this thread before the context goes.
    shutdown();
    mIo.restart();
    mIo.run();
}

bool Server::listen(const ListenUri& uri, std::string* error) {
    mUri = uri;
    std::error_code ec;
    auto failed = [&](const char* what) {
        *error = cannotListen(uri, std::string(what) + ": " + ec.message());
        return false;
    };
    switch (uri.kind) {
        case ListenUri::Kind::kTcp: {
            tcp::endpoint endpoint(asio::ip::make_address(uri.host, ec), uri.port);
            if (ec) return failed("address");
            mTcp = std::make_unique<tcp::acceptor>(mIo);
            mTcp->open(endpoint.protocol(), ec);
            if (ec) return failed("socket");
            mTcp->set_option(tcp::acceptor::reuse_address(true), ec);
            mTcp->bind(endpoint, ec);
            if (ec) return failed("bind");
            mTcp->listen(asio::socket_base::max_listen_connections, ec);
            if (ec) return failed("listen");
            mUri.port = mTcp->local_endpoint(ec).port();
            return true;
        }
        case ListenUri::Kind::kUnix: {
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
            mUnix->bind(endpoint, ec);
            if (ec) return failed("bind");
            mUnixPath = uri.path;
            mUnix->listen(asio::socket_base::max_listen_connections, ec);
            if (ec) return failed("listen");
            return true;
        }
        case ListenUri::Kind::kStdio: {
            auto channel = StdioChannel::open(mIo, error);
            if (!channel) return false;
            mStdio = true;
            add(std::move(channel), "stdio client");
            return true;
        }
    }
    return false;
}

std::string Server::boundUri() const { return formatUri(mUri); }

void Server::run() {
    std::error_code ec;
    for (int signal : tool::kInterruptSignals) mSignals.add(signal, ec);
    mSignals.async_wait([this](const std::error_code& error, int signal) {
        if (error) return;
        ALOGI("signal %d: stopping", signal);
        shutdown();
    });
    if (mTcp) acceptTcp();
    if (mUnix) acceptUnix();
    for (auto& entry : mConnections) entry.second->start();
    mIo.run();
}

void Server::stop() {
    asio::post(mIo, [this]() { shutdown(); });
}

void Server::acceptTcp() {
    mTcp->async_accept([this](const std::error_code& ec, tcp::socket socket) {
        if (mShuttingDown) return;
        if (!ec) {
            std::error_code ignored;
            tcp::endpoint peer = socket.remote_endpoint(ignored);
            add(std::make_unique<TcpChannel>(std::move(socket)),
                "client " + peer.address().to_string() + ":" + std::to_string(peer.port()));
        } else {
            ALOGW("accepting a client failed: %s", ec.message().c_str());
        }
        acceptTcp();
    });
}

void Server::acceptUnix() {
    mUnix->async_accept([this](const std::error_code& ec, UnixSocket::socket socket) {
        if (mShuttingDown) return;
        if (!ec) {
            add(std::make_unique<UnixChannel>(std::move(socket)),
                "client " + std::to_string(mNextId) + " on " + mUnixPath);
        } else {
            ALOGW("accepting a client failed: %s", ec.message().c_str());
        }
        acceptUnix();
    });
}

void Server::add(std::unique_ptr<Channel> channel, const std::string& name) {
    ++mNextId;
    auto connection = std::make_shared<Connection>(mContext, std::move(channel), name,
                                                   [this](Connection* closed) {
                                                       ALOGI("%s left", closed->name().c_str());
                                                       mConnections.erase(closed);
                                                       if (mStdio && mConnections.empty())
                                                           shutdown();
                                                   });
    mConnections[connection.get()] = connection;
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
    mShuttingDown = true;
    std::error_code ignored;
    if (mTcp) mTcp->close(ignored);
    if (mUnix) mUnix->close(ignored);
    mSignals.cancel(ignored);
    // Each connection unloads what it loaded; its removal is posted, and run() returns once
    // nothing is left to do.
    for (auto& entry : mConnections) entry.second->stop();
    if (!mUnixPath.empty()) {
        ::unlink(mUnixPath.c_str());
        mUnixPath.clear();
    }
}

}  // namespace serve
}  // namespace earshot
