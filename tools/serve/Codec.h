// Codec: the framing of the event protocol that `earshot serve` speaks. Every message is a JSON
// header line, {"type", "data", "data_length", "payload_length", "version"}, then data_length
// bytes of JSON merged into the header's data, then payload_length bytes of payload (audio).
//
// MessageReader takes the bytes of one connection in whatever pieces they arrive and hands out
// whole messages, or an error for a message that breaks the framing or a limit. After most errors
// it resynchronises (at the next header line, or after skipping the lengths the header gave), so
// the connection stays usable; only a header line longer than the limit leaves it unusable. The
// reader never holds more than the limits allow. One reader is used by one thread at a time.
#ifndef EARSHOT_TOOLS_SERVE_CODEC_H
#define EARSHOT_TOOLS_SERVE_CODEC_H

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace earshot {
namespace serve {

// The protocol version written in every header.
extern const char kProtocolVersion[];

// How deeply a header's JSON (its line and its data) may nest: a message deeper than that is
// refused (bad-header) before it is built, since copying and writing JSON recurses once a level.
extern const size_t kMaxNesting;

struct Message {
    std::string type;
    nlohmann::json data = nlohmann::json::object();
    std::vector<uint8_t> payload;
};

// The bytes of message: header line, data and payload.
std::string encodeMessage(const Message& message);

struct ReaderLimits {
    size_t maxHeaderBytes = 64 * 1024;
    size_t maxDataBytes = 64 * 1024;
    size_t maxPayloadBytes = 1024 * 1024;  // 32 s of 16 kHz 16-bit mono, 5 s of 48 kHz stereo.
};

// What went wrong with a message: a code for programs and a text for people.
struct ReadError {
    std::string code;
    std::string text;
};

class MessageReader {
  public:
    enum class Result {
        kNeedMore,  // Feed more bytes.
        kMessage,   // *message holds the next message.
        kError,     // *error says why a message was dropped; the reader goes on.
        kFatal,     // *error says why; the stream cannot be read further.
    };

    explicit MessageReader(ReaderLimits limits = ReaderLimits());

    // Appends bytes read from the connection. Call next() until it answers kNeedMore before
    // feeding again: that keeps the buffer within the limits.
    void feed(const uint8_t* bytes, size_t size);

    Result next(Message* message, ReadError* error);

    // Bytes held for a message not yet complete.
    size_t buffered() const { return mBuffer.size() - mStart; }

  private:
    enum class State { kHeader, kBody, kSkip, kBroken };

    // Takes the next header line that is not blank into *line; nothing once it has. kNeedMore
    // while the line is incomplete, kFatal when it is longer than the limit.
    std::optional<Result> takeLine(std::string* line, ReadError* error);
    // Reads a header line; nothing when one was accepted and its body is to be read next.
    std::optional<Result> readHeader(ReadError* error);
    Result readBody(Message* message, ReadError* error);
    void consume(size_t bytes);

    const ReaderLimits mLimits;
    std::vector<uint8_t> mBuffer;
    size_t mStart = 0;  // Where unread bytes begin in mBuffer.
    State mState = State::kHeader;
    // The header being completed while in kBody; the bytes left to drop while in kSkip.
    Message mPending;
    size_t mDataLength = 0;
    size_t mPayloadLength = 0;
    uint64_t mSkipLeft = 0;
};

}  // namespace serve
}  // namespace earshot

#endif  // EARSHOT_TOOLS_SERVE_CODEC_H
