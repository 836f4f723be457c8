// Server: `earshot serve`'s listener. It accepts clients on a TCP or Unix socket (or serves one
// on standard input and output) and gives each a Connection; all of them run on the one thread
// that calls run(), with the device's events posted to it.
//
// The server does not own the service object or the catalogue; both must outlive it. run()
// returns once stop() was called or SIGINT or SIGTERM came (or, for stdio, the client left),
// after every connection has been closed and every model it loaded unloaded. It takes the
// signals only when the caller has blocked them in every thread of the process (blocked
// before any thread starts: tool::blockInterruptSignals); they stay blocked, so another one
// during the teardown that follows is harmless.
//
// When accepting fails (out of descriptors, most often), the server logs it once and tries again
// after a pause that grows while the failure lasts, instead of trying without pause.
#ifndef EARSHOT_TOOLS_SERVE_SERVER_H
#define EARSHOT_TOOLS_SERVE_SERVER_H

#include <sys/types.h>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/steady_timer.hpp>

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "tools/serve/AnswerBudget.h"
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
    bool listenTcp(const ListenUri& uri, std::string* error);
    bool listenUnix(const ListenUri& uri, std::string* error);
    void watchSignals();
    // Accepts the next client on acceptor; name names it.
    template <typename Acceptor, typename ChannelType, typename Name>
    void accept(Acceptor& acceptor, Name name);
    // After a failed accept: logs the first failure of a run of them, and calls again after a
    // pause.
    void acceptLater(const std::error_code& ec, std::function<void()> again);
    void add(std::unique_ptr<Channel> channel, const std::string& name);
    void shutdown();
    void removeSocketFile();

    asio::io_context mIo;
    const ModelCatalogue& mCatalogue;
    const ServeSettings mSettings;
    AnswerBudget mAnswers;
    const ServeContext mContext;
    std::unique_ptr<asio::posix::stream_descriptor> mSignals;  // A signalfd.
    std::unique_ptr<asio::ip::tcp::acceptor> mTcp;
    std::unique_ptr<asio::local::stream_protocol::acceptor> mUnix;
    asio::steady_timer mAcceptPause;
    std::chrono::milliseconds mAcceptDelay{0};  // Not 0 while accepting fails.
    ListenUri mUri;
    std::string mUnixPath;  // Removed when the server ends, if the file is still the one made.
    dev_t mSocketDevice = 0;
    ino_t mSocketInode = 0;
    bool mStdio = false;
    std::map<Connection*, std::shared_ptr<Connection>> mConnections;
    uint64_t mNextId = 1;
    bool mShuttingDown = false;
};

}  // namespace serve
}  // namespace earshot

#endif  // EARSHOT_TOOLS_SERVE_SERVER_H
