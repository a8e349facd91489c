/*
 * Keeps the staff accounts of a library and signs staff in. The account methods pass the call to
 * the server when remote_ is set, and otherwise work on the staff table. A local signIn runs
 * beginSignIn, matches the password against the hash that returns, then calls finishSignIn; the
 * matching happens outside any transaction, so finishSignIn reads the row again before it decides.
 * Wrong passwords are counted in the row for an enabled account and in working_->unknownNames for
 * other names, with the same limit and lock length, so both kinds of name get the same answers.
 */
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Core/TextBounds.hpp"
#include "VevuvezKit/Security/Hashes.hpp"
#include "VevuvezKit/Staff/PasswordHash.hpp"
#include "VevuvezKit/Store/Calls/People.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez {

namespace {

// A new password also clears the failure count and the lock, so someone locked out can sign in
// with it at once.
constexpr const char* updatePassword =
    "UPDATE staff SET password_salt = ?, password_hash = ?, iterations = ?, failed_attempts = 0, "
    "locked_until = NULL WHERE id = ?";

// A role text other than "admin" is read as librarian, so an unexpected value gives the lesser
// role.
StaffMember staffMember(const SQLiteRow& row) {
    return StaffMember{
        .id = row.int_("id"),
        .username = row.string("username"),
        .displayName = row.string("display_name"),
        .role = row.string("role") == "admin" ? StaffRole::admin : StaffRole::librarian,
        .disabled = row.int_("disabled") != 0,
    };
}

// One wording for an unknown name, a disabled account and a wrong password, so the answer doesn't
// tell which it was.
std::string wrongPassword() { return tr("That user name or password isn't right."); }

// Minutes are rounded up: 61 seconds left reads as 2 minutes, 1 second as 1. Callers ask only
// while the lock still runs, so the text never says 0.
std::string lockedFor(Date until, Date at) {
    auto minutes = int64_t(std::ceil(until.secondsSince(at) / 60));
    return VevuvezLocalisation::plural(minutes, "Too many wrong passwords. Try again in %@ minute.",
                                       "Too many wrong passwords. Try again in %@ minutes.");
}

// The whole second a lock that starts at `at` ends, as the table keeps it.
Date lockEnd(Date at) { return Date::fromDatabase(at.adding(LibraryStore::signInLockSeconds).databaseValue()); }

// The user name column compares by SQLite's NOCASE, which folds ASCII letters only.
std::string nocaseKey(std::string_view name) {
    std::string key(name);
    // The bytes of a letter outside ASCII are left alone, so "ANNA" and "anna" share a key while
    // "Ä" and "ä" don't, just as in the table.
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return key;
}

}  // namespace

// Length is counted in graphemes, so a letter built from a base and an accent counts once. The
// password isn't trimmed: spaces at its ends count and are part of it.
void LibraryStore::Internals::checkPassword(const std::string& password) {
    textBounds::check(password, textBounds::line, "Password", "password");
    if (int64_t(text::graphemeCount(password)) < shortestPassword)
        throw LibraryError::invalidLogin(VevuvezLocalisation::plural(shortestPassword,
                                                                     "The password must be at least %@ character.",
                                                                     "The password must be at least %@ characters."));
}

std::vector<StaffMember> LibraryStore::staffMembers() {
    if (remote_) return remoteCall(calls::staffMembers);
    std::vector<StaffMember> members;
    // Enabled accounts come first, as disabled sorts 0 before 1, and each group is in order of
    // name.
    for (const auto& row : db_.query("SELECT * FROM staff ORDER BY disabled, display_name COLLATE NOCASE"))
        members.push_back(staffMember(row));
    return members;
}

