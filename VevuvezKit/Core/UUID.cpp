/*
 * Fills 16 bytes from the kernel, stamps the version and variant bits over them, and writes them
 * out as text.
 */
#include "VevuvezKit/Core/UUID.hpp"

#include <sys/random.h>

#include <cerrno>
#include <stdexcept>

namespace vevuvez {

UUID UUID::random() {
    UUID u;
    size_t filled = 0;
    while (filled < u.bytes.size()) {
        // getrandom may give fewer bytes than asked or be interrupted by a signal, so the loop
        // goes on from `filled`.
        ssize_t n = getrandom(u.bytes.data() + filled, u.bytes.size() - filled, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error("the system's random source failed");
        }
        filled += size_t(n);
    }
    // Keeps the low four bits: 0xAB becomes 0x4B.
    u.bytes[6] = uint8_t((u.bytes[6] & 0x0F) | 0x40);
    u.bytes[8] = uint8_t((u.bytes[8] & 0x3F) | 0x80);
    return u;
}

std::string UUID::uuidString() const {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Two digits a byte, so a hyphen before byte 4 follows eight digits.
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

}  // namespace vevuvez
