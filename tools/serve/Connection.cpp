/*
 * Serves one client: bytes from the channel go through the message reader to pump(), which handles
 * one message at a time, and answers go into a queue that is written one at a time. After the
 * first read, pump() asks for more bytes when the reader has no whole message left. mBusy (an
 * audio step is under way) and mParked (too many answers are unsent) hold pump() back until
 * resume() clears them. Handlers of pending operations hold weak pointers, so they do not keep the
 * connection alive. Closing ends in stop(), which posts the owner's callback.
 */
#include "tools/serve/Connection.h"

#define LOG_TAG "earshot-serve"

#include <log/log.h>

#include <asio/post.hpp>

#include <algorithm>
#include <cstdio>

#include "tools/serve/Info.h"
#include "tools/support/Plural.h"

namespace earshot {
namespace serve {

using nlohmann::json;

namespace {

Message makeMessage(const char* type, json data = json::object()) {
    Message message;
    message.type = type;
    message.data = std::move(data);
    return message;
}

// frames at rate as seconds, to a tenth.
std::string secondsText(uint64_t frames, uint32_t rate) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s",
                  static_cast<double>(frames) / static_cast<double>(rate));
    return text;
}

std::string formatText(const AudioFormat& format) {
    return std::to_string(format.rate) + " Hz, " + std::to_string(format.width) +
           "-byte samples, " + tool::counted(format.channels, "channel");
}

}  // namespace

Connection::Connection(const ServeContext& context, std::unique_ptr<Channel> channel,
                       std::string name, bool timeouts, std::function<void(Connection*)> onClosed)
    : mContext(context),
      mChannel(std::move(channel)),
      mName(std::move(name)),
      mTimeouts(timeouts),
      mOnClosed(std::move(onClosed)),
      mTimer(context.io) {}

// Bytes still queued were added to the shared count and will not be written now, so they are given
// back here.
Connection::~Connection() {
    if (mStream) mStream->abort();
    mContext.answers.release(mQueuedBytes);
}

// A shared_ptr must already own the connection: with an empty weak_from_this the handlers would do
// nothing.
void Connection::start() {
    mLastMessage = Clock::now();
    read();
    keepTime();
}

void Connection::read() {
    // One read at a time, since each fills the same mReadBuffer.
    if (mStopped || mReading || mCloseWhenWritten) return;
    mReading = true;
    std::weak_ptr<Connection> self = weak_from_this();
    mChannel->readSome(asio::buffer(mReadBuffer), [self](const std::error_code& ec, size_t n) {
        auto connection = self.lock();
        if (!connection) return;
        connection->mReading = false;
        if (connection->mStopped) return;
        if (ec == asio::error::eof) {
            // The client has said all it will say. Reading stops only where no message is left
            // half handled, so a stream still open here was never stopped: a client that leaves
            // in the middle of a stream takes its recognitions with it.
            connection->closeAfter(std::nullopt);
            return;
        }
        if (ec) {
            connection->stop();
            return;
        }
        connection->mReader.feed(connection->mReadBuffer.data(), n);
        connection->pump();
    });
}

void Connection::pump() {
    while (!mBusy && !mStopped && !mCloseWhenWritten) {
        if (answersWaiting()) {
            park();
            break;
        }
        Message message;
        ReadError error;
        MessageReader::Result result = mReader.next(&message, &error);
        if (result == MessageReader::Result::kNeedMore) {
            read();
            break;
        }
        mLastMessage = Clock::now();
        if (result == MessageReader::Result::kMessage) {
            handle(message);
        } else if (result == MessageReader::Result::kError) {
            sendError(error);
        } else {
            // The client is told the reason, and the connection closes once that is written.
            closeAfter(makeMessage("error", {{"text", error.text}, {"code", error.code}}));
            break;
        }
    }
    keepTime();
}

// A full shared count holds back just the connections with unsent answers. One with an empty queue
// goes on, and a held one still has a write of its own to finish.
bool Connection::answersWaiting() const {
    return mQueuedBytes >= mContext.settings.maxQueuedBytes ||
           (mQueuedBytes > 0 && mContext.answers.full());
}

