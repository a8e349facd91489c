/*
 * Works out which client and scheme a request stands for when proxies pass it on. Header fields
 * are split into hops outside quoted strings, each hop is reduced to an address, and the hops are
 * walked from the right until one lies outside the trusted ranges. All address text goes through
 * one parser that turns IPv4 mapped into IPv6 back into IPv4, so ranges, loopback checks and
 * client keys agree on what counts as the same address. Bad header text gives an empty result,
 * while a bad configured range throws.
 */
#include "VevuvezWebServer/HTTP/Forwarding.hpp"

#include <algorithm>
#include <charconv>
#include <stdexcept>

#include <boost/asio/ip/address.hpp>

namespace vevuvez::web::http {

namespace ip = boost::asio::ip;

namespace {

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Uses the error code form of make_address, so malformed header text gives none instead of an
// exception. Mapped addresses become IPv4 here because range checks compare only within one
// family; left as IPv6 they would miss every IPv4 range.
std::optional<ip::address> parsed(std::string_view text) {
    boost::system::error_code ec;
    ip::address address = ip::make_address(std::string(text), ec);
    if (ec) return std::nullopt;
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return ip::address(ip::make_address_v4(ip::v4_mapped, address.to_v6()));
    return address;
}

bool allDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A quoted-string's content, its escapes undone.
std::string unquoted(std::string_view text) {
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') return std::string(text);
    std::string out;
    for (size_t i = 1; i + 1 < text.size(); ++i) {
        // The bound keeps a backslash just before the closing quote from skipping onto that quote:
        // in the four characters "a\" the backslash at index 2 fails 2 + 2 < 4 and is kept as
        // text.
        if (text[i] == '\\' && i + 2 < text.size()) ++i;
        out += text[i];
    }
    return out;
}

// One hop as X-Forwarded-For or Forwarded's "for=" name it: an address, "[v6]", either with a
// port after ":"; none for "unknown", an obfuscated name or anything else.
std::optional<ip::address> hopAddress(std::string_view raw) {
    std::string text = unquoted(trimmed(raw));
    std::string_view node(text);
    if (node.starts_with('[')) {
        auto close = node.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        std::string_view rest = node.substr(close + 1);
        if (!rest.empty() && !(rest.front() == ':' && allDigits(rest.substr(1)))) return std::nullopt;
        // Brackets hold an IPv6 address, also one an IPv4 address is mapped into, which counts as that.
        std::string_view inside = node.substr(1, close - 1);
        if (inside.find(':') == std::string_view::npos) return std::nullopt;
        return parsed(inside);
    }
    // Exactly one colon means IPv4 with a port, since a bare IPv6 address has at least two. Those
    // fall through and are parsed whole, so an IPv6 address can carry a port only in brackets.
    if (std::count(node.begin(), node.end(), ':') == 1) {
        auto colon = node.find(':');
        if (!allDigits(node.substr(colon + 1))) return std::nullopt;
        auto address = parsed(node.substr(0, colon));
        if (!address || !address->is_v4()) return std::nullopt;
        return address;
    }
    return parsed(node);
}

// Splits at `separator` outside quoted strings.
std::vector<std::string_view> splitOutsideQuotes(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    bool quoted = false;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // Skips the escaped character, so an escaped quote does not end the quoted part.
        if (quoted && c == '\\') {
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == separator && !quoted) {
            pieces.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    // The last piece is added even when empty, so the result has at least one piece, also for
    // empty text.
    pieces.push_back(text.substr(start));
    return pieces;
}

// Folds only `text`; `lower` must already be lower case or nothing matches.
bool equalsLowercase(std::string_view text, std::string_view lower) {
    return text.size() == lower.size() && std::equal(text.begin(), text.end(), lower.begin(), [](char a, char b) {
               return (a >= 'A' && a <= 'Z' ? char(a - 'A' + 'a') : a) == b;
           });
}

// The value of the element's parameter of that name ("for", "proto"), if given.
std::optional<std::string> forwardedParameter(std::string_view element, std::string_view name) {
    for (std::string_view pair : splitOutsideQuotes(element, ';')) {
        auto eq = pair.find('=');
        if (eq == std::string_view::npos) continue;
        if (equalsLowercase(trimmed(pair.substr(0, eq)), name)) return unquoted(trimmed(pair.substr(eq + 1)));
    }
    return std::nullopt;
}

std::optional<std::string> schemeNamed(std::string_view text) {
    text = trimmed(text);
    if (equalsLowercase(text, "https")) return "https";
    if (equalsLowercase(text, "http")) return "http";
    return std::nullopt;
}

// Every field of that name as one list, in order.
std::vector<std::string_view> listOf(const std::vector<std::string>& fields) {
    // The items are views into `fields`, which must outlive them.
    std::vector<std::string_view> items;
    for (const std::string& field : fields) {
        for (std::string_view item : splitOutsideQuotes(field, ',')) items.push_back(item);
    }
    return items;
}

}  // namespace

AddressRanges::AddressRanges(const std::vector<std::string>& entries) {
    for (const std::string& entry : entries) {
        std::string_view text = trimmed(entry);
        auto slash = text.find('/');
        auto address = parsed(text.substr(0, slash));
        if (!address) throw std::invalid_argument(entry);
        Range range;
        range.v4 = address->is_v4();
        int bits = range.v4 ? 32 : 128;
        range.prefix = bits;
        if (slash != std::string_view::npos) {
            std::string_view length = text.substr(slash + 1);
            int prefix = -1;
            auto [end, ec] = std::from_chars(length.data(), length.data() + length.size(), prefix);
            // allDigits refuses an empty length and the minus sign from_chars would accept; ec
            // catches a number too large for int. An IPv4 entry, also one written as mapped,
            // allows at most 32.
            if (!allDigits(length) || ec != std::errc() || end != length.data() + length.size() || prefix > bits)
                throw std::invalid_argument(entry);
            range.prefix = prefix;
        }
        if (range.v4) {
            auto b = address->to_v4().to_bytes();
            std::copy(b.begin(), b.end(), range.bytes.begin());
        } else {
            range.bytes = address->to_v6().to_bytes();
        }
        ranges_.push_back(range);
    }
}

bool AddressRanges::contains(std::string_view text) const {
    if (ranges_.empty()) return false;
    auto address = parsed(text);
    if (!address) return false;
    std::array<uint8_t, 16> bytes{};
    if (address->is_v4()) {
        auto b = address->to_v4().to_bytes();
        std::copy(b.begin(), b.end(), bytes.begin());
    } else {
        bytes = address->to_v6().to_bytes();
    }
    for (const Range& range : ranges_) {
        if (range.v4 != address->is_v4()) continue;
        int whole = range.prefix / 8, rest = range.prefix % 8;
        if (!std::equal(bytes.begin(), bytes.begin() + whole, range.bytes.begin())) continue;
        if (rest && ((bytes[size_t(whole)] ^ range.bytes[size_t(whole)]) & uint8_t(0xff << (8 - rest)))) continue;
        return true;
    }
    return false;
}

bool isLoopback(std::string_view text) {
    auto address = parsed(trimmed(text));
    return address && address->is_loopback();
}

bool carriesForwarding(const Headers& headers) {
    return headers.contains("X-Forwarded-For") || headers.contains("Forwarded");
}

std::string clientKey(std::string_view text) {
    auto address = parsed(trimmed(text));
    if (!address) return std::string(text);
    if (address->is_v4()) return address->to_string();
    auto bytes = address->to_v6().to_bytes();
    // Clears the lower 64 bits, so 2001:db8:1:2:3:4:5:6 becomes "2001:db8:1:2::/64" and every
    // address of that network shares one key.
    std::fill(bytes.begin() + 8, bytes.end(), 0);
    return ip::address_v6(bytes).to_string() + "/64";
}

Origin requestOrigin(const std::string& peer, bool peerTrusted, const Headers& headers, const AddressRanges& trusted) {
    Origin origin{peer, std::nullopt};
    if (!peerTrusted) return origin;

    auto forwardedFor = headers.getAll("X-Forwarded-For");
    // Forwarded only when no X-Forwarded-For says: beside it, it may be the client's own.
    std::vector<std::string> forwarded;
    if (forwardedFor.empty()) forwarded = headers.getAll("Forwarded");
    std::vector<std::string_view> elements = listOf(forwarded);

    if (auto proto = headers.getAll("X-Forwarded-Proto"); !proto.empty()) {
        auto items = listOf(proto);
        // The last item is the one added by the nearest proxy. back() is valid because a present
        // field yields at least one item, even when blank. A value other than http or https leaves
        // the scheme unset.
        origin.scheme = schemeNamed(items.back());
    } else if (!elements.empty()) {
        if (auto proto = forwardedParameter(elements.back(), "proto")) origin.scheme = schemeNamed(*proto);
    }

    std::vector<std::optional<std::string>> hops;  // left to right; none for a hop not named by address
    if (!forwardedFor.empty()) {
        for (std::string_view item : listOf(forwardedFor)) hops.emplace_back(std::string(item));
    } else {
        for (std::string_view element : elements) hops.push_back(forwardedParameter(element, "for"));
    }
    // Right to left, as far as the proxies are trusted. A hop that names no address is a client
    // the proxies didn't name: counted as one unnamed client, never as the proxy that spoke for it.
    for (auto hop = hops.rbegin(); hop != hops.rend(); ++hop) {
        auto address = *hop ? hopAddress(**hop) : std::nullopt;
        if (!address) {
            origin.clientAddress = unnamedClient;
            break;
        }
        origin.clientAddress = address->to_string();
        if (!trusted.contains(origin.clientAddress)) break;
    }
    return origin;
}

}  // namespace vevuvez::web::http