StaffMember LibraryStore::addStaff(const std::string& username, const std::string& displayName,
                                   const std::string& password, StaffRole role, Date now) {
    if (remote_) return remoteCall(calls::addStaff, username, displayName, password, role);
    std::string name = text::trimmedSpacesAndTabs(username);
    std::string shown = text::trimmedSpacesAndTabs(displayName);
    if (name.empty()) throw LibraryError::missingField(tr("User name"));
    if (shown.empty()) throw LibraryError::missingField(tr("Name"));
    textBounds::check(name, textBounds::code, "User name", "username");
    // A user name goes into sign-in forms, logs and mail: one line only.
    textBounds::checkOneLine(name, "User name", "username");
    textBounds::check(shown, textBounds::name, "Name", "displayName");
    Internals::checkPassword(password);
    // Derived before the transaction starts, so the write lock isn't held during the key
    // derivation.
    PasswordHash hash = PasswordHash::make(password);
    return transaction([&] {
        // Looked up inside the transaction that inserts, so no other connection can add the name
        // in between. With NOCASE, "Anna" is refused when "anna" exists, and a disabled account
        // still holds its name.
        if (!db_.query("SELECT 1 FROM staff WHERE username = ?", {name}).empty())
            throw LibraryError::invalidLogin(tr("There is already someone with the user name “%@”.", {name}));
        db_.query(
            "INSERT INTO staff(username, display_name, role, password_salt, password_hash, iterations, "
            "created_at) VALUES(?,?,?,?,?,?,?)",
            {name, shown, std::string(rawValue(role)), hexString(hash.salt), hexString(hash.key), hash.iterations,
             now.databaseValue()});
        return StaffMember{.id = db_.lastInsertRowID(), .username = name, .displayName = shown, .role = role};
    });
}

void LibraryStore::Internals::storePassword(int64_t id, const std::string& password) {
    checkPassword(password);
    PasswordHash hash = PasswordHash::make(password);
    db_.query(updatePassword, {hexString(hash.salt), hexString(hash.key), hash.iterations, id});
    // No row changed means no account has this id. SQLite counts a matched row even if its values
    // stay the same, so storing equal values isn't mistaken for a missing account.
    if (db_.changes() == 0) throw LibraryError::staffNotFound();
}

void LibraryStore::setStaffPassword(int64_t id, const std::string& password) {
    if (remote_) return remoteCall(calls::setStaffPassword, id, password);
    internals().storePassword(id, password);
}

// Throws only if the change would leave no enabled administrator. With administrator 1 and
// librarian 2, id 2 passes, since changing it takes no administrator away, and id 1 throws. An
// unknown id passes too and is left to the caller's check of changes(). Call it inside the
// transaction that makes the change, or two administrators could be removed at once, each counted
// as the other's replacement.
void LibraryStore::Internals::requireAnotherAdministrator(int64_t id) {
    auto others = db_.query("SELECT COUNT(*) AS n FROM staff WHERE role = 'admin' AND disabled = 0 AND id != ?", {id});
    if (!others.empty() && others.front().int_("n") > 0) return;
    if (!db_.query("SELECT 1 FROM staff WHERE id = ? AND role = 'admin' AND disabled = 0", {id}).empty())
        throw LibraryError::lastAdministrator();
}

void LibraryStore::setStaffRole(int64_t id, StaffRole role) {
    if (remote_) return remoteCall(calls::setStaffRole, id, role);
    transaction([&] {
        // Only a step down to librarian can cost the library an administrator, so a promotion
        // needs no check.
        if (role == StaffRole::librarian) internals().requireAnotherAdministrator(id);
        db_.query("UPDATE staff SET role = ? WHERE id = ?", {std::string(rawValue(role)), id});
        if (db_.changes() == 0) throw LibraryError::staffNotFound();
    });
}

void LibraryStore::setStaffDisabled(int64_t id, bool disabled) {
    if (remote_) return remoteCall(calls::setStaffDisabled, id, disabled);
    // Whoever disables themselves is signed out with nobody left to undo it.
    if (disabled && id != 0 && id == undoActor_)
        throw LibraryError::invalidLogin(tr("You can't disable your own account."));
    transaction([&] {
        if (disabled) internals().requireAnotherAdministrator(id);
        db_.query("UPDATE staff SET disabled = ? WHERE id = ?", {int64_t(disabled ? 1 : 0), id});
        if (db_.changes() == 0) throw LibraryError::staffNotFound();
    });
}

// The stamp follows the password, not the rest of the account: a new salt, key or iteration count
// changes it, while a new role or disabling leaves it as it was. The colons keep the parts apart,
// as neither hex nor a number contains one.
std::string LibraryStore::staffStamp(int64_t id, const PasswordHash& password) {
    std::string text = std::to_string(id) + ":" + hexString(password.salt) + ":" + hexString(password.key) + ":" +
                       std::to_string(password.iterations);
    return hexString(sha256(ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size())));
}

