// `earshot serve` as its clients meet it: the built tool serving enrolled models over TCP on
// loopback, a Unix socket and standard input and output, spoken to by the tests' own client.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "HangGuard.h"
#include "ProtocolClient.h"
#include "ScratchFolder.h"
#include "ServerProcess.h"
#include "ToolProcess.h"

namespace earshot {
namespace serve {
namespace test {
namespace {

using nlohmann::json;

constexpr uint32_t kDeviceSlots = 64;
// The copies of the model in the slot test's folder: each stream listening for all of them takes
// as many slots.
constexpr uint32_t kSlotModels = 4;
// How far a detection's timestamp may lie from the end of the phrase it found.
constexpr double kTimestampToleranceMs = 300;
// A sanitized server keeps shadow memory beside its own and holds freed blocks back for a while,
// so the bounds on how far its peak memory may grow are that much wider there. Without the
// bounds the server holds several times more than even the wider ones.
constexpr long kMemoryOverhead = earshot::testing::kSanitizedBuild ? 4 : 1;

using earshot::testing::dataFile;
using earshot::testing::readFile;
using earshot::testing::ScratchFolder;

std::vector<int16_t> recording(const std::string& name) {
    std::vector<int16_t> samples;
    uint32_t rate = 0;
    EXPECT_TRUE(readWav(dataFile(name), &samples, &rate)) << name;
    EXPECT_EQ(rate, 16000u);
    return samples;
}

// The events of one audio stream, once the client has sent its audio-stop.
struct StreamResult {
    std::vector<Event> detections;
    bool notDetected = false;
    std::vector<Event> others;
};

void take(const Event& event, StreamResult* result) {
    if (event.type == "detection") {
        result->detections.push_back(event);
    } else if (event.type == "not-detected") {
        result->notDetected = true;
    } else {
        result->others.push_back(event);
    }
}

// Sends a ping after the audio-stop and reads until its pong. The server reads no further
// message until every recognition of the stopped stream has ended, so the pong comes after the
// stream's last answer, however long the device takes to hear the rest of it.
StreamResult collect(ProtocolClient& client) {
    constexpr char kMarker[] = "end of stream";
    StreamResult result;
    if (!client.send("ping", {{"text", kMarker}})) {
        ADD_FAILURE() << "cannot send the ping after the stream";
        return result;
    }
    while (std::optional<Event> event = client.receive()) {
        if (event->type == "pong" && event->data.value("text", "") == kMarker) return result;
        take(*event, &result);
    }
    ADD_FAILURE() << "no pong after the stream's audio-stop";
    return result;
}

// For a client that has said all it will say: the server answers, then closes.
StreamResult collectUntilClosed(ProtocolClient& client) {
    StreamResult result;
    while (std::optional<Event> event = client.receive()) take(*event, &result);
    return result;
}

class ServeTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        sFolder = new ScratchFolder;
        ASSERT_FALSE(sFolder->path().empty());
        sDir = sFolder->path();
        sModels = sDir + "/models";
        ASSERT_EQ(mkdir(sModels.c_str(), 0700), 0);
        std::string tool = EARSHOT_TOOL_PATH;
        std::string enroll =
            tool + " enroll -o " + sModels + "/hey-earshot.model " +
            dataFile("enroll/hey-earshot-1.wav") + " " + dataFile("enroll/hey-earshot-2.wav") +
            " " + dataFile("enroll/hey-earshot-3.wav") + " --phrase '1:hey earshot:en' >/dev/null";
        ASSERT_EQ(std::system(enroll.c_str()), 0);
        std::string two = tool + " enroll -o " + sModels + "/two-phrases.model " +
                          dataFile("enroll/hey-earshot-1.wav") + " " +
                          dataFile("enroll/hey-earshot-2.wav") +
                          " --phrase '3:hey earshot:en-US' --phrase '4:hallo earshot:de' "
                          ">/dev/null";
        ASSERT_EQ(std::system(two.c_str()), 0);
        std::ofstream(sModels + "/README") << "not a model\n";
        sSlotModels = sDir + "/slot-models";
        ASSERT_EQ(mkdir(sSlotModels.c_str(), 0700), 0);
        for (uint32_t i = 0; i < kSlotModels; ++i) {
            std::ofstream(sSlotModels + "/copy-" + std::to_string(i) + ".model", std::ios::binary)
                << readFile(model());
        }
    }
    static void TearDownTestSuite() {
        delete sFolder;
        sFolder = nullptr;
    }

    static std::string model() { return sModels + "/hey-earshot.model"; }

    // A server on a free loopback port serving the one-phrase model.
    void startTcp(ServerProcess* server, std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"--uri", "tcp://127.0.0.1:0", "--model", model()};
        args.insert(args.end(), extra.begin(), extra.end());
        ASSERT_TRUE(server->start(args)) << server->errorText();
    }

