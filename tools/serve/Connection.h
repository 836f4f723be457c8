// Connection: one client of `earshot serve`. It reads the client's messages one after another
// and answers them: describe with info, detect by choosing the models it listens for,
// audio-start, audio-chunk and audio-stop by streaming into an AudioStream, ping with pong, and
// anything malformed with an error, after which it goes on reading where it can.
//
// Answers for the client wait in a queue bounded in bytes (ServeSettings): while the queue is
// over its bound, or the server's queues together are over theirs, the connection reads no
// further message from the client, so a client that asks faster than it reads is slowed down and
// loses nothing. A chunk is written to the device before the next message is read, so a client
// streaming faster than the device reads is slowed down too, not buffered without end.
//
// Time limits (ServeSettings::idle, for socket clients): a client that sends no whole message
// while the server waits for one is sent an `idle` error and closed; a stream that gets no audio
// ends with an `idle` error; a client that takes none of its answers is closed, with the reason
// logged.
//
// Used only on the server's I/O thread. The server holds each connection; it ends when the
// client disconnects, the input cannot be read further, or the server stops it.
#ifndef EARSHOT_TOOLS_SERVE_CONNECTION_H
#define EARSHOT_TOOLS_SERVE_CONNECTION_H

#include <asio/steady_timer.hpp>

#include <array>
#include <chrono>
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
    // timeouts says whether the idle limits apply (not for the one client on stdio).
    Connection(const ServeContext& context, std::unique_ptr<Channel> channel, std::string name,
               bool timeouts, std::function<void(Connection*)> onClosed);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Starts reading.
    void start();

    // Queues message for the client.
    void send(Message message);

    // Sends message (if any), then closes once everything queued has been written. Used for a
    // client the server cannot serve.
    void closeAfter(std::optional<Message> message);

    // Ends the connection at once: its recognitions are stopped and its models unloaded.
    void stop();

    const std::string& name() const { return mName; }

  private:
    using Clock = std::chrono::steady_clock;

    void read();
    // Handles messages until one must wait (a chunk being written, a stream finishing, answers
    // to be taken) or the bytes run out.
    void pump();
    // Whether the client's answers must be taken before another message is handled.
    bool answersWaiting() const;
    // Parks the connection until its answers are taken or the server has room again.
    void park();
    void handle(Message& message);
    void handleDetect(const Message& message);
    void handleAudioStart(const Message& message);
    void handleAudioChunk(Message& message);
    void handleAudioStop();
    void sendError(const ReadError& error);
    void writeNext();
    void onWritten();
    void resume();
    // Arms the timer for the earliest time limit that applies, unless it is armed.
    void keepTime();
    void checkTimeouts();

    const ServeContext mContext;
    std::unique_ptr<Channel> mChannel;
    const std::string mName;
    const bool mTimeouts;
    std::function<void(Connection*)> mOnClosed;
    MessageReader mReader;
    std::array<uint8_t, 64 * 1024> mReadBuffer{};
    std::deque<std::string> mQueue;  // The front is being written while mWriting.
    size_t mQueuedBytes = 0;         // Counted in the server's AnswerBudget too.
    bool mWriting = false;
    bool mCloseWhenWritten = false;
    bool mBusy = false;    // A message is being handled; reading waits.
    bool mParked = false;  // Answers wait to be taken; reading waits.
    bool mWaitingForRoom = false;
    bool mReading = false;
    bool mStopped = false;
    asio::steady_timer mTimer;
    bool mTimerArmed = false;
    Clock::time_point mLastMessage;  // Or when the server last began waiting for one.
    Clock::time_point mLastAudio;    // Of the stream, or its start.
    Clock::time_point mLastWritten;  // Or when an answer began to wait.
    std::optional<std::vector<std::string>> mNames;  // From detect; all models when unset.
    std::shared_ptr<AudioStream> mStream;
};

}  // namespace serve
}  // namespace earshot

#endif  // EARSHOT_TOOLS_SERVE_CONNECTION_H
