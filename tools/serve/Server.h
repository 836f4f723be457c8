// Server: `earshot serve`'s listener. It accepts clients on a TCP or Unix socket (or serves one
// on standard input and output) and gives each a Connection; all of them run on the one thread
// that calls run(), with the device's events posted to it.
//
// The server does not own the service object or the catalogue; both must outlive it. run()
// returns once stop() was called or SIGINT or SIGTERM came (or, for stdio, the client left),
// after every connection has been closed and every model it loaded unloaded.
#ifndef EARSHOT_TOOLS_SERVE_SERVER_H
#define EARSHOT_TOOLS_SERVE_SERVER_H

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/signal_set.hpp>

#include <atomic>
#include <map>
#include <memory>
#include <string>

#include "tools/serve/Connection.h"
#include "tools/serve/ServeContext.h"
#include "tools/serve/Uri.h"

namespace earshot {
namespace serve {

class Server {
  public:
    Server(SoundTriggerHalImpl& service, const ModelCatalogue& catalogue, ServeSettings settings);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds uri (TCP, Unix) or takes standard input and output (stdio). False with *error. Call
    // once, before run().
    bool listen(const ListenUri& uri, std::string* error);

    // Where the server listens: for TCP with port 0, the port the system chose.
    std::string boundUri() const;

    // Serves until stopped. Call on one thread, once.
    void run();

    // Makes run() return. Any thread may call it.
    void stop();

  private:
    void acceptTcp();
    void acceptUnix();
    void add(std::unique_ptr<Channel> channel, const std::string& name);
    void shutdown();

    asio::io_context mIo;
    const ModelCatalogue& mCatalogue;
    const ServeSettings mSettings;
    const ServeContext mContext;
    asio::signal_set mSignals;
    std::unique_ptr<asio::ip::tcp::acceptor> mTcp;
    std::unique_ptr<asio::local::stream_protocol::acceptor> mUnix;
    ListenUri mUri;
    std::string mUnixPath;  // Removed when the server ends.
    bool mStdio = false;
    std::map<Connection*, std::shared_ptr<Connection>> mConnections;
    uint64_t mNextId = 1;
    bool mShuttingDown = false;
};

}  // namespace serve
}  // namespace earshot

#endif  // EARSHOT_TOOLS_SERVE_SERVER_H