    // The suite's folder: its models and the files single tests make.
    static ScratchFolder* sFolder;
    static std::string sDir;
    static std::string sModels;
    static std::string sSlotModels;
};

ScratchFolder* ServeTest::sFolder = nullptr;
std::string ServeTest::sDir;
std::string ServeTest::sModels;
std::string ServeTest::sSlotModels;

TEST_F(ServeTest, DescribeAnswersInfoFieldForField) {
    ServerProcess server;
    ASSERT_TRUE(server.start({"--uri", "tcp://127.0.0.1:0", "--model-dir", sModels}))
        << server.errorText();
    EXPECT_NE(server.errorText().find("skipped"), std::string::npos) << server.errorText();
    ProtocolClient client(server.uri());
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.send("describe"));
    std::optional<Event> info = client.receive();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->type, "info");
    for (const char* service : {"asr", "tts", "handle", "intent", "mic", "snd"}) {
        EXPECT_EQ(info->data[service], json::array()) << service;
    }
    ASSERT_EQ(info->data["wake"].size(), 1u);
    const json& wake = info->data["wake"][0];
    EXPECT_EQ(wake["name"], "earshot");
    EXPECT_EQ(wake["attribution"], json({{"name", "earshot"}, {"url", ""}}));
    EXPECT_EQ(wake["installed"], true);
    EXPECT_TRUE(wake["description"].is_string());
    EXPECT_EQ(wake["version"], EARSHOT_VERSION);
    ASSERT_EQ(wake["models"].size(), 2u);

    json expected = {
        {{"name", "hey-earshot"},
         {"attribution", {{"name", "earshot enroll"}, {"url", ""}}},
         {"installed", true},
         {"description", "key-phrase model: hey earshot"},
         {"version", "3"},
         {"languages", {"en"}},
         {"phrase", "hey earshot"},
         {"phrases", {"hey earshot"}}},
        {{"name", "two-phrases"},
         {"attribution", {{"name", "earshot enroll"}, {"url", ""}}},
         {"installed", true},
         {"description", "key-phrase model: hey earshot, hallo earshot"},
         {"version", "3"},
         {"languages", {"en-US", "de"}},
         {"phrase", "hey earshot, hallo earshot"},
         {"phrases", {"hey earshot", "hallo earshot"}}},
    };
    EXPECT_EQ(wake["models"], expected);
    EXPECT_EQ(server.stop(SIGTERM), 0) << server.errorText();
}

TEST_F(ServeTest, ServesOnAUnixSocketAndRemovesItAtTheEnd) {
    std::string path = sDir + "/serve-" + std::to_string(getpid()) + ".sock";
    ServerProcess server;
    ASSERT_TRUE(server.start({"--uri", "unix://" + path, "--model", model()}))
        << server.errorText();
    EXPECT_EQ(server.uri(), "unix://" + path);
    ProtocolClient client(server.uri());
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.send("ping", {{"text", "hello"}}));
    std::optional<Event> pong = client.receive();
    ASSERT_TRUE(pong);
    EXPECT_EQ(pong->type, "pong");
    EXPECT_EQ(pong->data["text"], "hello");
    EXPECT_EQ(server.stop(SIGINT), 0) << server.errorText();
    struct stat info {};
    EXPECT_NE(lstat(path.c_str(), &info), 0);
}

TEST_F(ServeTest, ServesOneClientOnStandardInputAndOutput) {
    ServerProcess server;
    ASSERT_TRUE(server.start({"--uri", "stdio://", "--model", model()}, true))
        << server.errorText();
    int toServer = -1, fromServer = -1;
    server.takeStdio(&toServer, &fromServer);
    ProtocolClient client(toServer, fromServer);
    ASSERT_TRUE(client.send("describe"));
    std::optional<Event> info = client.receive();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->type, "info");
    EXPECT_EQ(info->data["wake"][0]["models"][0]["name"], "hey-earshot");

    ASSERT_TRUE(streamPcm(client, recording("stream.wav"), 16000));
    client.finishSending();
    StreamResult result = collectUntilClosed(client);
    EXPECT_EQ(result.detections.size(), 2u);
    EXPECT_FALSE(result.notDetected);
    // The client's leaving ends a stdio server.
    EXPECT_EQ(server.wait(std::chrono::seconds(30)), 0) << server.errorText();
}

// One malformed input; the errors it must give, in order; whether the connection stays usable.
struct MalformedRow {
    const char* name;
    std::string bytes;
    std::vector<std::string> codes;
    bool usable;
};

std::string header(const json& h) { return h.dump() + "\n"; }

// JSON nested depth deep, as the text of a ping: [[[...]]].
std::string nested(size_t depth) {
    return "{\"text\":" + std::string(depth, '[') + std::string(depth, ']') + "}";
}

