#pragma once

// Whom a request speaks for. Behind a reverse proxy every request reaches the server from the
// proxy's address, so the client's own address and scheme come from the headers that proxy
// adds, and are believed only from a peer the server was told to trust.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VevuvezWebServer/HTTP/Message.hpp"

namespace vevuvez::web::http {

// Addresses and ranges of them, IPv4 and IPv6: "127.0.0.1", "10.0.0.0/8", "::1", "fd00::/8".
class AddressRanges {
public:
    AddressRanges() = default;
    // Throws std::invalid_argument naming the first entry that is neither an address nor a range.
    explicit AddressRanges(const std::vector<std::string>& entries);

    // False for a text that is no address. An IPv4 address mapped into IPv6 is the IPv4 one.
    bool contains(std::string_view address) const;
    bool empty() const { return ranges_.empty(); }

private:
    struct Range {
        std::array<uint8_t, 16> bytes{};
        bool v4 = false;
        int prefix = 0;  // leading bits that must match
    };
    std::vector<Range> ranges_;
};

// 127.0.0.0/8 and ::1 (also mapped into IPv6).
bool isLoopback(std::string_view address);

// Whether the request carries X-Forwarded-For or Forwarded, whoever sent them.
bool carriesForwarding(const Headers& headers);

// The client an address counts as wherever addresses are counted (connections, sign-ins, lock-outs,
// typed IDs): the /64 network of an IPv6 address, since one computer can take any number of
// addresses of its network; an IPv4 address, also mapped into IPv6, as itself; any other text as
// it stands.
std::string clientKey(std::string_view address);

// The client of a forwarded request whose proxies named none by address ("unknown", an obfuscated
// name, text that is no address): never the proxy itself.
inline constexpr std::string_view unnamedClient = "unknown";

struct Origin {
    std::string clientAddress;
    std::optional<std::string> scheme;  // "http" or "https", said by a trusted proxy
};

// From a peer in `trusted`: the client the proxies appended (the rightmost address of
// X-Forwarded-For that is not itself trusted) and the scheme of X-Forwarded-Proto. Only without
// X-Forwarded-For is Forwarded read ("for=", "proto="): a proxy that writes one may pass the other
// on as the client sent it. A hop named by no address makes the client unnamedClient, never the
// peer. From any other peer the headers are ignored.
Origin requestOrigin(const std::string& peer, bool peerTrusted, const Headers& headers, const AddressRanges& trusted);

}  // namespace vevuvez::web::http
