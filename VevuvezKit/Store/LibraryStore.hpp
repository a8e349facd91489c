#pragma once

// LibraryStore: the one object through which a library is read and written. One store serves one
// open library, either local (its own SQLCipher connection to the library file) or remote (every
// operation forwarded by name to a library server through a RemoteBackend).
//
// Every public operation takes both roads, decided by one check at the top:
//
//     std::optional<Book> LibraryStore::bookByBarcode(const std::string& barcode) {
//         if (remote_) return remoteCall<std::optional<Book>>("bookByBarcode", {{"barcode", barcode}});
//         auto rows = db_.query("SELECT … FROM books WHERE barcode = ? COLLATE NOCASE", {text::trimmed(barcode)});
//         …
//     }
//
// - Remote road: the wire name and argument names of the operation's Part; values go as the caller
//   gave them (trimming and the like happen on the server's local road); an absent optional goes as
//   null. A value's JSON form is APICoding<T>'s (VevuvezKit/API/APICoding.hpp). Nothing is written
//   locally and no undo entry is recorded on this road.
// - Local road: SQL on `db_` with bound values only. A write of several rows runs inside
//   `transaction([&] { … })`: BEGIN IMMEDIATE, the body, COMMIT; ROLLBACK when anything throws, the
//   error passed on. Transactions do not nest (an inner BEGIN fails), so operations that callers wrap
//   in their own transaction (saving one book or student) open none.
// - Refusals are LibraryError, database failures SQLiteError, transport failures RemoteFailure.
//
// The store takes no lock: one thread uses one store at a time. Components working in parallel
// open stores of their own on the same file.
//
// Layout: one section per area, each starting with its own access specifier, so that areas are
// added to independently. A section that needs private members opens `private:` inside itself.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "VevuvezKit/API/APICoding.hpp"
#include "VevuvezKit/API/RemoteBackend.hpp"
#include "VevuvezKit/Core/Date.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Database/LibrarySchema.hpp"
#include "VevuvezKit/Database/SQLiteDatabase.hpp"
#include "VevuvezKit/Records/CustomField.hpp"
#include "VevuvezKit/Records/CustomValues.hpp"
#include "VevuvezKit/Records/LibraryError.hpp"
#include "VevuvezKit/Records/LibrarySettings.hpp"
#include "VevuvezKit/Security/KeyVault.hpp"
#include "VevuvezKit/Security/LibraryKey.hpp"
#include "VevuvezKit/Staff/ActivityEntry.hpp"
#include "VevuvezKit/Staff/StaffMember.hpp"

namespace vevuvez {

class LibraryStore {
    // ─── Frame ───────────────────────────────────────────────────────────────────────────────
    // Construction, the two roads, the remote cache, the data folder and the small stored values.
public:
    static constexpr int64_t schemaVersion = LibrarySchema::schemaVersion;

    // What a store on a server keeps of the server's state.
    struct RemoteCache {
        LibrarySettings settings;  // as last fetched
        std::optional<Bytes> logo;
        bool loginsEnabled = false;
        int64_t revision = 0;  // the server's, as last seen; -1 forces the next refresh to fetch
    };

    // Which copy a scanned code stands for when several match: lending asks for `available`,
    // returning for `onLoan`, plain look-ups for `any`. Texts "any", "available", "onLoan".
    enum class ScanPreference { any, available, onLoan };

    // init(path:key:): opens (creating when missing) the file with exactly this key (none: a plain
    // file) and migrates it. ":memory:" and "" give a private database that keeps nothing on disk.
    // Throws SQLiteError; no store exists after a failure. Keys are settled by open(), not here.
    LibraryStore(const std::string& path, const std::optional<Bytes>& key);
    // init(remote:): a migrated, empty in-memory copy, then the server's state fetched into the
    // cache. Throws what the backend's info() throws.
    explicit LibraryStore(std::shared_ptr<RemoteBackend> remote);
    // Removes the scratch backup folder of a local store that keeps nothing on disk.
    ~LibraryStore();
    LibraryStore(const LibraryStore&) = delete;
    LibraryStore& operator=(const LibraryStore&) = delete;