TEST_F(ServeTest, MalformedInputGetsErrorsAndTheServerServesOthers) {
    const json format = {{"rate", 16000}, {"width", 2}, {"channels", 1}};
    const std::string start = header({{"type", "audio-start"}, {"data", format}});
    // A second of 1 kHz 8-bit audio holds 1 kB: a megabyte holds over 1,000 s, 32 times what
    // the largest payload holds at 16 kHz 16-bit.
    const json slow = {{"rate", 1000}, {"width", 1}, {"channels", 1}};
    const size_t slowBytes = 1024 * 1024;
    const std::string deep = nested(30000);
    const std::string wraps = "9223372036854775808";  // 2^63: twice that is 2^64.
    const std::vector<MalformedRow> rows = {
        {"bad json", "{\"type\": describe}\n", {"bad-header"}, true},
        {"data length lies short",
         header({{"type", "detect"}, {"data_length", 4}}) + "{\"names\":null}\n",
         {"bad-data", "bad-header"},
         true},
        {"payload length lies short",
         header({{"type", "ping"}, {"payload_length", 2}}) + "abcdef\n",
         {"bad-header"},
         true},
        {"unknown type", header({{"type", "transcribe"}}), {"unknown-type"}, true},
        {"chunk before audio-start",
         header({{"type", "audio-chunk"}, {"data", format}, {"payload_length", 4}}) + "abcd",
         {"no-audio-start"},
         true},
        {"audio-stop before audio-start",
         header({{"type", "audio-stop"}}),
         {"no-audio-start"},
         true},
        {"audio-start without a rate",
         header({{"type", "audio-start"}, {"data", {{"width", 2}, {"channels", 1}}}}),
         {"bad-audio"},
         true},
        {"odd byte count for 16-bit audio",
         start + header({{"type", "audio-chunk"}, {"data", format}, {"payload_length", 3}}) +
             "abc" + header({{"type", "audio-stop"}}),
         {"bad-audio"},
         true},
        {"chunk of another format than its start",
         start +
             header({{"type", "audio-chunk"},
                     {"data", {{"rate", 8000}, {"width", 2}, {"channels", 1}}},
                     {"payload_length", 4}}) +
             "abcd" + header({{"type", "audio-stop"}}),
         {"bad-audio"},
         true},
        {"detect of an unknown model",
         header({{"type", "detect"}, {"data", {{"names", {"nobody"}}}}}),
         {"unknown-model"},
         true},
        {"chunk holding more audio than a chunk may",
         header({{"type", "audio-start"}, {"data", slow}}) +
             header({{"type", "audio-chunk"}, {"data", slow}, {"payload_length", slowBytes}}) +
             std::string(slowBytes, '\x80') + header({{"type", "audio-stop"}}),
         {"too-large"},
         true},
        {"header nested too deep",
         "{\"type\":\"ping\",\"data\":" + nested(30000) + "}\n",
         {"bad-header"},
         true},
        {"data nested too deep",
         header({{"type", "ping"}, {"data_length", deep.size()}}) + deep,
         {"bad-header"},
         true},
        {"data nested deeper than the limit, but barely",
         header({{"type", "ping"}, {"data", json::parse(nested(15))}}),
         {"bad-header"},
         true},
        {"lengths adding up to 2^64",
         "{\"type\":\"ping\",\"data_length\":" + wraps + ",\"payload_length\":" + wraps + "}\n" +
             header({{"type", "ping"}}),
         {"too-large"},
         false},
        {"header line without end", std::string(70 * 1024, 'x'), {"bad-header"}, false},
    };

    ServerProcess server;
    startTcp(&server);
    ProtocolClient other(server.uri());
    ASSERT_TRUE(other.connected());
    for (const MalformedRow& row : rows) {
        SCOPED_TRACE(row.name);
        ProtocolClient client(server.uri());
        ASSERT_TRUE(client.connected());
        ASSERT_TRUE(client.sendRaw(row.bytes));
        if (row.usable) {
            ASSERT_TRUE(client.send("describe"));
        }
        std::vector<std::string> codes;
        std::vector<Event> skipped;
        while (codes.size() < row.codes.size()) {
            std::optional<Event> event = client.receiveType("error", &skipped);
            ASSERT_TRUE(event) << "only " << codes.size() << " errors";
            EXPECT_TRUE(event->data["text"].is_string() && !event->data["text"].empty());
            codes.push_back(event->data["code"].get<std::string>());
        }
        EXPECT_EQ(codes, row.codes);
        if (row.usable) {
            std::optional<Event> info = client.receiveType("info", &skipped);
            EXPECT_TRUE(info) << "the connection is no longer served";
        } else {
            EXPECT_TRUE(client.closedByServer());
        }
        for (const Event& e : skipped) {
            EXPECT_TRUE(e.type == "not-detected" || e.type == "pong" || e.type == "info")
                << e.type << " " << e.data.dump();
        }
        // The other connection is served all along.
        ASSERT_TRUE(other.send("ping", {{"text", row.name}}));
        std::optional<Event> pong = other.receive();
        ASSERT_TRUE(pong);
        EXPECT_EQ(pong->data["text"], row.name);
    }
    EXPECT_EQ(server.stop(SIGTERM), 0) << server.errorText();
}

TEST_F(ServeTest, HundredMegabytePayloadIsRefusedWithoutBeingHeld) {
    constexpr size_t kPayload = 100 * 1000 * 1000;
    ServerProcess server;
    startTcp(&server);
    long before = server.peakMemoryKb();
    ProtocolClient client(server.uri());
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.sendRaw(header({{"type", "audio-chunk"}, {"payload_length", kPayload}})));
    std::string block(1 << 20, '\0');
    for (size_t sent = 0; sent < kPayload; sent += block.size()) {
        ASSERT_TRUE(client.sendRaw(block.substr(0, std::min(block.size(), kPayload - sent))));
    }
    ASSERT_TRUE(client.send("describe"));
    std::optional<Event> error = client.receive();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->type, "error");
    EXPECT_EQ(error->data["code"], "too-large");
    std::optional<Event> info = client.receive();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->type, "info");
    long after = server.peakMemoryKb();
    EXPECT_LT(after - before, 20 * 1024 * kMemoryOverhead)
        << "peak memory grew from " << before << " to " << after << " KiB";
    EXPECT_EQ(server.stop(SIGTERM), 0) << server.errorText();
}

TEST_F(ServeTest, ClientThatNeverReadsHoldsNobodyUp) {
    ServerProcess server;
    startTcp(&server);
    ProtocolClient deaf(server.uri());
    ASSERT_TRUE(deaf.connected());
    long before = server.peakMemoryKb();
    // Each answer is larger than its request: unread, they would pile up without a bound.
    std::string describe = header({{"type", "describe"}});
    std::string many;
    for (int i = 0; i < 1000; ++i) many += describe;
    // The server stops reading the client once its answers wait: the writes wait then, until
    // the client is closed below.
    std::thread sender([&deaf, &many]() {
        for (int i = 0; i < 50; ++i) {
            if (!deaf.sendRaw(many)) return;
        }
    });

    // No ASSERT while the sender runs: it is joined below.
    ProtocolClient client(server.uri());
    EXPECT_TRUE(client.connected() && client.send("describe"));
    std::optional<Event> info = client.receive();
    EXPECT_TRUE(info && info->type == "info");
    long after = server.peakMemoryKb();
    EXPECT_LT(after - before, 20 * 1024 * kMemoryOverhead)
        << "peak memory grew from " << before << " to " << after << " KiB";
    deaf.finishSending();
    sender.join();
    deaf.close();
    EXPECT_EQ(server.stop(SIGTERM), 0);
}

