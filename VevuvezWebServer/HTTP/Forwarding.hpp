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

struct Origin {
    std::string clientAddress;
    std::optional<std::string> scheme;  // "http" or "https", said by a trusted proxy
};

// From a peer in `trusted`: the client the proxies appended (the rightmost address of
// X-Forwarded-For, or of Forwarded's "for=", that is not itself trusted) and the scheme of
// X-Forwarded-Proto (else Forwarded's "proto="). A request carrying both X-Forwarded-For and
// Forwarded speaks for the peer: a proxy writes one and may pass the other on as the client sent
// it. From any other peer the headers are ignored.
Origin requestOrigin(const std::string& peer, bool peerTrusted, const Headers& headers, const AddressRanges& trusted);

}  // namespace vevuvez::web::http