    // A new, empty, keyless ":memory:" library.
    static std::shared_ptr<LibraryStore> inMemory();

    // The data folder, worked out afresh on every call and created (missing folders with mode 0700,
    // failures ignored): the folder of the file $VEVUVEZ_DB names; under a test host
    // "Vevuvez-Tests-<pid>" in the temporary folder; otherwise "Ostrin/Vevuvez For Vavoduv" in the
    // user's data home ($XDG_DATA_HOME or ~/.local/share).
    static std::filesystem::path supportFolder();
    // $VEVUVEZ_DB as given when set and not empty, else "Library.sqlite" in the data folder.
    static std::string defaultLibraryURL();
    // Whether any of CTEST_INTERACTIVE_DEBUG_MODE (set by ctest for every test), VEVUVEZ_TEST_HOST
    // (set by our test programs) or GTEST_SHARD_INDEX (set by sharding test runners) is present.
    static bool runsUnderTestHost();

    bool isRemote() const { return remote_ != nullptr; }
    // Fetches the server's revision and sign-in rule and, when the revision moved or settings were
    // never fetched, its settings and logo. Whether the revision changed; false for a local store.
    // Throws what info() throws.
    bool refreshRemoteCache();
    const RemoteCache& remoteCache() const { return remoteCache_; }

    // PRAGMA data_version: changes when another connection commits. 0 remotely and on failure.
    int64_t dataVersion();
    // Whether staff must sign in: an enabled administrator exists (remotely: the cached flag).
    // False on failure.
    bool loginsEnabled();
    // Whether the first-run setup is still needed; an existing library marks itself set up the
    // first time it is asked. False remotely.
    bool onboardingState();
    void setOnboardingDone() noexcept;
    // The settings row "lastBackupAt"; none when absent or not a number.
    std::optional<Date> lastBackupAt();
    // Whole seconds, fraction dropped; none writes nothing. Failures ignored.
    void setLastBackupAt(std::optional<Date> at) noexcept;

    // The acting staff member's id (0 for nobody), stamped on undo entries. Set by the store's users.
    int64_t undoActor = 0;
    // The bulk process making the current changes ("by import"), shown in the change history.
    std::string historySource;

    // True for ":memory:", an empty path and every remote store.
    bool keepsNothingOnDisk() const { return keepsNothingOnDisk_; }
    // A number naming this store while it lives, unique across processes.
    uint64_t identity() const { return identity_; }

private:
    // BEGIN IMMEDIATE, the body, COMMIT; ROLLBACK when the body or the COMMIT throws, and the first
    // error passed on. Returns the body's result. Does not nest.
    template <class Body>
    auto transaction(Body&& body) {
        return db_.transaction(std::forward<Body>(body));
    }

    SQLiteDatabase db_;
    std::shared_ptr<RemoteBackend> remote_;
    RemoteCache remoteCache_;
    bool keepsNothingOnDisk_ = false;
    std::optional<Bytes> libraryKey_;
    uint64_t identity_ = 0;

    // ─── Settings ────────────────────────────────────────────────────────────────────────────
    // The settings record over the rows of table `settings`, and single rows.
public:
    // Never fails: a missing or unreadable row gives that field's default. Remotely the cached copy.
    LibrarySettings settings();
    // Writes all 87 rows in one transaction, so a failure leaves the old settings whole; throws
    // SQLiteError. Remotely the cache takes the record at once and "setSettings" is sent; a failure
    // of that call is dropped.
    void saveSettings(const LibrarySettings& settings);
    // An in-place change: reads the record, applies `change`, saves the whole record.
    template <class Change>
    void updateSettings(Change&& change) {
        LibrarySettings s = settings();
        change(s);
        saveSettings(s);
    }
    // One row of the local database, on either road; none without a row or on failure.
    std::optional<std::string> setting(const std::string& key);
    // Writes one row of the local database; failures are ignored.
    void setSetting(const std::string& key, const std::string& value) noexcept;