void Connection::park() {
    mParked = true;
    // At its own bound, the connection is resumed by onWritten as its queue shrinks, so it need
    // not wait for others.
    if (mQueuedBytes >= mContext.settings.maxQueuedBytes || mWaitingForRoom) return;
    // Over the server's bound only: another connection's answers being taken lets this one go on.
    mWaitingForRoom = true;
    std::weak_ptr<Connection> self = weak_from_this();
    mContext.answers.waitForRoom([self]() {
        auto connection = self.lock();
        if (!connection) return;
        connection->mWaitingForRoom = false;
        // A finished write of its own may have resumed it already.
        if (connection->mParked) connection->resume();
    });
}

void Connection::resume() {
    mBusy = false;
    mParked = false;
    // The time the client is given to send starts again once the server waits for it.
    mLastMessage = Clock::now();
    if (!mStopped) pump();
}

void Connection::handle(Message& message) {
    const std::string& type = message.type;
    if (type == "describe") {
        send(makeInfo(mContext.catalogue));
    } else if (type == "detect") {
        handleDetect(message);
    } else if (type == "audio-start") {
        handleAudioStart(message);
    } else if (type == "audio-chunk") {
        handleAudioChunk(message);
    } else if (type == "audio-stop") {
        handleAudioStop();
    } else if (type == "ping") {
        json data = json::object();
        if (message.data.contains("text")) data["text"] = message.data["text"];
        send(makeMessage("pong", data));
    } else {
        sendError({"unknown-type", "unknown message type \"" + type + "\""});
    }
}

// The choice is read at the next audio-start, so it does not change a running stream. A list is
// stored after all its names have passed, so a refused one leaves the earlier choice in force.
void Connection::handleDetect(const Message& message) {
    auto names = message.data.find("names");
    if (names == message.data.end() || names->is_null()) {
        mNames.reset();
        return;
    }
    if (!names->is_array() || names->empty()) {
        sendError({"bad-data", "detect: names must be a list of model names, or null for all"});
        return;
    }
    std::vector<std::string> chosen;
    for (const json& name : *names) {
        if (!name.is_string()) {
            sendError({"bad-data", "detect: names must be strings"});
            return;
        }
        if (mContext.catalogue.find(name.get<std::string>()) == nullptr) {
            sendError(
                {"unknown-model", "detect: no model is named \"" + name.get<std::string>() + "\""});
            return;
        }
        // A model named twice is listened for once.
        if (std::find(chosen.begin(), chosen.end(), name.get<std::string>()) == chosen.end()) {
            chosen.push_back(name.get<std::string>());
        }
    }
    mNames = std::move(chosen);
}

void Connection::handleAudioStart(const Message& message) {
    AudioFormat format;
    std::string why;
    // Checked before the old stream is ended, so a start with a bad format leaves a running stream
    // as it was.
    if (!parseAudioFormat(message.data, &format, &why)) {
        sendError({"bad-audio", "audio-start: " + why});
        return;
    }
    if (mStream) {
        // A new stream without audio-stop: the old one ends first, as if it had been stopped.
        mBusy = true;
        std::weak_ptr<Connection> self = weak_from_this();
        // Copied because pump's message is gone by the time finish calls back.
        Message again = message;
        mStream->finish([self, again]() mutable {
            auto connection = self.lock();
            if (!connection) return;
            connection->mStream.reset();
            // With mBusy cleared and mStream empty, the second call goes straight to opening the
            // new stream. resume then lets pump go on, whether or not the stream opened.
            connection->mBusy = false;
            connection->handleAudioStart(again);
            if (!connection->mBusy) connection->resume();
        });
        return;
    }
    std::vector<const CatalogueModel*> models;
    if (mNames) {
        for (const std::string& name : *mNames) models.push_back(mContext.catalogue.find(name));
    } else {
        for (const CatalogueModel& model : mContext.catalogue.models()) models.push_back(&model);
    }
    std::weak_ptr<Connection> self = weak_from_this();
    ReadError error;
    mStream = AudioStream::start(
        mContext, format, models,
        [self](Message event) {
            if (auto connection = self.lock()) connection->send(std::move(event));
        },
        &error);
    if (!mStream) {
        // The connection stays open without a stream, so chunks that follow are answered with
        // no-audio-start.
        sendError(error);
        return;
    }
    mLastAudio = Clock::now();
}