TEST_F(ServeTest, StreamDetectsThePhraseAtItsTimestamps) {
    ServerProcess server;
    startTcp(&server);
    ProtocolClient client(server.uri());
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.send("detect", {{"names", {"hey-earshot"}}}));
    ASSERT_TRUE(streamPcm(client, recording("stream.wav"), 16000));
    StreamResult result = collect(client);
    json truth = json::parse(readFile(dataFile("stream.json")));
    ASSERT_EQ(result.detections.size(), truth["occurrences"].size());
    for (size_t i = 0; i < result.detections.size(); ++i) {
        const json& detection = result.detections[i].data;
        SCOPED_TRACE(detection.dump());
        EXPECT_EQ(detection["name"], "hey-earshot");
        EXPECT_NEAR(detection["timestamp"].get<double>(),
                    truth["occurrences"][i]["end_ms"].get<double>(), kTimestampToleranceMs);
    }
    EXPECT_FALSE(result.notDetected);
    EXPECT_TRUE(result.others.empty()) << result.others[0].data.dump();

    // A second stream on the same connection starts its timestamps from its own start.
    std::vector<int16_t> shifted(16000, 0);
    std::vector<int16_t> stream = recording("stream.wav");
    shifted.insert(shifted.end(), stream.begin(), stream.end());
    ASSERT_TRUE(streamPcm(client, shifted, 16000));
    StreamResult second = collect(client);
    ASSERT_EQ(second.detections.size(), 2u);
    EXPECT_NEAR(second.detections[0].data["timestamp"].get<double>(),
                truth["occurrences"][0]["end_ms"].get<double>() + 1000, kTimestampToleranceMs);
    EXPECT_EQ(server.stop(SIGTERM), 0) << server.errorText();
}

TEST_F(ServeTest, PhrasesTheDeviceHasNotHeardAtAudioStopAreStillDetected) {
    // Both phrases of the recording, close together: the whole stream fits in what the device
    // buffers, so audio-stop comes before it has heard the first.
    std::vector<int16_t> stream = recording("stream.wav");
    std::vector<int16_t> shortStream(stream.begin() + 32000, stream.begin() + 56000);
    shortStream.insert(shortStream.end(), stream.begin() + 88000, stream.begin() + 112000);
    json truth = json::parse(readFile(dataFile("stream.json")));
    const double ends[] = {truth["occurrences"][0]["end_ms"].get<double>() - 2000,
                           truth["occurrences"][1]["end_ms"].get<double>() - 5500 + 1500};
    ServerProcess server;
    startTcp(&server);
    ProtocolClient client(server.uri());
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(streamPcm(client, shortStream, 16000, 16000));
    StreamResult result = collect(client);
    ASSERT_EQ(result.detections.size(), 2u)
        << (result.detections.empty() ? "" : result.detections[0].data.dump())
        << (result.others.empty() ? "" : result.others[0].data.dump());
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_NEAR(result.detections[i].data["timestamp"].get<double>(), ends[i],
                    kTimestampToleranceMs);
    }
    EXPECT_EQ(server.stop(SIGTERM), 0) << server.errorText();
}

TEST_F(ServeTest, StreamsOfAnyRateWidthAndChannelsAreConverted) {
    struct Row {
        uint32_t rate, width, channels;
        const char* encoding;
    };
    const Row rows[] = {
        {48000, 2, 2, "signed-integer"},
        {44100, 4, 1, "signed-integer"},
        {22050, 1, 1, "unsigned-integer"},
    };
    json truth = json::parse(readFile(dataFile("stream.json")));
    ServerProcess server;
    startTcp(&server);
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.rate) + " Hz, " + std::to_string(row.width) + " bytes, " +
                     std::to_string(row.channels) + " channels");
        std::string raw = sDir + "/converted.raw";
        std::string sox = "sox " + dataFile("stream.wav") + " -t raw -r " +
                          std::to_string(row.rate) + " -c " + std::to_string(row.channels) +
                          " -b " + std::to_string(row.width * 8) + " -e " + row.encoding + " -L " +
                          raw;
        ASSERT_EQ(std::system(sox.c_str()), 0) << sox;
        std::string bytes = readFile(raw);
        ProtocolClient client(server.uri());
        ASSERT_TRUE(client.connected());
        ASSERT_TRUE(streamRaw(client, std::vector<uint8_t>(bytes.begin(), bytes.end()), row.rate,
                              row.width, row.channels, 999));
        StreamResult result = collect(client);
        ASSERT_EQ(result.detections.size(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_NEAR(result.detections[i].data["timestamp"].get<double>(),
                        truth["occurrences"][i]["end_ms"].get<double>(), kTimestampToleranceMs);
        }
    }
    EXPECT_EQ(server.stop(SIGTERM), 0) << server.errorText();
}

