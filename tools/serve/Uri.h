// Uri: where `earshot serve` listens, as given to --uri: tcp://HOST:PORT (an IP address, or
// localhost; port 0 lets the system pick a free one), unix:///PATH, or stdio:// (one client on
// standard input and output).
#ifndef EARSHOT_TOOLS_SERVE_URI_H
#define EARSHOT_TOOLS_SERVE_URI_H

#include <cstdint>
#include <string>

namespace earshot {
namespace serve {

constexpr char kDefaultUri[] = "tcp://127.0.0.1:10400";

struct ListenUri {
    enum class Kind { kTcp, kUnix, kStdio };
    Kind kind = Kind::kTcp;
    std::string host;  // kTcp: the address, without brackets.
    uint16_t port = 0;
    std::string path;  // kUnix.
};

// False with *error saying what is wrong with text.
bool parseUri(const std::string& text, ListenUri* uri, std::string* error);

// The text form of uri, with brackets around an IPv6 address.
std::string formatUri(const ListenUri& uri);

}  // namespace serve
}  // namespace earshot

#endif  // EARSHOT_TOOLS_SERVE_URI_H
