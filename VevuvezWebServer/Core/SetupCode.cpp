/*
 * Draws sixteen secure random bytes, turns each into one character and writes the dashed text to a
 * file before returning, so a code the caller holds is also on disk. A typed code is compared only
 * after both sides are reduced to bare capitals.
 */
#include "VevuvezWebServer/Core/SetupCode.hpp"

#include <array>
#include <system_error>

#include "VevuvezWebServer/Core/Tokens.hpp"
#include "platform/Files/AtomicFile.hpp"
#include "platform/Random/SecureRandom.hpp"

namespace vevuvez::web {

namespace {

// No 0, O, 1 or I, which are read for each other: 32 characters, so a random byte picks one of
// them evenly, five bits each.
constexpr std::string_view alphabet = "23456789ABCDEFGHJKLMNPQRSTUVWXYZ";
static_assert(alphabet.size() == 32);

std::string normalised(std::string_view typed) {
    std::string out;
    for (char c : typed) {
        if (c == ' ' || c == '-' || c == '\t') continue;
        out += (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
    }
    return out;
}

}  // namespace

SetupCode SetupCode::make(const std::filesystem::path& folder) {
    std::array<uint8_t, 16> random{};
    platform::fillSecureRandom(random);
    SetupCode code;
    for (size_t i = 0; i < random.size(); ++i) {
        // Dashes come before characters 4, 8 and 12, so the text is 19 long, as in
        // ABCD-EFGH-JKLM-NPQR.
        if (i && i % 4 == 0) code.text_ += '-';
        code.text_ += alphabet[random[i] % alphabet.size()];
    }
    code.file_ = folder / fileName;
    std::string content = code.text_ + "\n";
    if (auto failed = platform::writeFileAtomically(
            code.file_, {reinterpret_cast<const uint8_t*>(content.data()), content.size()})) {
        throw std::system_error(failed, code.file_.string());
    }
    return code;
}

void SetupCode::forget(const std::filesystem::path& folder) {
    std::error_code ignored;
    std::filesystem::remove(folder / fileName, ignored);
}

bool SetupCode::matches(std::string_view typed) const {
    // text_ is normalised as well, since its own dashes would otherwise make the lengths differ.
    return constantTimeEquals(normalised(typed), normalised(text_));
}

}  // namespace vevuvez::web
