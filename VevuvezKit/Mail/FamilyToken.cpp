/*
 * Makes and checks the signed text of a family link. make puts a signature behind the two numbers
 * it covers; split takes a text apart without judging it, and signedBy works the signature out
 * again from the numbers found there. A caller runs split and then signedBy before it relies on
 * either number, and compares the expiry with the clock itself.
 */
#include "VevuvezKit/Mail/FamilyToken.hpp"

#include <vector>

#include "VevuvezKit/Core/Text.hpp"

namespace vevuvez::FamilyToken {

namespace {

ByteView utf8(std::string_view text) { return {reinterpret_cast<const uint8_t*>(text.data()), text.size()}; }

int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string signature(ByteView secret, int64_t studentID, int64_t expiry) {
    // Both numbers are signed in decimal, however the token spells them: pupil 12 with expiry 36
    // signs "family:12:36", while the token begins "12-10-". Changing this text makes every link
    // already sent fail.
    const std::string signedText = "family:" + std::to_string(studentID) + ":" + std::to_string(expiry);
    Bytes mac = hmacSHA256(secret, utf8(signedText));
    return hexString(ByteView(mac).first(16));
}

std::string make(ByteView secret, int64_t studentID, int64_t expiry) {
    return std::to_string(studentID) + "-" + base36(expiry) + "-" + signature(secret, studentID, expiry);
}

std::optional<Pieces> split(std::string_view token) {
    std::vector<std::string_view> pieces;
    for (size_t from = 0; from <= token.size();) {
        size_t hyphen = token.find('-', from);
        if (hyphen == std::string_view::npos) hyphen = token.size();
        if (hyphen > from) pieces.push_back(token.substr(from, hyphen - from));
        from = hyphen + 1;
    }
    if (pieces.size() != 3) return std::nullopt;
    auto student = text::wholeNumber(pieces[0]);
    auto expiry = fromBase36(pieces[1]);
    if (!student || !expiry) return std::nullopt;
    return Pieces{*student, *expiry, std::string(pieces[2])};
}

bool signedBy(ByteView secret, const Pieces& pieces) {
    const std::string expected = signature(secret, pieces.studentID, pieces.expiry);
    return constantTimeEqual(utf8(expected), utf8(pieces.signature));
}

std::string base36(int64_t value) {
    // Counted in the negative range, which holds every int64 value.
    std::string digits;
    int64_t rest = value < 0 ? value : -value;
    do {
        // The remainder of a negative number is zero or negative, so the minus gives an index from
        // 0 to 35. For 71, rest is -71: the first digit is 35, "z", then rest is -1 and gives "1",
        // so the result is "1z".
        digits.insert(digits.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[-(rest % 36)]);
        rest /= 36;
    } while (rest != 0);
    return value < 0 ? "-" + digits : digits;
}

std::optional<int64_t> fromBase36(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    // Accumulated negatively, so the most negative number reads too.
    int64_t value = 0;
    for (char c : text) {
        int digit = digitValue(c);
        if (digit < 0) return std::nullopt;
        if (__builtin_mul_overflow(value, 36, &value) || __builtin_sub_overflow(value, digit, &value))
            return std::nullopt;
    }
    if (negative) return value;
    // This size is allowed only behind a minus sign; negating it would overflow.
    if (value == INT64_MIN) return std::nullopt;
    return -value;
}

}  // namespace vevuvez::FamilyToken