TEST_F(ServeTest, RecordingWithoutThePhraseGetsNotDetected) {
    ServerProcess server;
    startTcp(&server);
    ProtocolClient client(server.uri());
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(streamPcm(client, recording("no-phrase.wav"), 16000));
    StreamResult result = collect(client);
    EXPECT_TRUE(result.notDetected);
    EXPECT_TRUE(result.detections.empty());
    EXPECT_TRUE(result.others.empty());
    EXPECT_EQ(server.stop(SIGTERM), 0) << server.errorText();
}

TEST_F(ServeTest, ConnectionsStreamingAtOnceHearOnlyTheirOwnAudio) {
    ServerProcess server;
    startTcp(&server);
    ProtocolClient withPhrase(server.uri()), without(server.uri());
    ASSERT_TRUE(withPhrase.connected() && without.connected());
    std::vector<int16_t> stream = recording("stream.wav");
    std::vector<int16_t> quiet = recording("no-phrase.wav");
    // Interleaved chunk by chunk, so both streams run at the same time.
    json format = {{"rate", 16000}, {"width", 2}, {"channels", 1}};
    ASSERT_TRUE(withPhrase.send("audio-start", format));
    ASSERT_TRUE(without.send("audio-start", format));
    auto chunk = [](const std::vector<int16_t>& samples, size_t at) {
        std::vector<uint8_t> bytes;
        for (size_t i = at; i < std::min(samples.size(), at + 1024); ++i) {
            bytes.push_back(static_cast<uint8_t>(samples[i] & 0xff));
            bytes.push_back(static_cast<uint8_t>((static_cast<uint16_t>(samples[i]) >> 8)));
        }
        return bytes;
    };
    for (size_t at = 0; at < stream.size() || at < quiet.size(); at += 1024) {
        if (at < stream.size()) {
            ASSERT_TRUE(withPhrase.send("audio-chunk", format, chunk(stream, at)));
        }
        if (at < quiet.size()) {
            ASSERT_TRUE(without.send("audio-chunk", format, chunk(quiet, at)));
        }
        // The quiet recording is shorter: it ends while the other goes on.
        if (at < quiet.size() && at + 1024 >= quiet.size()) {
            ASSERT_TRUE(without.send("audio-stop"));
        }
    }
    ASSERT_TRUE(withPhrase.send("audio-stop"));
    StreamResult heard = collect(withPhrase);
    StreamResult quietResult = collect(without);
    EXPECT_EQ(heard.detections.size(), 2u);
    EXPECT_FALSE(heard.notDetected);
    EXPECT_TRUE(quietResult.detections.empty());
    EXPECT_TRUE(quietResult.notDetected);
    EXPECT_EQ(server.stop(SIGTERM), 0) << server.errorText();
}

TEST_F(ServeTest, StreamsBeyondTheDeviceSlotsAreRefusedUntilOneDisconnects) {
    ServerProcess server;
    ASSERT_TRUE(server.start({"--uri", "tcp://127.0.0.1:0", "--model-dir", sSlotModels}))
        << server.errorText();
    json format = {{"rate", 16000}, {"width", 2}, {"channels", 1}};
    std::vector<std::unique_ptr<ProtocolClient>> clients;
    for (uint32_t i = 0; i < kDeviceSlots / kSlotModels; ++i) {
        clients.push_back(std::make_unique<ProtocolClient>(server.uri()));
        ASSERT_TRUE(clients.back()->send("audio-start", format));
        // A ping answered means the audio-start before it was handled.
        ASSERT_TRUE(clients.back()->send("ping"));
        std::optional<Event> pong = clients.back()->receive();
        ASSERT_TRUE(pong);
        ASSERT_EQ(pong->type, "pong") << pong->data.dump();
    }
    ProtocolClient late(server.uri());
    ASSERT_TRUE(late.send("audio-start", format));
    std::optional<Event> busy = late.receive();
    ASSERT_TRUE(busy);
    EXPECT_EQ(busy->type, "error");
    EXPECT_EQ(busy->data["code"], "busy");

    // One client leaves in the middle of its stream: its model is unloaded, nobody else's.
    std::vector<int16_t> stream = recording("stream.wav");
    std::vector<int16_t> half(stream.begin(), stream.begin() + stream.size() / 2);
    for (size_t at = 0; at < half.size(); at += 1024) {
        std::vector<uint8_t> bytes(2048, 0);
        ASSERT_TRUE(clients[0]->send("audio-chunk", format, bytes));
    }
    clients[0]->close();
    bool started = false;
    for (int attempt = 0; attempt < 600 && !started; ++attempt) {
        ASSERT_TRUE(late.send("audio-start", format));
        ASSERT_TRUE(late.send("ping"));
        std::optional<Event> answer = late.receive();
        ASSERT_TRUE(answer);
        started = answer->type == "pong";
        if (!started)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        else
            break;
        late.receive();  // The pong after the refusal.
    }
    EXPECT_TRUE(started);

    // Every other stream still hears its audio.
    ProtocolClient& survivor = *clients[1];
    ASSERT_TRUE(streamPcm(survivor, stream, 16000));
    StreamResult result;
    std::vector<Event> skipped;
    // streamPcm sent another audio-start: the old stream ends first, with not-detected.
    ASSERT_TRUE(survivor.receiveType("not-detected", &skipped));
    result = collect(survivor);
    EXPECT_EQ(result.detections.size(), 2u * kSlotModels);
    EXPECT_EQ(server.stop(SIGTERM), 0) << server.errorText();
}