    // ─── Opening and keys ────────────────────────────────────────────────────────────────────
    // Finding a library's key, creating a library, encrypting a plain one in place.
public:
    // The one way a local library file is opened or created. The key comes from `key`, then
    // $VEVUVEZ_DB_KEY, then the vault, then the key file beside the library. A plain file is
    // encrypted in place first; an encryption interrupted after the plain file was moved aside is
    // put back first. Throws LibraryError libraryKeyMissing / libraryKeyWrong, SQLiteError,
    // KeyVaultError and FileError.
    static std::shared_ptr<LibraryStore> open(const std::string& path, const std::optional<LibraryKey>& key,
                                              KeyVault& vault);
    // The recovery text of the key in use; none for a keyless store.
    std::optional<std::string> recoveryKey() const;
    bool isEncrypted() const { return libraryKey_.has_value(); }
    const std::optional<Bytes>& libraryKey() const { return libraryKey_; }

    // Test seam: points of an encryption in place at which a test may stop the process.
    enum class EncryptionStep { copyExported, copyChecked, plainMovedAside, copyMovedIn, copyReopened };
    static void setEncryptionCheckpoint(std::function<void(EncryptionStep)> checkpoint);

private:
    static std::shared_ptr<LibraryStore> openExisting(const std::string& path, const LibraryKey& key,
                                                      KeyVault& vault);
    static void encryptInPlace(const std::string& path, const LibraryKey& key);
    // Replaces each plain "*.sqlite" file of the backup folder by an encrypted copy; never throws.
    void encryptPlainBackups() noexcept;

    // ─── Custom fields ───────────────────────────────────────────────────────────────────────
    // Definitions of the school's own fields and the values kept per book or student.
public:
    // Of one entity, or of both when none; by position, then id.
    std::vector<CustomField> customFields(std::optional<CustomFieldEntity> entity);
    // Adds (id 0, placed after the last of its entity) or renames and re-kinds a definition; the
    // saved definition has the trimmed name and cleaned choices. Opens no transaction.
    // Throws LibraryError missingField / duplicateFieldName.
    CustomField saveCustomField(const CustomField& field);
    // The definition and every value of it, in one transaction.
    void deleteCustomField(int64_t id);
    // Local road only, for the book and student operations: a record's values by field id.
    CustomValues customValues(CustomFieldEntity entity, int64_t recordID);
    // Each value normalised by its field; ids of no field of the entity are dropped.
    // Throws LibraryError invalidCustomValue with the field's name and the value as given.
    CustomValues checkedCustomValues(const CustomValues& values, CustomFieldEntity entity);
    // Normalised values of one record: an empty value deletes its row. Opens no transaction;
    // the first failing statement throws.
    void saveCustomValues(const CustomValues& values, int64_t recordID);

    // ─── Assets and logo ─────────────────────────────────────────────────────────────────────
    // Named blobs of table `assets`; the school logo is the asset "schoolLogo".
public:
    static constexpr size_t largestSchoolLogo = 8'000'000;

    // None when absent, not a blob, or on any failure.
    std::optional<Bytes> asset(const std::string& key) noexcept;
    // None removes the asset. Throws SQLiteError or the remote failures.
    void setAsset(const std::string& key, const std::optional<Bytes>& data);
    // Remotely the cached logo.
    std::optional<Bytes> schoolLogo() noexcept;
    // The plain assignment: no checks, failures ignored.
    void assignSchoolLogo(const std::optional<Bytes>& data) noexcept;
    // Checks the picture here, before anything is sent: PNG, JPEG or WebP, at most 8,000,000
    // bytes; none removes the logo. Throws LibraryError invalidPhoto, and setAsset's failures.
    void setSchoolLogo(const std::optional<Bytes>& data);

    // ─── Backups ─────────────────────────────────────────────────────────────────────────────
    // The backup folder; writing, checking and restoring backups.
public:
    // The `backupFolder` setting trimmed when not empty; else the scratch folder of a store that
    // keeps nothing on disk; else "Backups" in the data folder. Creates nothing.
    std::filesystem::path backupFolder();
    // "Vevuvez-Scratch-Backups-<identity>" in the temporary folder.
    std::filesystem::path scratchBackupFolder() const;

    // ─── Finding and listing ─────────────────────────────────────────────────────────────────
    // Single-record look-ups and the lists of books and students.
public:

