/*
 * Checks parseUri() and formatUri() against tables of listen addresses. Good rows are parsed,
 * compared field by field and printed back; bad rows must be refused with a message that holds a
 * given fragment. A new case is a new row, and its text names it in a failure.
 */
#include "tools/serve/Uri.h"

#include <gtest/gtest.h>

namespace earshot {
namespace serve {
namespace {

TEST(UriTest, GoodUrisParseAndPrintBack) {
    struct Row {
        const char* text;
        ListenUri::Kind kind;
        const char* host;
        uint16_t port;
        const char* path;
        const char* printed;
    };
    // The printed form is the normal one, not always the input: "localhost" becomes 127.0.0.1. An
    // IPv6 host is stored without brackets and gets them back in print. Ports 0 and 65535 are the
    // two ends of the range, and fields a kind does not use stay empty or 0.
    const Row rows[] = {
        {"tcp://127.0.0.1:10400", ListenUri::Kind::kTcp, "127.0.0.1", 10400, "",
         "tcp://127.0.0.1:10400"},
        {"tcp://localhost:0", ListenUri::Kind::kTcp, "127.0.0.1", 0, "", "tcp://127.0.0.1:0"},
        {"tcp://[::1]:65535", ListenUri::Kind::kTcp, "::1", 65535, "", "tcp://[::1]:65535"},
        {"tcp://0.0.0.0:10400", ListenUri::Kind::kTcp, "0.0.0.0", 10400, "", "tcp://0.0.0.0:10400"},
        {"unix:///run/earshot.sock", ListenUri::Kind::kUnix, "", 0, "/run/earshot.sock",
         "unix:///run/earshot.sock"},
        {"stdio://", ListenUri::Kind::kStdio, "", 0, "", "stdio://"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        ListenUri uri;
        std::string error;
        // A failed parse ends the test here, as the fields compared below would mean nothing.
        ASSERT_TRUE(parseUri(row.text, &uri, &error)) << error;
        EXPECT_EQ(uri.kind, row.kind);
        EXPECT_EQ(uri.host, row.host);
        EXPECT_EQ(uri.port, row.port);
        EXPECT_EQ(uri.path, row.path);
        EXPECT_EQ(formatUri(uri), row.printed);
    }
}

TEST(UriTest, BadUrisSayWhatIsWrong) {
    struct Row {
        const char* text;
        const char* says;
    };
    // 65536 is one past the largest port. A missing colon and a colon with nothing after it get
    // different messages.
    const Row rows[] = {
        {"tcp://:10400", "names no address"},
        {"tcp://127.0.0.1", "names no port"},
        {"tcp://127.0.0.1:65536", "is not a port number"},
        {"tcp://127.0.0.1:-1", "is not a port number"},
        {"tcp://127.0.0.1:", "is not a port number"},
        {"tcp://example.org:10400", "is not an IP address"},
        {"tcp://[::1:10400", "is not tcp://[ADDRESS]:PORT"},
        {"unix://", "names no socket path"},
        {"http://127.0.0.1:80", "is not tcp://HOST:PORT, unix:///PATH or stdio://"},
        {"stdio", "is not tcp://HOST:PORT"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        ListenUri uri;
        std::string error;
        EXPECT_FALSE(parseUri(row.text, &uri, &error));
        // Only a fragment is compared, so the rest of the wording may change freely.
        EXPECT_NE(error.find(row.says), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace serve
}  // namespace earshot