TEST_F(ServeTest, SignalsStopTheServerCleanlyMidStream) {
    struct Row {
        int signal;
        // A signal every millisecond from the first until the process has gone: most come
        // while it closes the client, unloads the model and closes the device.
        bool repeated;
    };
    for (const Row& row : {Row{SIGINT, false}, Row{SIGTERM, false}, Row{SIGTERM, true}}) {
        SCOPED_TRACE(std::to_string(row.signal) + (row.repeated ? " repeated" : ""));
        ServerProcess server;
        startTcp(&server);
        ProtocolClient client(server.uri());
        json format = {{"rate", 16000}, {"width", 2}, {"channels", 1}};
        ASSERT_TRUE(client.send("audio-start", format));
        ASSERT_TRUE(client.send("audio-chunk", format, std::vector<uint8_t>(32000, 0)));
        ASSERT_TRUE(client.send("ping"));
        ASSERT_TRUE(client.receiveType("pong"));
        EXPECT_EQ(row.repeated ? server.signalUntilExit(row.signal) : server.stop(row.signal), 0)
            << server.errorText();
        EXPECT_TRUE(client.closedByServer());
        std::string log = server.errorText();
        EXPECT_NE(log.find("earshot serve: stopped"), std::string::npos) << log;
        EXPECT_EQ(log.find("failed"), std::string::npos) << log;
    }
}

TEST_F(ServeTest, AClientThatReadsGetsEveryAnswerHoweverManyItAsksAtOnce) {
    constexpr int kPings = 1000;
    std::string pings;
    for (int i = 0; i < kPings; ++i) pings += header({{"type", "ping"}, {"data", {{"text", i}}}});
    // As deep as a message may nest: the header, its data and the text's 14 levels.
    const json deepest = json::parse(nested(14))["text"];

    ServerProcess server;
    startTcp(&server);
    ProtocolClient client(server.uri());
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.sendRaw(pings));
    for (int i = 0; i < kPings; ++i) {
        std::optional<Event> pong = client.receive();
        ASSERT_TRUE(pong) << "pong " << i << " of " << kPings;
        ASSERT_EQ(pong->type, "pong");
        ASSERT_EQ(pong->data["text"], i);
    }
    ASSERT_TRUE(client.send("ping", {{"text", deepest}}));
    std::optional<Event> pong = client.receive();
    ASSERT_TRUE(pong);
    EXPECT_EQ(pong->data["text"], deepest);
    EXPECT_EQ(server.stop(SIGTERM), 0) << server.errorText();
    EXPECT_EQ(server.errorText().find("does not read"), std::string::npos) << server.errorText();

    // Over standard input and output, up to the last answer before the client leaves.
    ServerProcess stdio;
    ASSERT_TRUE(stdio.start({"--uri", "stdio://", "--model", model()}, true)) << stdio.errorText();
    int toServer = -1, fromServer = -1;
    stdio.takeStdio(&toServer, &fromServer);
    ProtocolClient piped(toServer, fromServer);
    ASSERT_TRUE(piped.sendRaw(pings));
    piped.finishSending();
    int pongs = 0;
    while (std::optional<Event> event = piped.receive()) {
        ASSERT_EQ(event->data["text"], pongs);
        ++pongs;
    }
    EXPECT_EQ(pongs, kPings);
    EXPECT_EQ(stdio.wait(std::chrono::seconds(30)), 0) << stdio.errorText();
}

TEST_F(ServeTest, ModelNamedTwiceInDetectIsListenedForOnce) {
    ServerProcess server;
    startTcp(&server);
    ProtocolClient client(server.uri());
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.send("detect", {{"names", {"hey-earshot", "hey-earshot", "hey-earshot"}}}));
    ASSERT_TRUE(streamPcm(client, recording("stream.wav"), 16000));
    StreamResult result = collect(client);
    EXPECT_EQ(result.detections.size(), 2u);
    EXPECT_TRUE(result.others.empty()) << result.others[0].data.dump();
    EXPECT_EQ(server.stop(SIGTERM), 0) << server.errorText();
}

TEST_F(ServeTest, ConvertingAStreamDoesNotBusyTheServersOwnThread) {
    // 8 kHz 8-bit: few bytes to read, and twice as many samples for the device to be made of
    // them; 25 s of audio a chunk.
    constexpr size_t kChunkFrames = 200000;
    std::string raw = sDir + "/convert-cost.raw";
    std::string sox = "sox " + dataFile("stream.wav") + " -t raw -r 8000 -c 1 -b 8 " +
                      "-e unsigned-integer " + raw + " repeat 3";
    ASSERT_EQ(std::system(sox.c_str()), 0) << sox;
    std::string bytes = readFile(raw);
    // The model has words and recordings: each phrase is heard by whichever way fires first,
    // and still once.
    ServerProcess server;
    startTcp(&server);
    ProtocolClient client(server.uri());
    ASSERT_TRUE(client.connected());
    const json format = {{"rate", 8000}, {"width", 1}, {"channels", 1}};
    ASSERT_TRUE(client.send("audio-start", format));
    // Loading the model is the server thread's work: it is done once the pong comes.
    ASSERT_TRUE(client.send("ping"));
    ASSERT_TRUE(client.receiveType("pong"));
    long mainBefore = 0, processBefore = 0;
    ASSERT_TRUE(server.cpuTicks(&mainBefore, &processBefore));
    for (size_t at = 0; at < bytes.size(); at += kChunkFrames) {
        const size_t n = std::min(kChunkFrames, bytes.size() - at);
        ASSERT_TRUE(client.send("audio-chunk", format,
                                std::vector<uint8_t>(bytes.begin() + static_cast<long>(at),
                                                     bytes.begin() + static_cast<long>(at + n))));
    }
    ASSERT_TRUE(client.send("audio-stop"));
    StreamResult result = collect(client);
    EXPECT_EQ(result.detections.size(), 8u);
    long mainAfter = 0, processAfter = 0;
    ASSERT_TRUE(server.cpuTicks(&mainAfter, &processAfter));
    // What the server's thread does for a stream is reading the socket and writing the pipe;
    // the conversion and the device's detection are the rest.
    const long mainTicks = mainAfter - mainBefore;
    const long processTicks = processAfter - processBefore;
    EXPECT_LT(mainTicks * 5, processTicks)
        << "the server's thread took " << mainTicks << " of " << processTicks << " ticks";
    EXPECT_EQ(server.stop(SIGTERM), 0) << server.errorText();
}

