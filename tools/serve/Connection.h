// Connection: one client of `earshot serve`. It reads the client's messages one after another
// and answers them: describe with info, detect by choosing the models it listens for,
// audio-start, audio-chunk and audio-stop by streaming into an AudioStream, ping with pong, and
// anything malformed with an error, after which it goes on reading where it can.
//
// Messages for the client wait in a bounded queue: when a client does not read, messages beyond
// the bound are dropped (and counted), so the server's memory does not grow. A chunk is written
// to the device before the next message is read, so a client streaming faster than the device
// reads is slowed down, not buffered without end.
//
// Used only on the server's I/O thread. The server holds each connection; it ends when the
// client disconnects, the input cannot be read further, or the server stops it.
#ifndef EARSHOT_TOOLS_SERVE_CONNECTION_H
#define EARSHOT_TOOLS_SERVE_CONNECTION_H

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/serve/AudioStream.h"
#include "tools/serve/Channel.h"
#include "tools/serve/Codec.h"
#include "tools/serve/ServeContext.h"

namespace earshot {
namespace serve {

class Connection : public std::enable_shared_from_this<Connection> {
  public:
    // onClosed runs once, when the connection has ended and unloaded everything it loaded.
    Connection(const ServeContext& context, std::unique_ptr<Channel> channel, std::string name,
               std::function<void(Connection*)> onClosed);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Starts reading.
    void start();

    // Queues message for the client, or drops it when the queue is full.
    void send(Message message);

    // Sends message (if any), then closes once everything queued has been written. Used for a
    // client the server cannot serve.
    void closeAfter(std::optional<Message> message);

    // Ends the connection at once: its recognitions are stopped and its models unloaded.
    void stop();

    const std::string& name() const { return mName; }

  private:
    void read();
    // Handles messages until one must wait (a chunk being written, a stream finishing) or the
    // bytes run out.
    void pump();
    void handle(Message& message);
    void handleDetect(const Message& message);
    void handleAudioStart(const Message& message);
    void handleAudioChunk(const Message& message);
    void handleAudioStop();
    void sendError(const ReadError& error);
    void writeNext();
    void resume();

    const ServeContext mContext;
    std::unique_ptr<Channel> mChannel;
    const std::string mName;
    std::function<void(Connection*)> mOnClosed;
    MessageReader mReader;
    std::array<uint8_t, 64 * 1024> mReadBuffer{};
    std::deque<std::string> mQueue;  // The front is being written while mWriting.
    bool mWriting = false;
    bool mCloseWhenWritten = false;
    size_t mDropped = 0;
    bool mBusy = false;  // A message is being handled; reading waits.
    bool mReading = false;
    bool mStopped = false;
    std::optional<std::vector<std::string>> mNames;  // From detect; all models when unset.
    std::shared_ptr<AudioStream> mStream;
};

}  // namespace serve
}  // namespace earshot

#endif  // EARSHOT_TOOLS_SERVE_CONNECTION_H
