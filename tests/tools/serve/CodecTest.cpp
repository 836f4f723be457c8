/*
 * Holds encodeMessage and MessageReader to the wire format: a line of JSON as header, then
 * data_length bytes of JSON, then payload_length bytes of payload. Most tests hand bytes to
 * readAll, which feeds them to a reader in pieces, drains it after each piece and flattens the
 * results into a list of strings to compare. The reader keeps its state between calls, so a test
 * can go on feeding it where readAll stopped. The tests separate errors after which reading goes
 * on from fatal ones that end the stream, and check through buffered() how much the reader holds.
 */
#include "tools/serve/Codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace earshot {
namespace serve {
namespace {

using nlohmann::json;
using Result = MessageReader::Result;

// What a reader hands out for some bytes: each message's type (or "!code" for an error,
// "!!code" for a fatal one), in order.
struct Outcome {
    // Errors have an entry here but none in messages, so the two lists share indexes only as long
    // as no error has come.
    std::vector<std::string> items;
    std::vector<Message> messages;
};

// piece must be above 0 unless bytes is empty, or the loop would not advance. The last piece is
// whatever is left: 10 bytes in pieces of 7 go in as 7 and 3.
Outcome readAll(MessageReader& reader, const std::string& bytes, size_t piece) {
    Outcome outcome;
    for (size_t at = 0; at < bytes.size() || at == 0; at += piece) {
        size_t n = std::min(piece, bytes.size() - at);
        reader.feed(reinterpret_cast<const uint8_t*>(bytes.data()) + at, n);
        // One piece can complete several messages, so the reader is asked until it needs more
        // bytes.
        while (true) {
            Message message;
            ReadError error;
            Result result = reader.next(&message, &error);
            if (result == Result::kNeedMore) break;
            if (result == Result::kMessage) {
                // The type is copied before the message is moved from.
                outcome.items.push_back(message.type);
                outcome.messages.push_back(std::move(message));
            } else {
                outcome.items.push_back((result == Result::kFatal ? "!!" : "!") + error.code);
                // The stream is over at a fatal error, so the pieces that remain are not fed.
                if (result == Result::kFatal) return outcome;
            }
        }
        // A caller passing bytes.size() as the piece passes 0 for empty bytes, and the offset
        // would then stay at 0 for good.
        if (bytes.empty()) break;
    }
    return outcome;
}

// Small enough for short inputs to go past each limit: the tests use a header line of 300 bytes,
// data of 300 and a payload of 5000. Inputs and limits have to be changed together.
ReaderLimits smallLimits() {
    ReaderLimits limits;
    limits.maxHeaderBytes = 200;
    limits.maxDataBytes = 100;
    limits.maxPayloadBytes = 1000;
    return limits;
}

TEST(CodecTest, EncodedMessagesReadBackWholeInAnyPieces) {
    Message chunk;
    chunk.type = "audio-chunk";
    chunk.data = {{"rate", 16000}, {"width", 2}, {"channels", 1}};
    // Holds a zero, line feeds and 255, so the payload can only come back whole if the reader goes
    // by its length and not by line ends.
    chunk.payload = {0, 1, 2, 10, 255, '\n'};
    Message stop;
    stop.type = "audio-stop";
    std::string bytes = encodeMessage(chunk) + encodeMessage(stop);

    // Single bytes split the input at every possible place, 7 splits it at uneven ones, and the
    // full size gives both messages in one feed.
    for (size_t piece : {size_t{1}, size_t{7}, bytes.size()}) {
        SCOPED_TRACE(piece);
        MessageReader reader;
        Outcome outcome = readAll(reader, bytes, piece);
        ASSERT_EQ(outcome.items, (std::vector<std::string>{"audio-chunk", "audio-stop"}));
        EXPECT_EQ(outcome.messages[0].data, chunk.data);
        EXPECT_EQ(outcome.messages[0].payload, chunk.payload);
        EXPECT_TRUE(outcome.messages[1].data.empty());
        EXPECT_EQ(reader.buffered(), 0u);
    }
}

TEST(CodecTest, HeaderCarriesTypeVersionAndLengthsWithDataAfterIt) {
    Message detection;
    detection.type = "detection";
    detection.data = {{"name", "hey"}, {"timestamp", 3100}};
    std::string bytes = encodeMessage(detection);
    size_t newline = bytes.find('\n');
    json header = json::parse(bytes.substr(0, newline));
    EXPECT_EQ(header["type"], "detection");
    EXPECT_EQ(header["version"], kProtocolVersion);
    EXPECT_EQ(header["payload_length"], 0);
    // There is no payload, so all that follows the header line is data, and its size must equal
    // the length announced.
    std::string data = bytes.substr(newline + 1);
    EXPECT_EQ(header["data_length"], data.size());
    EXPECT_EQ(json::parse(data), detection.data);
}

TEST(CodecTest, HeaderDataAndDataBytesAreMerged) {
    // width is 4 in the header and 2 in the data bytes. The result must have 2, so the data bytes
    // win, while rate, given in the header alone, is kept.
    std::string extra = R"({"width":2,"channels":1})";
    std::string bytes = R"({"type":"audio-start","data":{"rate":16000,"width":4},"data_length":)" +
                        std::to_string(extra.size()) + "}\n" + extra;
    MessageReader reader;
    Outcome outcome = readAll(reader, bytes, bytes.size());
    ASSERT_EQ(outcome.items, std::vector<std::string>{"audio-start"});
    EXPECT_EQ(outcome.messages[0].data, json::parse(R"({"rate":16000,"width":2,"channels":1})"));
}

TEST(CodecTest, NamesNotValidUtf8AreWrittenNotRefused) {
    Message info;
    info.type = "detection";
    // A lone 0xe9 is not valid UTF-8, and nlohmann's dump throws on such text by default;
    // encodeMessage must still return a message.
    info.data = {{"name", std::string("caf\xe9")}};
    std::string bytes = encodeMessage(info);
    EXPECT_NE(bytes.find("detection"), std::string::npos);
}

// Each row: bytes that break a rule, then a good message; what the reader must hand out.
struct BadInputRow {
    const char* name;
    std::string bytes;
    std::vector<std::string> items;
};

TEST(CodecTest, BadInputGivesAnErrorAndReadingGoesOn) {
    const std::string good = "{\"type\":\"describe\"}\n";
    // Some rows rest on exact counts. With data_length 4 the reader takes {"a" as data, which is
    // not JSON, and then reads :1} as a header. The data nested too deep is 5 + 17 + 17 + 1 = 40
    // bytes, its announced length, and is reported as a bad header, unlike data that does not
    // parse. The deepest nesting allowed is 16: 2 levels of the header and 14 of the text.
    const std::vector<BadInputRow> rows = {
        {"not json", "not json\n" + good, {"!bad-header", "describe"}},
        {"json but not an object", "[1,2]\n" + good, {"!bad-header", "describe"}},
        {"no type", "{\"data\":{}}\n" + good, {"!bad-header", "describe"}},
        {"empty type", "{\"type\":\"\"}\n" + good, {"!bad-header", "describe"}},
        {"data not an object", "{\"type\":\"x\",\"data\":3}\n" + good, {"!bad-header", "describe"}},
        {"negative length",
         "{\"type\":\"x\",\"payload_length\":-1}\n" + good,
         {"!bad-header", "describe"}},
        {"fractional length",
         "{\"type\":\"x\",\"data_length\":1.5}\n" + good,
         {"!bad-header", "describe"}},
        {"length as text",
         "{\"type\":\"x\",\"data_length\":\"3\"}\n" + good,
         {"!bad-header", "describe"}},
        {"data bytes not json",
         "{\"type\":\"x\",\"data_length\":3}\nabc" + good,
         {"!bad-data", "describe"}},
        // A data length shorter than the data: the rest of it is read as a header line.
        {"data length lies short",
         "{\"type\":\"x\",\"data_length\":4}\n{\"a\":1}\n" + good,
         {"!bad-data", "!bad-header", "describe"}},
        // A payload length shorter than the payload: the rest of it is read as a header line.
        {"payload length lies short",
         "{\"type\":\"ping\",\"payload_length\":2}\nabcdef\n" + good,
         {"ping", "!bad-header", "describe"}},
        {"payload over the limit is skipped",
         "{\"type\":\"audio-chunk\",\"payload_length\":5000}\n" + std::string(5000, '\n') + good,
         {"!too-large", "describe"}},
        {"data over the limit is skipped with its payload",
         "{\"type\":\"x\",\"data_length\":300,\"payload_length\":10}\n" + std::string(310, '{') +
             good,
         {"!too-large", "describe"}},
        {"blank lines are nothing", "\n\r\n  \n" + good, {"describe"}},
        // 2 levels of the header and 15 of the text: one past the limit.
        {"header nested too deep",
         "{\"type\":\"ping\",\"data\":{\"text\":" + std::string(15, '[') + std::string(15, ']') +
             "}}\n" + good,
         {"!bad-header", "describe"}},
        {"data nested too deep",
         "{\"type\":\"ping\",\"data_length\":40}\n{\"t\":" + std::string(17, '[') +
             std::string(17, ']') + "}" + good,
         {"!bad-header", "describe"}},
        {"nested as deep as allowed",
         "{\"type\":\"ping\",\"data\":{\"text\":" + std::string(14, '[') + std::string(14, ']') +
             "}}\n" + good,
         {"ping", "describe"}},
    };
    for (const BadInputRow& row : rows) {
        // How the bytes are cut must not change the result, so each row runs at three sizes, each
        // with a reader of its own.
        for (size_t piece : {size_t{1}, size_t{64}, row.bytes.size()}) {
            SCOPED_TRACE(std::string(row.name) + ", pieces of " + std::to_string(piece));
            MessageReader reader(smallLimits());
            EXPECT_EQ(readAll(reader, row.bytes, piece).items, row.items);
            // The sum of the three limits in smallLimits(), written out, so it must follow them.
            EXPECT_LE(reader.buffered(), 200u + 100u + 1000u);
        }
    }
}

TEST(CodecTest, HeaderLineOverTheLimitEndsTheStream) {
    MessageReader reader(smallLimits());
    // 300 bytes without a line end pass the header limit of 200. The reader can't tell where the
    // next message starts, so the good one behind it must not come out.
    std::string bytes = std::string(300, 'x') + "\n{\"type\":\"describe\"}\n";
    Outcome outcome = readAll(reader, bytes, 50);
    EXPECT_EQ(outcome.items, std::vector<std::string>{"!!bad-header"});
    Message message;
    ReadError error;
    // A fatal error lasts: asking again gives the same result, and the bytes held have been
    // dropped.
    EXPECT_EQ(reader.next(&message, &error), Result::kFatal);
    EXPECT_EQ(reader.buffered(), 0u);
}

TEST(CodecTest, LengthsAddingUpBeyondTwoToTheSixtyFourEndTheStream) {
    MessageReader reader(smallLimits());
    // 2^63 twice: the sum wraps to 0, so the message after it would be read as its own.
    std::string bytes =
        "{\"type\":\"x\",\"data_length\":9223372036854775808,"
        "\"payload_length\":9223372036854775808}\n{\"type\":\"describe\"}\n";
    // Lengths over the limits are normally skipped with a plain error. A sum that does not fit in
    // 64 bits gives no place to resume at, so here the error must be fatal.
    Outcome outcome = readAll(reader, bytes, bytes.size());
    EXPECT_EQ(outcome.items, std::vector<std::string>{"!!too-large"});
}

TEST(CodecTest, SkippedPayloadIsNeverHeld) {
    ReaderLimits limits = smallLimits();
    MessageReader reader(limits);
    std::string header = "{\"type\":\"audio-chunk\",\"payload_length\":100000000}\n";
    Outcome outcome = readAll(reader, header, header.size());
    EXPECT_EQ(outcome.items, std::vector<std::string>{"!too-large"});
    std::string block(64 * 1024, 'a');
    size_t sent = 0;
    // Sends exactly the payload announced: 1525 full blocks and a last one of 57,600 bytes. After
    // each block the reader must hold nothing, so memory use does not grow with the length a
    // sender claims.
    while (sent < 100000000) {
        size_t n = std::min(block.size(), size_t{100000000} - sent);
        reader.feed(reinterpret_cast<const uint8_t*>(block.data()), n);
        sent += n;
        Message message;
        ReadError error;
        ASSERT_EQ(reader.next(&message, &error), Result::kNeedMore);
        ASSERT_EQ(reader.buffered(), 0u);
    }
    // Shows that the skip ended on the right byte: one too few would leave an "a" before this
    // header, and one too many would eat its brace.
    outcome = readAll(reader, "{\"type\":\"describe\"}\n", 100);
    EXPECT_EQ(outcome.items, std::vector<std::string>{"describe"});
}

}  // namespace
}  // namespace serve
}  // namespace earshot