TEST_F(ServeTest, ClientsThatNeverReadAreClosedAndTheServersMemoryStaysBounded) {
    // Each asks for 6 MB of pongs, well beyond what the server keeps for one client and,
    // together, for all of them.
    constexpr int kDeafClients = 40;
    constexpr size_t kTextBytes = 60 * 1024;
    constexpr int kPingsEach = 100;
    constexpr int kDeafReceiveBuffer = 4096;
    std::string ping =
        header({{"type", "ping"}, {"data", {{"text", std::string(kTextBytes, 'x')}}}});
    std::string pings;
    for (int i = 0; i < kPingsEach; ++i) pings += ping;

    ServerProcess server;
    startTcp(&server, {"--idle-seconds", "3"});
    long before = server.peakMemoryKb();
    std::vector<std::unique_ptr<ProtocolClient>> deaf;
    std::vector<std::thread> senders;
    for (int i = 0; i < kDeafClients; ++i) {
        deaf.push_back(std::make_unique<ProtocolClient>(server.uri(), kDeafReceiveBuffer));
        EXPECT_TRUE(deaf.back()->connected());
        // The server stops reading a client that takes no answers: the write waits until the
        // server gives the client up.
        senders.emplace_back([client = deaf.back().get(), &pings]() { client->sendRaw(pings); });
    }
    // Served meanwhile: a new client has no answers waiting. (No ASSERT while the senders
    // run: they are joined below.)
    ProtocolClient client(server.uri());
    EXPECT_TRUE(client.connected() && client.send("describe"));
    std::optional<Event> info = client.receive();
    EXPECT_TRUE(info && info->type == "info");
    EXPECT_TRUE(server.waitForLog("has taken none of its answers for 3 s", kDeafClients))
        << server.errorText();
    // Only needed when the server failed to close them: their writes wait.
    for (auto& d : deaf) d->finishSending();
    for (std::thread& sender : senders) sender.join();
    long after = server.peakMemoryKb();
    EXPECT_LT(after - before, 40 * 1024 * kMemoryOverhead)
        << "peak memory grew from " << before << " to " << after << " KiB";
    for (auto& d : deaf) EXPECT_TRUE(d->closedByServer());
    EXPECT_EQ(server.stop(SIGTERM), 0);
}