// A disabled account is still returned, with its flag set, so the caller has to look at
// member.disabled; only an unknown id gives nullopt. A remote library gives an empty stamp,
// because the staff list carries no password data.
std::optional<StaffStanding> LibraryStore::staffStanding(int64_t id) {
    if (remote_) {
        for (StaffMember& member : staffMembers())
            if (member.id == id) return StaffStanding{.member = std::move(member), .stamp = {}};
        return std::nullopt;
    }
    auto rows = db_.query("SELECT * FROM staff WHERE id = ?", {id});
    if (rows.empty()) return std::nullopt;
    const SQLiteRow& row = rows.front();
    // Text that can't be decoded becomes empty bytes rather than an error. beginSignIn and
    // finishSignIn decode the same way, so their comparison holds for such a row too.
    PasswordHash stored{.salt = bytes(row.string("password_salt")).value_or(Bytes{}),
                        .key = bytes(row.string("password_hash")).value_or(Bytes{}),
                        .iterations = row.int_("iterations")};
    return StaffStanding{.member = staffMember(row), .stamp = staffStamp(id, stored)};
}

// Finds or creates the entry for a name. The reference lasts only until a later call drops that
// entry, so don't keep it across calls. Callers set lastAttempt straight away, as the choice of
// what to drop depends on it.
LibraryStore::Working::NameLock& LibraryStore::Internals::nameLock(const std::string& username) {
    std::string key = nocaseKey(username);
    auto found = store.working_->unknownNames.find(key);
    if (found == store.working_->unknownNames.end()) {
        // Names are whatever people type, so the map is bounded: when full, the name tried longest
        // ago makes room, even if it is locked, and starts from zero if it returns.
        if (store.working_->unknownNames.size() >= namesRemembered) {
            auto oldest = std::min_element(
                store.working_->unknownNames.begin(), store.working_->unknownNames.end(),
                [](const auto& a, const auto& b) { return a.second.lastAttempt < b.second.lastAttempt; });
            store.working_->unknownNames.erase(oldest);
        }
        found = store.working_->unknownNames.emplace(key, Working::NameLock{}).first;
    }
    return found->second;
}

std::optional<std::string> LibraryStore::Internals::unknownNameLocked(const std::string& username, Date at) {
    Working::NameLock& lock = nameLock(username);
    lock.lastAttempt = at;
    if (lock.lockedUntil && *lock.lockedUntil > at) return lockedFor(*lock.lockedUntil, at);
    // A lock that has run out is cleared together with its count, so the name has its full number
    // of tries again.
    if (lock.lockedUntil) lock = Working::NameLock{.lastAttempt = at};
    return std::nullopt;
}

std::string LibraryStore::Internals::refuseUnknownName(const std::string& username, Date at) {
    Working::NameLock& lock = nameLock(username);
    lock.lastAttempt = at;
    // The try that reaches the limit sets the lock but is still answered as a wrong password; the
    // next one hears of the lock. finishSignIn does the same for accounts.
    if (++lock.failures >= wrongPasswordsToLock)
        lock = Working::NameLock{.lockedUntil = lockEnd(at), .lastAttempt = at};
    return wrongPassword();
}

// Writes nothing to the database. In the result, refusal means a lock is running, and an empty
// staffID means no enabled account has the name.
LibraryStore::SignInAttempt LibraryStore::beginSignIn(const std::string& username, Date at) {
    if (remote_) throw std::logic_error("A sign-in in two steps needs a library on this computer.");
    // The same work as checking a real password, whose result can't matter.
    static const PasswordHash nobody{.salt = Bytes{0x5a}, .key = Bytes(PasswordHash::keyLength, 0)};
    SignInAttempt attempt{.name = text::trimmedSpacesAndTabs(username), .stored = nobody};
    auto rows = db_.query("SELECT * FROM staff WHERE username = ?", {attempt.name});
    // A disabled account takes the path of an unknown name, so its failures are counted in memory
    // and its row stays untouched.
    if (rows.empty() || rows.front().int_("disabled") != 0) {
        attempt.refusal = internals().unknownNameLocked(attempt.name, at);
        return attempt;
    }
    const SQLiteRow& row = rows.front();
    attempt.staffID = row.int_("id");
    if (auto locked = row.optionalInt("locked_until"); locked && Date::fromDatabase(*locked) > at) {
        attempt.refusal = lockedFor(Date::fromDatabase(*locked), at);
    }
    attempt.stored = PasswordHash{.salt = bytes(row.string("password_salt")).value_or(Bytes{}),
                                  .key = bytes(row.string("password_hash")).value_or(Bytes{}),
                                  .iterations = row.int_("iterations")};
    return attempt;
}