void Connection::handleAudioChunk(Message& message) {
    if (!mStream) {
        sendError({"no-audio-start", "audio-chunk before audio-start"});
        return;
    }
    const AudioFormat& format = mStream->format();
    AudioFormat chunk;
    std::string why;
    // A chunk may leave its format out; when it gives at least one of the three fields, the parsed
    // result must equal the stream's format.
    bool described = message.data.contains("rate") || message.data.contains("width") ||
                     message.data.contains("channels");
    if (described && (!parseAudioFormat(message.data, &chunk, &why) || chunk != format)) {
        sendError({"bad-audio", "audio-chunk: " + (why.empty() ? formatText(chunk) : why) +
                                    ", but audio-start said " + formatText(format)});
        return;
    }
    // With 4-byte frames, 4096 bytes pass, while 4098 leave 2 over and are refused.
    if (message.payload.size() % format.frameBytes() != 0) {
        sendError({"bad-audio", "audio-chunk: " + std::to_string(message.payload.size()) +
                                    " bytes are not a whole number of " +
                                    std::to_string(format.frameBytes()) + "-byte frames"});
        return;
    }
    // Returns before mLastAudio is set, so empty chunks do not keep a stream from timing out.
    if (message.payload.empty()) return;
    // What converting a chunk costs follows the audio it holds, not its bytes: a chunk may hold
    // no more than the largest payload holds in the device's form.
    const uint64_t frames = message.payload.size() / format.frameBytes();
    const uint64_t deviceBytes = deviceFormBytes(format, frames);
    const size_t limit = ReaderLimits().maxPayloadBytes;
    if (deviceBytes > limit) {
        sendError({"too-large", "audio-chunk: " + secondsText(frames, format.rate) +
                                    " of audio is more than a chunk may hold (" +
                                    secondsText(deviceFrames(limit), kDeviceRate) + ")"});
        return;
    }
    mLastAudio = Clock::now();
    // Until resume clears this, no further message is handled and no more input is read, so a
    // client cannot run ahead of the conversion.
    mBusy = true;
    std::weak_ptr<Connection> self = weak_from_this();
    mStream->write(std::move(message.payload), [self]() {
        if (auto connection = self.lock()) connection->resume();
    });
}

void Connection::handleAudioStop() {
    if (!mStream) {
        sendError({"no-audio-start", "audio-stop without audio-start"});
        return;
    }
    // Later messages wait until the stream has finished, so their answers come after its last
    // detections.
    mBusy = true;
    std::weak_ptr<Connection> self = weak_from_this();
    mStream->finish([self]() {
        auto connection = self.lock();
        if (!connection) return;
        connection->mStream.reset();
        connection->resume();
    });
}

void Connection::sendError(const ReadError& error) {
    send(makeMessage("error", {{"text", error.text}, {"code", error.code}}));
}

void Connection::send(Message message) {
    if (mStopped) return;
    // With an empty queue the client had nothing to take until now, so its time for taking answers
    // starts here.
    if (mQueue.empty()) mLastWritten = Clock::now();
    mQueue.push_back(encodeMessage(message));
    mQueuedBytes += mQueue.back().size();
    // The connection's count and the shared one grow together here and shrink together in
    // onWritten, which lets the destructor give back exactly what is left.
    mContext.answers.add(mQueue.back().size());
    writeNext();
    keepTime();
}

void Connection::writeNext() {
    // The pending write uses the bytes of the front entry, so that entry stays queued until
    // onWritten and no second write starts before then.
    if (mWriting || mQueue.empty() || mStopped) return;
    mWriting = true;
    std::weak_ptr<Connection> self = weak_from_this();
    mChannel->writeAll(asio::buffer(mQueue.front()), [self](const std::error_code& ec, size_t) {
        auto connection = self.lock();
        if (!connection) return;
        connection->mWriting = false;
        if (connection->mStopped) return;
        if (ec) {
            connection->stop();
            return;
        }
        connection->onWritten();
    });
}

