/*
 * Lets an administrator set a new password with a recovery code, on the computer that keeps the
 * library. Making a code stores only its hash, next to a count of tries and the time until which
 * tries are refused. Using one counts the try, checks code and user name, stores the password and
 * puts a new code in place of the old, all in one transaction. A refusal returns from that
 * transaction and so keeps the count; an exception undoes everything.
 */
#include <charconv>
#include <cmath>

#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Security/Hashes.hpp"
#include "VevuvezKit/Staff/PasswordHash.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"

namespace vevuvez {

namespace {

constexpr size_t codeLength = 16;
constexpr const char* hashKey = "staffRecoveryHash";
constexpr const char* failuresKey = "staffRecoveryFailures";
constexpr const char* lockedUntilKey = "staffRecoveryLockedUntil";

// Gives the shortest text that reads back as exactly the same number, so the stored lock time
// loses nothing.
std::string shortestText(double value) {
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return error == std::errc() ? std::string(buffer, end) : std::to_string(value);
}

// "iterations:salt:key" as kept in the settings; anything malformed matches no code.
bool codeMatches(const std::string& stored, const std::string& typed) {
    std::vector<std::string_view> pieces;
    std::string_view rest = stored;
    while (!rest.empty()) {
        size_t colon = rest.find(':');
        std::string_view piece = rest.substr(0, colon);
        // Empty pieces are dropped, so a text that lacks its salt or key ends up with fewer than
        // three and is refused below.
        if (!piece.empty()) pieces.push_back(piece);
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    if (pieces.size() != 3) return false;
    auto iterations = text::wholeNumber(pieces[0]);
    auto salt = bytes(pieces[1]);
    auto key = bytes(pieces[2]);
    if (!iterations || !salt || !key) return false;
    PasswordHash hash{.salt = *salt, .key = *key, .iterations = *iterations};
    // The typed code is brought to the form that was hashed: abcd-efgh becomes ABCDEFGH, so
    // neither dashes nor case matter.
    return hash.matches(text::lettersAndNumbers(text::uppercased(typed)));
}

}  // namespace

// Tells whether a recovery code is set; an empty value counts as none, and a remote store answers
// no.
bool LibraryStore::staffRecoveryHash() noexcept {
    if (remote_) return false;
    auto stored = setting(hashKey);
    return stored && !stored->empty();
}

void LibraryStore::Internals::writeRecoverySetting(const std::string& key, const std::string& value) {
    // A key keeps one row: the first write adds it, later ones replace its value.
    db_.query("INSERT INTO settings(key, value) VALUES(?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
              {key, value});
}

// The old code stops matching once the new hash is stored. This needs a transaction around it,
// which both callers here open; otherwise a failure halfway could leave the new hash beside the
// old count and lock.
std::string LibraryStore::Internals::storeNewRecoveryCode() {
    std::string code;
    for (uint8_t byte : randomBytes(codeLength)) code += recoveryAlphabet[byte % recoveryAlphabet.size()];
    PasswordHash hash = PasswordHash::make(code);
    writeRecoverySetting(hashKey,
                         std::to_string(hash.iterations) + ":" + hexString(hash.salt) + ":" + hexString(hash.key));
    writeRecoverySetting(failuresKey, "0");
    writeRecoverySetting(lockedUntilKey, "0");
    std::string shown;
    // The 16 characters are shown as four groups of four with dashes between; the hash was made
    // without the dashes.
    for (size_t i = 0; i < code.size(); i += 4) shown += (i ? "-" : "") + code.substr(i, 4);
    return shown;
}

std::string LibraryStore::makeRecoveryCode() {
    if (remote_)
        throw LibraryError::invalidLogin(tr("A recovery code is made on the computer that keeps the library."));
    // All three rows or none: a code is only shown once it can be used.
    return transaction([&] { return internals().storeNewRecoveryCode(); });
}

std::string LibraryStore::recover(const std::string& username, const std::string& code, const std::string& newPassword,
                                  Date at) {
    if (remote_)
        throw LibraryError::invalidLogin(tr("The recovery code works on the computer that keeps the library."));
    std::string name = text::trimmedSpacesAndTabs(username);
    struct Outcome {
        std::optional<std::string> nextCode;
        std::optional<StaffMember> administrator;
        std::string refusal;
    };
    Outcome outcome = transaction([&]() -> Outcome {
        auto lockText = setting(lockedUntilKey);
        auto lockedUntil = lockText ? text::realNumber(*lockText) : std::nullopt;
        if (lockedUntil && at.secondsSince1970 < *lockedUntil) {
            // Rounded up, so 61 seconds left are told as 2 minutes and the last second as 1, never
            // 0.
            auto minutes = int64_t(std::ceil((*lockedUntil - at.secondsSince1970) / 60));
            return {.refusal = VevuvezLocalisation::plural(minutes, "Too many wrong codes. Try again in %@ minute.",
                                                           "Too many wrong codes. Try again in %@ minutes.")};
        }
        // The attempt is counted before it is judged, so no code is tried whose failure could
        // not be stored; a right one undoes the count below, a refused new password by rollback.
        auto failuresText = setting(failuresKey);
        int64_t failures = (failuresText ? text::wholeNumber(*failuresText) : std::nullopt).value_or(0) + 1;
        // The try that reaches the limit sets the lock and puts the count back to 0 for when the
        // lock ends. It is still judged below, and success clears the lock again.
        if (failures >= wrongCodesToLock) {
            internals().writeRecoverySetting(failuresKey, "0");
            internals().writeRecoverySetting(lockedUntilKey, shortestText(at.secondsSince1970 + recoveryLockSeconds));
        } else {
            internals().writeRecoverySetting(failuresKey, std::to_string(failures));
        }
        bool matched = codeMatches(setting(hashKey).value_or(""), code);
        auto rows = db_.query("SELECT id, display_name FROM staff WHERE username = ? AND role = 'admin'", {name});
        // One message for both cases, which doesn't say whether the name or the code was wrong. It
        // is returned, not thrown, so that the count above is kept.
        if (rows.empty() || !matched) return {.refusal = tr("That user name or recovery code isn't right.")};
        int64_t id = rows.front().int_("id");
        internals().storePassword(id, newPassword);
        // An administrator who had been disabled can use the account again.
        db_.query("UPDATE staff SET disabled = 0 WHERE id = ?", {id});
        // The used code is spent: a new one takes its place, and count and lock go back to 0.
        return {.nextCode = internals().storeNewRecoveryCode(),
                .administrator = StaffMember{.id = id,
                                             .username = name,
                                             .displayName = rows.front().string("display_name"),
                                             .role = StaffRole::admin}};
    });
    if (!outcome.nextCode) throw LibraryError::invalidLogin(outcome.refusal);
    // Comes after the transaction, so only a reset that took effect is logged.
    logActivity("Reset the password with the recovery code", "", outcome.administrator, at);
    return *outcome.nextCode;
}

}  // namespace vevuvez
