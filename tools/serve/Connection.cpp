#include "tools/serve/Connection.h"

#define LOG_TAG "earshot-serve"

#include <log/log.h>

#include <asio/post.hpp>

#include "tools/support/Plural.h"
#include "tools/serve/Info.h"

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

std::string formatText(const AudioFormat& format) {
    return std::to_string(format.rate) + " Hz, " + std::to_string(format.width) +
           "-byte samples, " + tool::counted(format.channels, "channel");
}

}  // namespace

Connection::Connection(const ServeContext& context, std::unique_ptr<Channel> channel,
                       std::string name, std::function<void(Connection*)> onClosed)
    : mContext(context),
      mChannel(std::move(channel)),
      mName(std::move(name)),
      mOnClosed(std::move(onClosed)) {}

Connection::~Connection() {
    if (mStream) mStream->abort();
}

void Connection::start() { read(); }

void Connection::read() {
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
        Message message;
        ReadError error;
        switch (mReader.next(&message, &error)) {
            case MessageReader::Result::kNeedMore:
                read();
                return;
            case MessageReader::Result::kMessage:
                handle(message);
                break;
            case MessageReader::Result::kError:
                sendError(error);
                break;
            case MessageReader::Result::kFatal:
                closeAfter(makeMessage("error", {{"text", error.text}, {"code", error.code}}));
                return;
        }
    }
}

void Connection::resume() {
    mBusy = false;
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
        chosen.push_back(name.get<std::string>());
    }
    mNames = std::move(chosen);
}

void Connection::handleAudioStart(const Message& message) {
    AudioFormat format;
    std::string why;
    if (!parseAudioFormat(message.data, &format, &why)) {
        sendError({"bad-audio", "audio-start: " + why});
        return;
    }
    if (mStream) {
        // A new stream without audio-stop: the old one ends first, as if it had been stopped.
        mBusy = true;
        std::weak_ptr<Connection> self = weak_from_this();
        Message again = message;
        mStream->finish([self, again]() mutable {
            auto connection = self.lock();
            if (!connection) return;
            connection->mStream.reset();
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
    if (!mStream) sendError(error);
}

void Connection::handleAudioChunk(const Message& message) {
    if (!mStream) {
        sendError({"no-audio-start", "audio-chunk before audio-start"});
        return;
    }
    const AudioFormat& format = mStream->format();
    AudioFormat chunk;
    std::string why;
    bool described = message.data.contains("rate") || message.data.contains("width") ||
                     message.data.contains("channels");
    if (described && (!parseAudioFormat(message.data, &chunk, &why) || chunk != format)) {
        sendError({"bad-audio", "audio-chunk: " + (why.empty() ? formatText(chunk) : why) +
                                    ", but audio-start said " + formatText(format)});
        return;
    }
    if (message.payload.size() % format.frameBytes() != 0) {
        sendError({"bad-audio", "audio-chunk: " + std::to_string(message.payload.size()) +
                                    " bytes are not a whole number of " +
                                    std::to_string(format.frameBytes()) + "-byte frames"});
        return;
    }
    if (message.payload.empty()) return;
    mBusy = true;
    std::weak_ptr<Connection> self = weak_from_this();
    mStream->write(message.payload.data(), message.payload.size(), [self]() {
        if (auto connection = self.lock()) connection->resume();
    });
}

void Connection::handleAudioStop() {
    if (!mStream) {
        sendError({"no-audio-start", "audio-stop without audio-start"});
        return;
    }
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
    if (mQueue.size() >= mContext.settings.maxQueuedMessages) {
        if (mDropped++ == 0) {
            ALOGW("%s does not read; dropping its messages beyond %zu", mName.c_str(),
                  mContext.settings.maxQueuedMessages);
        }
        return;
    }
    mQueue.push_back(encodeMessage(message));
    writeNext();
}

void Connection::writeNext() {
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
        connection->mQueue.pop_front();
        if (connection->mQueue.empty() && connection->mCloseWhenWritten) {
            connection->stop();
            return;
        }
        connection->writeNext();
    });
}

void Connection::closeAfter(std::optional<Message> message) {
    if (mStopped) return;
    if (message) send(std::move(*message));
    mCloseWhenWritten = true;
    if (mStream) {
        mStream->abort();
        mStream.reset();
    }
    if (!mWriting && mQueue.empty()) stop();
}

void Connection::stop() {
    if (mStopped) return;
    mStopped = true;
    if (mStream) {
        mStream->abort();
        mStream.reset();
    }
    mChannel->close();
    if (mDropped > 0) {
        ALOGW("%s: %zu messages were dropped because the client did not read them", mName.c_str(),
              mDropped);
    }
    // The server lets go of the connection later, not while one of its handlers runs.
    asio::post(mContext.io, [self = shared_from_this(), onClosed = mOnClosed]() {
        if (onClosed) onClosed(self.get());
    });
}

}  // namespace serve
}  // namespace earshot