// Expects the attempt from beginSignIn and the result of matching its stored hash. Without a
// staffID the sign-in is refused whatever matched says.
StaffMember LibraryStore::finishSignIn(const SignInAttempt& attempt, bool matched, Date at) {
    if (remote_) throw std::logic_error("A sign-in in two steps needs a library on this computer.");
    if (attempt.refusal) throw LibraryError::invalidLogin(*attempt.refusal);
    if (!attempt.staffID) throw LibraryError::invalidLogin(internals().refuseUnknownName(attempt.name, at));
    struct Outcome {
        std::optional<StaffMember> member;
        std::string refusal;
    };
    // The count is read and written under one write lock, so that the desktop and its own server
    // on the same file can't both count from the same reading. Staff sign in to a damaged library
    // too, to restore it.
    SQLiteDatabase::LettingWritesThrough signingIn(db_);
    // An account's count of failures is nothing the reading programme keeps: the readers fold a
    // sign-in in, rather than building their suggestion engine again after every desk's (or every
    // wrong password's) commit.
    auto before = internals().readingStamp();
    // A refusal is returned rather than thrown, because an exception would roll back the failure
    // count just written.
    Outcome outcome = transaction([&]() -> Outcome {
        auto rows = db_.query("SELECT * FROM staff WHERE id = ?", {*attempt.staffID});
        if (rows.empty() || rows.front().int_("disabled") != 0) return {.refusal = wrongPassword()};
        const SQLiteRow& row = rows.front();
        int64_t id = row.int_("id");
        // Checked again because other attempts may have set a lock since beginSignIn; even the
        // right password is refused while it runs.
        if (auto locked = row.optionalInt("locked_until"); locked && Date::fromDatabase(*locked) > at)
            return {.refusal = lockedFor(Date::fromDatabase(*locked), at)};
        // Derived from a password replaced since: no verdict on the new one, so nothing counted.
        if (bytes(row.string("password_salt")).value_or(Bytes{}) != attempt.stored.salt ||
            bytes(row.string("password_hash")).value_or(Bytes{}) != attempt.stored.key ||
            row.int_("iterations") != attempt.stored.iterations) {
            return {.refusal = wrongPassword()};
        }
        if (matched) {
            db_.query("UPDATE staff SET failed_attempts = 0, locked_until = NULL WHERE id = ?", {id});
            return {.member = staffMember(row)};
        }
        int64_t failures = row.int_("failed_attempts") + 1;
        SQLiteValue lockedUntil;
        // The count goes back to 0 as the lock is set, so the full number of tries is there when
        // it ends. Below the limit the empty lockedUntil clears a lock that has run out.
        if (failures >= wrongPasswordsToLock) {
            failures = 0;
            lockedUntil = SQLiteValue(lockEnd(at).databaseValue());
        }
        db_.query("UPDATE staff SET failed_attempts = ?, locked_until = ? WHERE id = ?", {failures, lockedUntil, id});
        return {.refusal = wrongPassword()};
    });
    // Has to come before the throw below, so that a failed sign-in is reported as well.
    internals().readingUntouched(before);
    if (!outcome.member) throw LibraryError::invalidLogin(outcome.refusal);
    return *outcome.member;
}

StaffMember LibraryStore::signIn(const std::string& username, const std::string& password, Date at) {
    if (remote_) {
        StaffMember member = remote_->login(username, password);
        remoteCache_.loginsEnabled = true;
        remoteCache_.revision = -1;
        try {
            refreshRemoteCache();
        } catch (...) {
            // The sign-in stands; the cache catches up on the next refresh.
        }
        return member;
    }
    SignInAttempt attempt = beginSignIn(username, at);
    // With a refusal the password isn't matched at all; finishSignIn throws the refusal before it
    // looks at matched.
    bool matched = !attempt.refusal && attempt.stored.matches(password);
    return finishSignIn(attempt, matched, at);
}

}  // namespace vevuvez