TEST_F(ServeTest, IdleConnectionsAndStreamsWithoutAudioEnd) {
    ServerProcess server;
    startTcp(&server, {"--idle-seconds", "1"});
    auto expectIdleError = [](ProtocolClient& client, const std::string& says) {
        std::optional<Event> error = client.receiveType("error");
        ASSERT_TRUE(error);
        EXPECT_EQ(error->data["code"], "idle");
        EXPECT_NE(error->data["text"].get<std::string>().find(says), std::string::npos)
            << error->data.dump();
    };
    // Silent from the start.
    ProtocolClient silent(server.uri());
    ASSERT_TRUE(silent.connected());
    expectIdleError(silent, "no message came for 1 s");
    EXPECT_TRUE(silent.closedByServer());

    // A byte at a time, never a whole message.
    ProtocolClient trickle(server.uri());
    ASSERT_TRUE(trickle.connected());
    std::string line = header({{"type", "describe"}});
    std::thread dripping([&trickle, line]() {
        for (char c : line.substr(0, line.size() - 1)) {
            if (!trickle.sendRaw(std::string(1, c))) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    expectIdleError(trickle, "no message came for 1 s");
    EXPECT_TRUE(trickle.closedByServer());
    dripping.join();

    // A stream that gets no audio: it ends first (its model slot free again), then the
    // connection, which sends nothing more either.
    ProtocolClient quiet(server.uri());
    ASSERT_TRUE(quiet.connected());
    ASSERT_TRUE(quiet.send("audio-start", {{"rate", 16000}, {"width", 2}, {"channels", 1}}));
    ASSERT_TRUE(quiet.send("ping"));
    expectIdleError(quiet, "audio-start: no audio came for 1 s; the stream ended");
    expectIdleError(quiet, "no message came for 1 s");
    EXPECT_TRUE(quiet.closedByServer());
    EXPECT_EQ(server.stop(SIGTERM), 0) << server.errorText();
}

TEST_F(ServeTest, OutOfDescriptorsTheServerPausesAcceptingAndLogsOnce) {
    constexpr char kFailed[] = "accepting a client failed";
    ServerProcess server(ProcessSetup{40, -1, ""});
    startTcp(&server);
    {
        // Served before the descriptors run out. (This also has a sanitizer build check the
        // error codes' classes while it can: its check needs a pipe.)
        ProtocolClient first(server.uri());
        ASSERT_TRUE(first.send("ping"));
        ASSERT_TRUE(first.receive());
    }
    // More clients than descriptors: the system completes their connections, the server cannot
    // take them all.
    std::vector<std::unique_ptr<ProtocolClient>> crowd;
    for (int i = 0; i < 60; ++i) crowd.push_back(std::make_unique<ProtocolClient>(server.uri()));
    ASSERT_TRUE(server.waitForLog(kFailed)) << server.errorText().substr(0, 2000);
    // Trying without pause would log a line every try, thousands in this time.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(server.logCount(kFailed), 1u);
    crowd.clear();
    // Served again once descriptors are free.
    bool served = false;
    for (int attempt = 0; attempt < 100 && !served; ++attempt) {
        ProtocolClient client(server.uri());
        served = client.connected() && client.send("ping") && client.receive().has_value();
    }
    EXPECT_TRUE(served);
    EXPECT_TRUE(server.waitForLog("accepting clients again"));
    EXPECT_EQ(server.stop(SIGTERM), 0) << server.errorText().substr(0, 2000);
}

TEST_F(ServeTest, UnixSocketIsTheOwnersOnlyUnlessToldOtherwise) {
    struct Row {
        std::vector<std::string> extra;
        mode_t mode;
    };
    const Row rows[] = {{{}, 0600}, {{"--socket-mode", "660"}, 0660}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mode);
        std::string path = sDir + "/mode-" + std::to_string(row.mode) + ".sock";
        std::vector<std::string> args = {"--uri", "unix://" + path, "--model", model()};
        args.insert(args.end(), row.extra.begin(), row.extra.end());
        ServerProcess server(ProcessSetup{-1, 0, ""});
        ASSERT_TRUE(server.start(args)) << server.errorText();
        struct stat info {};
        ASSERT_EQ(lstat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, row.mode);
        EXPECT_EQ(server.stop(SIGTERM), 0) << server.errorText();
    }
}

TEST_F(ServeTest, AThreadALibraryStartsBeforeMainLeavesTheStopSignalToTheServer) {
    // Such a thread does not block the signal unless the tool saw to it first: the kernel would
    // hand it SIGTERM, whose default action ends the process before the server stops in order.
    ServerProcess server(ProcessSetup{-1, -1, EARSHOT_EARLY_THREAD_LIBRARY});
    startTcp(&server);
    EXPECT_EQ(server.stop(SIGTERM), 0) << server.errorText();
    EXPECT_EQ(server.logCount("earshot serve: stopped"), 1u) << server.errorText();
}

TEST_F(ServeTest, StoppingRemovesOnlyTheSocketTheServerMade) {
    std::string path = sDir + "/shared-" + std::to_string(getpid()) + ".sock";
    ServerProcess first;
    ASSERT_TRUE(first.start({"--uri", "unix://" + path, "--model", model()})) << first.errorText();
    // Someone removes the first server's file and a second server listens at the path.
    ASSERT_EQ(unlink(path.c_str()), 0);
    ServerProcess second;
    ASSERT_TRUE(second.start({"--uri", "unix://" + path, "--model", model()}))
        << second.errorText();
    EXPECT_EQ(first.stop(SIGTERM), 0) << first.errorText();
    ProtocolClient client("unix://" + path);
    ASSERT_TRUE(client.connected()) << "the second server's socket is gone";
    ASSERT_TRUE(client.send("ping"));
    EXPECT_TRUE(client.receive());
    EXPECT_EQ(second.stop(SIGTERM), 0) << second.errorText();
    struct stat info {};
    EXPECT_NE(lstat(path.c_str(), &info), 0);
}

TEST_F(ServeTest, BadCommandLinesAreRefusedBeforeServing) {
    std::string notSocket = sDir + "/regular-file";
    std::ofstream(notSocket) << "keep me\n";
    struct Row {
        std::vector<std::string> args;
        int exitCode;
        std::string says;
    };
    const std::vector<Row> rows = {
        {{"--uri", "tcp://:10400", "--model", model()}, 2, "names no address"},
        {{"--uri", "ftp://127.0.0.1:21", "--model", model()}, 2, "is not tcp://"},
        {{"--uri", "tcp://127.0.0.1:0"}, 2, "no model given"},
        {{"--uri", "tcp://127.0.0.1:0", "--model", dataFile("stream.wav")},
         1,
         "stream.wav: not a reference model"},
        {{"--uri", "tcp://127.0.0.1:0", "--model", model(), "--model", model()},
         1,
         "are both named \"hey-earshot\""},
        {{"--uri", "tcp://127.0.0.1:0", "--model-dir", sDir + "/nothing"}, 2, "nothing"},
        {{"--uri", "unix://" + notSocket, "--model", model()}, 1, "exists and is not a socket"},
        {{"--uri", "unix://" + sDir + "/" + std::string(120, 's'), "--model", model()},
         1,
         "a Unix socket path holds at most 107"},
        {{"--uri", "unix://" + sDir + "/mode.sock", "--model", model(), "--socket-mode", "999"},
         2,
         "must be permission bits in octal"},
        {{"--uri", "tcp://127.0.0.1:0", "--model", model(), "--socket-mode", "600"},
         2,
         "--socket-mode is for a unix:// socket only"},
        {{"--uri", "tcp://127.0.0.1:0", "--model", model(), "--idle-seconds", "0"}, 2, "idle"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.says);
        ServerProcess server;
        EXPECT_FALSE(server.start(row.args));
        EXPECT_EQ(server.wait(std::chrono::seconds(30)), row.exitCode);
        EXPECT_NE(server.errorText().find(row.says), std::string::npos) << server.errorText();
    }
    EXPECT_EQ(readFile(notSocket), "keep me\n");
}

}  // namespace
}  // namespace test
}  // namespace serve
}  // namespace earshot
