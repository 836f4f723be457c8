/*
 * Turns the text of a listening address into a ListenUri and back. parseUri() picks the form by
 * its prefix and hands the TCP one to parseTcp(), which splits host from port, checks the host as
 * a numeric address and leaves the port to parsePort(). Each failure stops at once with a message
 * that quotes the offending text. formatUri() goes the other way and restores the brackets that
 * parsing took off.
 */
#include "tools/serve/Uri.h"

#include <asio/ip/address.hpp>

#include <cstdlib>

namespace earshot {
namespace serve {

namespace {

constexpr char kTcpScheme[] = "tcp://";
constexpr char kUnixScheme[] = "unix://";
constexpr char kStdioUri[] = "stdio://";
constexpr unsigned long kMaxPort = 65535;

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Five digits at most keep the value far from overflow, and the digit check is needed because
// strtoul would also take leading spaces and signs. "00080" gives 80, "99999" fails on the range
// and "000080" on its length. *port is written only on success.
bool parsePort(const std::string& text, uint16_t* port) {
    if (text.empty() || text.size() > 5 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    unsigned long value = std::strtoul(text.c_str(), nullptr, 10);
    if (value > kMaxPort) return false;
    *port = static_cast<uint16_t>(value);
    return true;
}

bool parseTcp(const std::string& text, const std::string& rest, ListenUri* uri,
              std::string* error) {
    std::string host, port;
    if (!rest.empty() && rest[0] == '[') {
        size_t close = rest.find(']');
        if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':') {
            *error = "\"" + text + "\" is not tcp://[ADDRESS]:PORT";
            return false;
        }
        // For "[::1]:80", close is 4, so host is the three characters "::1" and port starts at 6,
        // "80".
        host = rest.substr(1, close - 1);
        port = rest.substr(close + 2);
    } else {
        // The last colon separates the port, so an IPv6 address without brackets also splits:
        // "::1:80" gives "::1" and "80".
        size_t colon = rest.rfind(':');
        if (colon == std::string::npos) {
            *error = "\"" + text + "\" names no port (tcp://HOST:PORT)";
            return false;
        }
        host = rest.substr(0, colon);
        port = rest.substr(colon + 1);
    }
    if (host.empty()) {
        *error = "\"" + text + "\" names no address to listen on; give one, e.g. 127.0.0.1";
        return false;
    }
    // make_address() only reads numeric addresses and looks up no names, so this one name is
    // replaced first; formatUri() later shows 127.0.0.1.
    if (host == "localhost") host = "127.0.0.1";
    std::error_code ec;
    asio::ip::make_address(host, ec);
    if (ec) {
        *error = "\"" + host + "\" in \"" + text + "\" is not an IP address";
        return false;
    }
    if (!parsePort(port, &uri->port)) {
        *error = "\"" + port + "\" in \"" + text + "\" is not a port number (0 to 65535)";
        return false;
    }
    uri->kind = ListenUri::Kind::kTcp;
    uri->host = host;
    return true;
}

}  // namespace

bool parseUri(const std::string& text, ListenUri* uri, std::string* error) {
    if (startsWith(text, kTcpScheme)) {
        return parseTcp(text, text.substr(sizeof kTcpScheme - 1), uri, error);
    }
    if (startsWith(text, kUnixScheme)) {
        uri->kind = ListenUri::Kind::kUnix;
        uri->path = text.substr(sizeof kUnixScheme - 1);
        if (uri->path.empty()) {
            *error = "\"" + text + "\" names no socket path (unix:///PATH)";
            return false;
        }
        return true;
    }
    if (text == kStdioUri) {
        uri->kind = ListenUri::Kind::kStdio;
        return true;
    }
    *error = "\"" + text + "\" is not tcp://HOST:PORT, unix:///PATH or stdio://";
    return false;
}

std::string formatUri(const ListenUri& uri) {
    switch (uri.kind) {
        case ListenUri::Kind::kTcp: {
            // Only an IPv6 address contains a colon; without brackets its end could not be told
            // from the port.
            bool v6 = uri.host.find(':') != std::string::npos;
            return std::string(kTcpScheme) + (v6 ? "[" + uri.host + "]" : uri.host) + ":" +
                   std::to_string(uri.port);
        }
        case ListenUri::Kind::kUnix:
            return kUnixScheme + uri.path;
        case ListenUri::Kind::kStdio:
            return kStdioUri;
    }
    // Reached only if kind holds none of the enumerators.
    return "";
}

}  // namespace serve
}  // namespace earshot