    // ─── Loan and reservation queries ────────────────────────────────────────────────────────
    // Loans, reservations and their details.
public:

    // ─── Catalogue listings ──────────────────────────────────────────────────────────────────
    // Catalogue rows with availability.
public:

    // ─── Lending and reservations ────────────────────────────────────────────────────────────
    // Check out, check in, renew, reserve and cancel.
public:

    // ─── Undo journal ────────────────────────────────────────────────────────────────────────
    // Snapshots of what actions changed, for undoing the last actions of the same staff member.
public:

    // ─── Saving and deleting ─────────────────────────────────────────────────────────────────
    // Saving and deleting books and students.
public:

    // ─── Change history ──────────────────────────────────────────────────────────────────────
    // Field-by-field history of record edits.
public:

    // ─── Book requests ───────────────────────────────────────────────────────────────────────
    // Requests for books the library lacks.
public:

    // ─── Fines ───────────────────────────────────────────────────────────────────────────────
    // Late fines, balances, payment and waiving.
public:

    // ─── Staff and sign-in ───────────────────────────────────────────────────────────────────
    // Staff accounts, roles, sign-in and lockout.
public:
    static constexpr int64_t shortestPassword = 8;     // user-perceived characters
    static constexpr int64_t wrongPasswordsToLock = 5;
    static constexpr double signInLockSeconds = 300;

    // Enabled accounts first, each group by display name ignoring ASCII case.
    std::vector<StaffMember> staffMembers();
    // Names trimmed of spaces and tabs; the password kept only as its hash. Throws LibraryError
    // missingField ("User name", "Name") or invalidLogin (short password, a name already used,
    // ignoring ASCII case). Remotely the serving library uses its own time.
    StaffMember addStaff(const std::string& username, const std::string& displayName, const std::string& password,
                         StaffRole role, Date now = Date::now());
    // Also clears the account's failures and sign-in lock; does not enable it.
    // Throws invalidLogin (short password) or staffNotFound.
    void setStaffPassword(int64_t id, const std::string& password);
    // Demoting or disabling the last enabled administrator throws lastAdministrator; the rule and
    // the change share one transaction, so two stores on one file can't both pass it.
    void setStaffRole(int64_t id, StaffRole role);
    void setStaffDisabled(int64_t id, bool disabled);
    // The account for a right password of an enabled, unlocked account. Wrong passwords are
    // counted and the fifth in a row locks the account for 300 seconds; the count is read and
    // written in one transaction. Unknown names and disabled accounts cost the same derivation
    // and are counted and locked in memory alike, so no answer tells which names exist.
    // Throws invalidLogin. Remotely the backend signs in and the cache is refreshed.
    StaffMember signIn(const std::string& username, const std::string& password, Date at = Date::now());

private:
    // Failures of a user name that has no enabled account, kept for this store's life.
    struct NameLock {
        int64_t failures = 0;
        std::optional<Date> lockedUntil;
        Date lastAttempt;
    };
    static constexpr size_t namesRemembered = 4096;
    // Throws invalidLogin for a password that is too short.
    static void checkPassword(const std::string& password);
    // The new hash, with failures and lock cleared, in one statement. Throws staffNotFound.
    void storePassword(int64_t id, const std::string& password);
    // Throws lastAdministrator when `id` is the only enabled administrator.
    void requireAnotherAdministrator(int64_t id);
    // The refusal for a name without an enabled account, counting the attempt.
    std::string refuseUnknownName(const std::string& username, const std::string& password, Date at);
    std::unordered_map<std::string, NameLock> unknownNames_;

    // ─── Activity log ────────────────────────────────────────────────────────────────────────
    // Who did what, newest first.
public:
    static constexpr int64_t activityKept = 5000;

    // Appends an entry under the display name of `by` and keeps the latest 5000; without `by`
    // nothing is written. Never fails the action it records. Remotely only the action and detail
    // go: the server logs them for the caller, at its own time.
    void logActivity(const std::string& action, const std::string& detail, const std::optional<StaffMember>& by,
                     Date at = Date::now()) noexcept;
    // Latest first by id; a negative limit sets no bound.
    std::vector<ActivityEntry> recentActivity(int64_t limit);