void Connection::onWritten() {
    const size_t written = mQueue.front().size();
    mQueue.pop_front();
    mQueuedBytes -= written;
    mLastWritten = Clock::now();
    if (mQueue.empty() && mCloseWhenWritten) {
        stop();
    } else {
        writeNext();
        if (mParked && !answersWaiting()) resume();
    }
    // Last: the connections waiting for room may run from here.
    mContext.answers.release(written);
}

void Connection::closeAfter(std::optional<Message> message) {
    if (mStopped) return;
    // Queued before mCloseWhenWritten is set, then written like other answers; onWritten stops the
    // connection when the queue is empty.
    if (message) send(std::move(*message));
    mCloseWhenWritten = true;
    if (mStream) {
        mStream->abort();
        mStream.reset();
    }
    // With nothing left to write, no write handler would come to stop the connection.
    if (!mWriting && mQueue.empty()) stop();
}

void Connection::stop() {
    if (mStopped) return;
    // Set before the channel closes: pending handlers then run with an error, and return when they
    // see this.
    mStopped = true;
    if (mStream) {
        mStream->abort();
        mStream.reset();
    }
    mChannel->close();
    std::error_code ignored;
    mTimer.cancel(ignored);
    // The server lets go of the connection later, not while one of its handlers runs.
    asio::post(mContext.io, [self = shared_from_this(), onClosed = mOnClosed]() {
        if (onClosed) onClosed(self.get());
    });
}

void Connection::keepTime() {
    // An armed timer is left alone when its deadline moves later. With an idle time of 60 s and a
    // timer set at 0, a message at 50 changes nothing; at 60 the check finds 10 s passed, and the
    // timer is set again for 110.
    if (!mTimeouts || mTimerArmed || mStopped) return;
    std::optional<Clock::time_point> due;
    auto consider = [&due](Clock::time_point at) {
        if (!due || at < *due) due = at;
    };
    const auto idle = mContext.settings.idle;
    if (!mQueue.empty()) consider(mLastWritten + idle);
    // While mBusy is set the client is waiting for the server, so neither its audio nor its
    // messages are timed. Parking suspends just the message limit.
    if (!mBusy && mStream) consider(mLastAudio + idle);
    if (!mBusy && !mParked && !mCloseWhenWritten) consider(mLastMessage + idle);
    if (!due) return;
    mTimerArmed = true;
    mTimer.expires_at(*due);
    std::weak_ptr<Connection> self = weak_from_this();
    mTimer.async_wait([self](const std::error_code& ec) {
        auto connection = self.lock();
        if (!connection) return;
        connection->mTimerArmed = false;
        if (ec || connection->mStopped) return;
        connection->checkTimeouts();
        connection->keepTime();
    });
}

void Connection::checkTimeouts() {
    const Clock::time_point now = Clock::now();
    const auto idle = mContext.settings.idle;
    const std::string limit = std::to_string(idle.count()) + " s";
    // Progress is counted in whole answers; one written in part does not renew the time.
    if (!mQueue.empty() && now - mLastWritten >= idle) {
        ALOGW("%s has taken none of its answers for %s; closing it", mName.c_str(), limit.c_str());
        stop();
        return;
    }
    // Pings renew mLastMessage but not mLastAudio, so a stream can end here while its connection
    // stays open.
    if (!mBusy && mStream && now - mLastAudio >= idle) {
        // The stream's model slots go back to the device for other clients.
        mStream->abort();
        mStream.reset();
        sendError({"idle", "audio-start: no audio came for " + limit + "; the stream ended"});
    }
    if (!mBusy && !mParked && !mCloseWhenWritten && now - mLastMessage >= idle) {
        ALOGI("%s sent nothing for %s; closing it", mName.c_str(), limit.c_str());
        closeAfter(makeMessage(
            "error", {{"text", "no message came for " + limit + "; closing the connection"},
                      {"code", "idle"}}));
    }
}

}  // namespace serve
}  // namespace earshot
