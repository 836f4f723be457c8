/*
 * Turns messages into bytes, and the bytes of a connection back into messages. Reading is a state
 * machine driven by next(): a header line is taken from the buffer, parsed and checked against the
 * limits, and then either its body is awaited and merged into the pending message, or the bytes it
 * announced are skipped. Consumed bytes stay in the buffer before mStart until the next feed()
 * removes them. Nesting is measured by a separate pass ahead of each parse, so a text that is too
 * deep is refused before a value is built from it.
 */
#include "tools/serve/Codec.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "tools/support/Plural.h"

namespace earshot {
namespace serve {

using nlohmann::json;

const char kProtocolVersion[] = "1.5.2";
const size_t kMaxNesting = 16;

namespace {

// Texts that are not valid UTF-8 (a model file's name may be any bytes) are written with
// replacement characters instead of failing.
std::string dumpJson(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// A byte count from the header: absent or null is 0; anything but a non-negative integer is
// refused.
bool readLength(const json& header, const char* key, uint64_t* length) {
    auto it = header.find(key);
    if (it == header.end() || it->is_null()) {
        *length = 0;
        return true;
    }
    // The parser stores a non-negative integer as unsigned, so -1, 2.0 and "5" all fail this test.
    if (!it->is_number_unsigned()) return false;
    *length = it->get<uint64_t>();
    return true;
}

// What a header line says.
struct Header {
    std::string type;
    json data = json::object();
    uint64_t dataLength = 0;
    uint64_t payloadLength = 0;
};

// Counts how deeply a JSON text nests and stops at the first level beyond the limit, without
// building anything: copying or writing out a deeply nested value recurses once a level.
class NestingProbe : public nlohmann::json_sax<json> {
  public:
    explicit NestingProbe(size_t limit) : mLimit(limit) {}
    bool tooDeep() const { return mTooDeep; }

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return enter(); }
    bool key(string_t&) override { return true; }
    bool end_object() override { return leave(); }
    bool start_array(std::size_t) override { return enter(); }
    bool end_array() override { return leave(); }
    // Stops the probe without marking the text too deep; the full parse that follows reports the
    // bad syntax.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

  private:
    bool enter() {
        // The first level over the limit returns false, which makes sax_parse stop, so mTooDeep
        // stays set. With a limit of 16, the sixteenth open bracket is accepted and the
        // seventeenth ends the probe.
        mTooDeep = ++mDepth > mLimit;
        return !mTooDeep;
    }
    bool leave() {
        --mDepth;
        return true;
    }

    const size_t mLimit;
    size_t mDepth = 0;
    bool mTooDeep = false;
};

// Whether the JSON text in [begin, end) nests deeper than kMaxNesting. Text that is not JSON
// does not: parsing it says so.
bool nestsTooDeep(const char* begin, const char* end) {
    NestingProbe probe(kMaxNesting);
    // The last argument turns strict parsing off, so bytes after the first complete value are
    // ignored here; the full parse rejects them.
    json::sax_parse(begin, end, &probe, nlohmann::detail::input_format_t::json, false);
    return probe.tooDeep();
}

std::string tooDeepText(const std::string& what) {
    return what + " nests deeper than " + tool::counted(kMaxNesting, "level");
}

// Reads line's fields into *header. False with *error when line is not a header.
bool parseHeader(const std::string& line, Header* header, ReadError* error) {
    // The line's outer object is level one and its data object level two, so data inside the line
    // may nest one level less than the same object sent as data bytes.
    if (nestsTooDeep(line.data(), line.data() + line.size())) {
        *error = {"bad-header", tooDeepText("header line")};
        return false;
    }
    json value = json::parse(line, nullptr, false);
    if (value.is_discarded() || !value.is_object()) {
        *error = {"bad-header", "header line is not a JSON object"};
        return false;
    }
    auto type = value.find("type");
    if (type == value.end() || !type->is_string() || type->get<std::string>().empty()) {
        *error = {"bad-header", "header has no type"};
        return false;
    }
    header->type = type->get<std::string>();
    auto data = value.find("data");
    if (data != value.end() && !data->is_null() && !data->is_object()) {
        *error = {"bad-header", header->type + ": header data is not a JSON object"};
        return false;
    }
    // Without readable lengths there is no telling how far the body goes, so the message is
    // refused and reading goes on right after this line.
    if (!readLength(value, "data_length", &header->dataLength) ||
        !readLength(value, "payload_length", &header->payloadLength)) {
        *error = {"bad-header",
                  header->type + ": data_length and payload_length must be byte counts"};
        return false;
    }
    // Absent or null data leaves the empty object that Header starts with.
    if (data != value.end() && data->is_object()) header->data = std::move(*data);
    return true;
}

// The error for a header whose data or payload is larger than the limits allow; none when
// both fit.
std::optional<ReadError> sizeError(const Header& header, const ReaderLimits& limits) {
    // When both parts are over their limits, the data is the one reported.
    const bool dataTooLarge = header.dataLength > limits.maxDataBytes;
    if (!dataTooLarge && header.payloadLength <= limits.maxPayloadBytes) return std::nullopt;
    const char* part = dataTooLarge ? "data" : "payload";
    const uint64_t length = dataTooLarge ? header.dataLength : header.payloadLength;
    const size_t limit = dataTooLarge ? limits.maxDataBytes : limits.maxPayloadBytes;
    return ReadError{"too-large",
                     header.type + ": " + part + " of " + tool::counted(length, "byte") +
                         " is larger than the limit of " + tool::counted(limit, "byte")};
}

}  // namespace

std::string encodeMessage(const Message& message) {
    json header = {{"type", message.type}, {"version", kProtocolVersion}};
    std::string data;
    // Data is written after the line, not inside it. An empty object is left out, which gives a
    // data_length of 0.
    if (!message.data.empty()) data = dumpJson(message.data);
    header["data_length"] = data.size();
    header["payload_length"] = message.payload.size();
    // JSON escapes line breaks inside strings and this form is compact, so the newline added next
    // is the first one and ends the header.
    std::string bytes = dumpJson(header);
    bytes += '\n';
    bytes += data;
    bytes.append(message.payload.begin(), message.payload.end());
    return bytes;
}

MessageReader::MessageReader(ReaderLimits limits) : mLimits(limits) {}

void MessageReader::feed(const uint8_t* bytes, size_t size) {
    if (mState == State::kBroken) return;
    // Removing consumed bytes here moves the unread rest once per feed instead of once per
    // message.
    if (mStart > 0) {
        mBuffer.erase(mBuffer.begin(), mBuffer.begin() + static_cast<std::ptrdiff_t>(mStart));
        mStart = 0;
    }
    // Bytes being skipped are dropped as they come, never held.
    if (mState == State::kSkip && mBuffer.empty()) {
        // With 100 bytes left to skip and 150 arriving, 100 are dropped, the state returns to
        // kHeader and the last 50 are buffered.
        size_t drop = static_cast<size_t>(std::min<uint64_t>(mSkipLeft, size));
        mSkipLeft -= drop;
        bytes += drop;
        size -= drop;
        if (mSkipLeft == 0) mState = State::kHeader;
    }
    mBuffer.insert(mBuffer.end(), bytes, bytes + size);
}

void MessageReader::consume(size_t bytes) { mStart += bytes; }

MessageReader::Result MessageReader::next(Message* message, ReadError* error) {
    // Some steps end with nothing to hand out, so the loop goes on: an accepted header leads to
    // its body, and a finished skip to the next header.
    while (true) {
        switch (mState) {
            case State::kBroken:
                *error = {"bad-header", "the connection's input cannot be read further"};
                return Result::kFatal;
            case State::kSkip: {
                size_t drop = static_cast<size_t>(std::min<uint64_t>(mSkipLeft, buffered()));
                consume(drop);
                mSkipLeft -= drop;
                if (mSkipLeft > 0) return Result::kNeedMore;
                mState = State::kHeader;
                continue;
            }
            case State::kBody:
                return readBody(message, error);
            case State::kHeader: {
                std::optional<Result> result = readHeader(error);
                if (result) return *result;
                continue;
            }
        }
    }
}

std::optional<MessageReader::Result> MessageReader::takeLine(std::string* line, ReadError* error) {
    while (true) {
        const uint8_t* begin = mBuffer.data() + mStart;
        size_t available = buffered();
        // One byte beyond the limit is searched so that a line of exactly maxHeaderBytes still
        // finds its newline. At the default of 65536, holding 65536 bytes without a newline means
        // waiting, and 65537 is fatal.
        size_t searched = std::min(available, mLimits.maxHeaderBytes + 1);
        const void* newline = searched == 0 ? nullptr : std::memchr(begin, '\n', searched);
        if (newline == nullptr) {
            if (available <= mLimits.maxHeaderBytes) return Result::kNeedMore;
            // Without its end the line cannot be told from what follows it.
            mState = State::kBroken;
            mBuffer.clear();
            mStart = 0;
            *error = {"bad-header", "header line is longer than " +
                                        tool::counted(mLimits.maxHeaderBytes, "byte")};
            return Result::kFatal;
        }
        size_t length = static_cast<size_t>(static_cast<const uint8_t*>(newline) - begin);
        line->assign(reinterpret_cast<const char*>(begin), length);
        consume(length + 1);
        // Lines may end in CR LF; the CR still counts towards the length limit.
        if (!line->empty() && line->back() == '\r') line->pop_back();
        if (line->find_first_not_of(" \t") != std::string::npos) return std::nullopt;
    }
}

std::optional<MessageReader::Result> MessageReader::readHeader(ReadError* error) {
    std::string line;
    if (std::optional<Result> waiting = takeLine(&line, error)) return waiting;
    Header header;
    if (!parseHeader(line, &header, error)) return Result::kError;
    if (std::optional<ReadError> tooLarge = sizeError(header, mLimits)) {
        uint64_t skip = 0;
        // Two huge lengths could wrap round to a small sum, and skipping that few bytes would
        // resume in the middle of the body.
        if (__builtin_add_overflow(header.dataLength, header.payloadLength, &skip)) {
            // No count of bytes to skip: where the next message begins is unknown.
            mState = State::kBroken;
            mBuffer.clear();
            mStart = 0;
            *error = {"too-large", header.type + ": data_length and payload_length add up to " +
                                       "more than 2^64 bytes"};
            return Result::kFatal;
        }
        mSkipLeft = skip;
        mState = State::kSkip;
        *error = std::move(*tooLarge);
        return Result::kError;
    }
    mPending = Message();
    mPending.type = std::move(header.type);
    mPending.data = std::move(header.data);
    // Both lengths are within the size_t limits by now, so the casts lose nothing.
    mDataLength = static_cast<size_t>(header.dataLength);
    mPayloadLength = static_cast<size_t>(header.payloadLength);
    mState = State::kBody;
    return std::nullopt;
}

MessageReader::Result MessageReader::readBody(Message* message, ReadError* error) {
    if (buffered() < mDataLength + mPayloadLength) return Result::kNeedMore;
    const uint8_t* begin = mBuffer.data() + mStart;
    // Set before the checks so that a refused body still leaves the reader at the next header. For
    // that, the error paths below also consume both data and payload.
    mState = State::kHeader;
    if (mDataLength > 0) {
        const char* text = reinterpret_cast<const char*>(begin);
        if (nestsTooDeep(text, text + mDataLength)) {
            consume(mDataLength + mPayloadLength);
            *error = {"bad-header", mPending.type + ": " + tooDeepText("its data")};
            return Result::kError;
        }
        json extra = json::parse(begin, begin + mDataLength, nullptr, false);
        if (extra.is_discarded() || !extra.is_object()) {
            consume(mDataLength + mPayloadLength);
            *error = {"bad-data", mPending.type + ": its " + std::to_string(mDataLength) +
                                      " data bytes are not a JSON object"};
            return Result::kError;
        }
        // Data bytes win over the header line: with {"rate": 8000} in the line and {"rate": 16000}
        // in the bytes, the message says 16000.
        mPending.data.update(extra);
    }
    mPending.payload.assign(begin + mDataLength, begin + mDataLength + mPayloadLength);
    consume(mDataLength + mPayloadLength);
    *message = std::move(mPending);
    mPending = Message();
    return Result::kMessage;
}

}  // namespace serve
}  // namespace earshot
