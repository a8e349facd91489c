/*
 * Checks how the server works out who sent a request when proxies may stand in between. Each test
 * feeds a table of cases straight into one piece of the logic, with no server or socket involved.
 * Address ranges parsed from text say which hops are trusted, and the origin lookup uses them to
 * pick a client address and scheme from the forwarding headers. The check for a local peer and the
 * grouping of addresses into clients are tested apart from those ranges.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "VevuvezWebServer/HTTP/Forwarding.hpp"

using namespace vevuvez::web::http;

TEST(Forwarding, RangesHoldTheirAddressesInBothFamilies) {
    // An entry without a prefix length covers just that address, and blanks around an entry are
    // ignored.
    AddressRanges ranges({"127.0.0.1", "10.0.0.0/8", "192.168.4.0/22", "::1", "fd00::/8", " 203.0.113.7 "});
    struct Case {
        const char* address;
        bool held;
    };
    for (auto [address, held] :
         {Case{"127.0.0.1", true}, Case{"127.0.0.2", false}, Case{"10.255.1.2", true}, Case{"11.0.0.1", false},
          Case{"192.168.7.255", true}, Case{"192.168.8.0", false}, Case{"::1", true}, Case{"::2", false},
          Case{"fd12:3456::1", true}, Case{"fe80::1", false}, Case{"::ffff:10.1.2.3", true}, Case{"203.0.113.7", true},
          Case{"not an address", false}, Case{"", false}}) {
        EXPECT_EQ(ranges.contains(address), held) << address;
    }
    // A zero-length prefix compares no bits, so it holds every IPv4 address.
    EXPECT_TRUE(AddressRanges({"0.0.0.0/0"}).contains("198.51.100.1"));
    // With no ranges given nothing is held, not even loopback.
    EXPECT_FALSE(AddressRanges().contains("127.0.0.1"));
    // Unlike a lookup, building the ranges fails loudly. 33 and 129 are one past the bits of their
    // families, and host names aren't resolved.
    for (const char* bad : {"10.0.0.0/33", "::/129", "10.0.0.0/", "10.0.0.0/x", "localhost", "10.0.0.0/8/8", ""}) {
        EXPECT_THROW(AddressRanges({bad}), std::invalid_argument) << bad;
    }
}

TEST(Forwarding, TheClientIsTheRightmostAddressNoTrustedProxyAdded) {
    AddressRanges trusted({"127.0.0.1", "10.0.0.0/8", "::1"});
    struct Case {
        const char* what;
        Headers headers;
        // Expected without port, brackets or IPv4 mapping. The peer's own address stands here only
        // when no header speaks of a client.
        std::string client;
        // Empty when no usable scheme was reported; otherwise in lower case, whatever case the
        // header used.
        std::optional<std::string> scheme;
    };
    const Case cases[] = {
        {"no headers", {}, "127.0.0.1", std::nullopt},
        {"one hop", {{"X-Forwarded-For", "198.51.100.4"}, {"X-Forwarded-Proto", "https"}}, "198.51.100.4", "https"},
        // What the client itself sent stands left of what the proxy appended.
        {"a client's own claim", {{"X-Forwarded-For", "127.0.0.1, 198.51.100.4"}}, "198.51.100.4", std::nullopt},
        {"through trusted hops",
         {{"X-Forwarded-For", "198.51.100.4, 10.0.0.7,10.0.0.8"}},
         "198.51.100.4",
         std::nullopt},
        {"fields joined",
         {{"X-Forwarded-For", "198.51.100.4"}, {"X-Forwarded-For", "10.0.0.7"}},
         "198.51.100.4",
         std::nullopt},
        {"only trusted hops", {{"X-Forwarded-For", "10.0.0.9, 10.0.0.7"}}, "10.0.0.9", std::nullopt},
        // A client the proxies didn't name is one unnamed client, never the proxy.
        {"a hop that names nothing", {{"X-Forwarded-For", "garbage, 10.0.0.7"}}, "unknown", std::nullopt},
        {"nothing named at all", {{"X-Forwarded-For", "garbage"}}, "unknown", std::nullopt},
        {"IPv6 and ports", {{"X-Forwarded-For", "[2001:db8::17]:4711"}}, "2001:db8::17", std::nullopt},
        {"IPv4 with a port", {{"X-Forwarded-For", "198.51.100.4:5000"}}, "198.51.100.4", std::nullopt},
        {"mapped IPv4", {{"X-Forwarded-For", "::ffff:198.51.100.4"}}, "198.51.100.4", std::nullopt},
        {"mapped IPv4 in brackets with a port",
         {{"X-Forwarded-For", "[::ffff:198.51.100.4]:5000"}},
         "198.51.100.4",
         std::nullopt},
        {"mapped IPv4 in brackets", {{"X-Forwarded-For", "[::ffff:198.51.100.4]"}}, "198.51.100.4", std::nullopt},
        {"Forwarded, mapped IPv4 quoted in brackets",
         {{"Forwarded", R"(for="[::ffff:198.51.100.4]")"}},
         "198.51.100.4",
         std::nullopt},
        {"Forwarded, mapped IPv4 in brackets with a port",
         {{"Forwarded", R"(for="[::ffff:198.51.100.4]:4711")"}},
         "198.51.100.4",
         std::nullopt},
        // Brackets hold IPv6 only.
        {"IPv4 in brackets", {{"X-Forwarded-For", "[198.51.100.4]:5000"}}, "unknown", std::nullopt},
        {"an unknown scheme", {{"X-Forwarded-Proto", "javascript"}}, "127.0.0.1", std::nullopt},
        {"the last scheme", {{"X-Forwarded-Proto", "http, HTTPS"}}, "127.0.0.1", "https"},
        {"Forwarded", {{"Forwarded", "for=198.51.100.4;proto=https;by=10.0.0.1"}}, "198.51.100.4", "https"},
        {"Forwarded, quoted IPv6 with a port",
         {{"Forwarded", R"(for=192.0.2.43, For="[2001:db8:cafe::17]:4711";proto=http)"}},
         "2001:db8:cafe::17",
         "http"},
        {"Forwarded, a comma inside quotes",
         {{"Forwarded", R"(for="198.51.100.4";host="a,b", for=10.0.0.3)"}},
         "198.51.100.4",
         std::nullopt},
        {"Forwarded, unknown", {{"Forwarded", "for=unknown, for=10.0.0.3"}}, "unknown", std::nullopt},
        {"Forwarded, obfuscated", {{"Forwarded", "for=_hidden"}}, "unknown", std::nullopt},
        {"Forwarded, no for", {{"Forwarded", "proto=https"}}, "unknown", "https"},
        // A proxy writes X-Forwarded-For and may pass on Forwarded as the client sent it.
        {"both kinds",
         {{"X-Forwarded-For", "198.51.100.4"}, {"Forwarded", "for=198.51.100.5;proto=https"}},
         "198.51.100.4",
         std::nullopt},
        {"both kinds, the client's claim unreadable",
         {{"Forwarded", "for=x"}, {"X-Forwarded-For", "198.51.100.4"}, {"X-Forwarded-Proto", "http"}},
         "198.51.100.4",
         "http"},
    };
    for (const auto& c : cases) {
        // The flag tells whether the peer itself is trusted; the ranges judge the hops named in
        // the headers.
        Origin origin = requestOrigin("127.0.0.1", true, c.headers, trusted);
        EXPECT_EQ(origin.clientAddress, c.client) << c.what;
        EXPECT_EQ(origin.scheme, c.scheme) << c.what;
        // From a peer not trusted nothing of it counts.
        Origin untrusted = requestOrigin("198.51.100.99", false, c.headers, trusted);
        EXPECT_EQ(untrusted.clientAddress, "198.51.100.99") << c.what;
        EXPECT_EQ(untrusted.scheme, std::nullopt) << c.what;
    }
}

// A proxy on the same machine also connects from loopback, so the peer address alone would make
// its remote visitors look local. The mere presence of a forwarding header therefore rules it out,
// even one naming 127.0.0.1.
TEST(Forwarding, OnlyAnUnforwardedLoopbackPeerIsThisComputer) {
    struct Case {
        const char* peer;
        Headers headers;
        bool local;
    };
    for (const auto& c : {Case{"127.0.0.1", {}, true}, Case{"127.4.5.6", {}, true}, Case{"::1", {}, true},
                          Case{"::ffff:127.0.0.1", {}, true}, Case{"10.0.0.2", {}, false}, Case{"fe80::1", {}, false},
                          Case{"127.0.0.1", {{"X-Forwarded-For", "127.0.0.1"}}, false},
                          Case{"127.0.0.1", {{"forwarded", "for=127.0.0.1"}}, false}}) {
        Request request;
        request.peerAddress = c.peer;
        request.headers = c.headers;
        EXPECT_EQ(request.fromThisComputer(), c.local) << c.peer;
    }
}

// One IPv6 host can usually pick freely among the addresses of its /64, so counting single
// addresses would let it pass as many clients.
TEST(Forwarding, AnIPv6NetworkIsOneClientAndAMappedIPv4AddressIsItself) {
    struct Case {
        const char* address;
        const char* client;
    };
    // The key keeps the first four groups: fd51:0:0:0:ffff:1:2:3 gives fd51::/64, but
    // fd51:0:0:1::2 differs in the fourth and stays apart. Mapped IPv4 must be unwrapped first,
    // since its leading 64 bits are zero and all such clients would share ::/64 with ::1. Text
    // that is no address passes through, so unnamed clients share one key.
    for (auto [address, client] :
         {Case{"198.51.100.4", "198.51.100.4"}, Case{"::ffff:198.51.100.4", "198.51.100.4"},
          Case{"fd51::2", "fd51::/64"}, Case{"fd51::129", "fd51::/64"}, Case{"fd51:0:0:0:ffff:1:2:3", "fd51::/64"},
          Case{"fd51:0:0:1::2", "fd51:0:0:1::/64"}, Case{"::1", "::/64"}, Case{"unknown", "unknown"}}) {
        EXPECT_EQ(clientKey(address), client) << address;
    }
}