    // ─── Recovery code ───────────────────────────────────────────────────────────────────────
    // The administrator recovery code.
public:
    static constexpr std::string_view recoveryAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    static constexpr int64_t wrongCodesToLock = 5;
    static constexpr double recoveryLockSeconds = 900;

    // Whether a code has been made; false remotely. Never fails.
    bool staffRecoveryHash() noexcept;
    // A new code, shown as four groups of four joined with "-"; it replaces the old one and ends
    // any recovery lock. Only its hash is kept, and the code is returned only once that is stored:
    // throws SQLiteError otherwise. Refused remotely.
    std::string makeRecoveryCode();
    // Sets an administrator's new password with the code (letter case, dashes and spaces aside),
    // enables the account and returns the next code. Wrong names and codes are counted for the
    // whole library, and the count is stored before an answer is given; the fifth locks recovery
    // for 900 seconds. Throws invalidLogin, the password rule's refusal and SQLiteError.
    std::string recover(const std::string& username, const std::string& code, const std::string& newPassword,
                        Date at = Date::now());

private:
    // Writes the hash of a new code and clears failures and lock; throws. No transaction of its own.
    std::string storeNewRecoveryCode();
    void writeRecoverySetting(const std::string& key, const std::string& value);

    // ─── Student ID numbering ────────────────────────────────────────────────────────────────
    // Admission numbers made from the prefix, digits and start of the settings.
public:
    // One above the highest number used with the prefix (ignoring letter case) among every
    // student and `avoiding`, at least the start, and never an ID in use. Gaps are not filled and
    // nothing is reserved. Throws SQLiteError and the remote failures.
    std::string nextStudentID(const std::set<std::string>& avoiding = {});

    // ─── Remote road ─────────────────────────────────────────────────────────────────────────
    // The generic call routines every remote-capable operation uses.
public:
    // Sends the call through the backend and decodes {"result": …} as T (an optional T reads null
    // as none). An error body raises its LibraryError, or RemoteFailure `server` with its message;
    // any other reply, or a result of another shape, raises RemoteFailure `incompatible`. The
    // backend's own failures pass through.
    //     remoteCall<Loan>("checkOut", {{"bookID", bookID}, {"studentID", studentID}, {"at", at}})
    template <class T>
    T remoteCall(std::string_view name, std::initializer_list<APIArg> args = {}) {
        return remoteCall<T>(name, apiArgs(args));
    }
    template <class T>
    T remoteCall(std::string_view name, const Json& args);
    // For calls without a result: the reply's "result" must be there; its value is not examined.
    void remoteCallVoid(std::string_view name, std::initializer_list<APIArg> args = {}) {
        remoteCallVoid(name, apiArgs(args));
    }
    void remoteCallVoid(std::string_view name, const Json& args);
    // As remoteCall with an optional result, but every failure gives none.
    template <class T>
    std::optional<T> remoteCallOptional(std::string_view name, std::initializer_list<APIArg> args = {}) noexcept {
        try {
            return remoteCallOptional<T>(name, apiArgs(args));
        } catch (...) {
            return std::nullopt;
        }
    }
    template <class T>
    std::optional<T> remoteCallOptional(std::string_view name, const Json& args) noexcept;
    // The server's revision (info() failures pass on); 0 for a local store.
    int64_t remoteRevision();

private:
    // Sends the call and returns the reply's "result", raising what an error body carries.
    Json remoteResult(std::string_view name, const Json& args);
};

template <>
struct RawValues<LibraryStore::ScanPreference> {
    static constexpr std::array<std::string_view, 3> texts{"any", "available", "onLoan"};
};

template <class T>
T LibraryStore::remoteCall(std::string_view name, const Json& args) {
    Json result = remoteResult(name, args);
    try {
        return apiDecode<T>(result);
    } catch (const DecodingError&) {
        throw RemoteFailure::unexpectedReply();
    } catch (const Json::exception&) {
        throw RemoteFailure::unexpectedReply();
    }
}

template <class T>
std::optional<T> LibraryStore::remoteCallOptional(std::string_view name, const Json& args) noexcept {
    try {
        return remoteCall<std::optional<T>>(name, args);
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace vevuvez
