#pragma once

// LibraryStore: the one object through which a library is read and written. One store serves one
// open library, either local (its own SQLCipher connection to the library file) or remote (every
// operation forwarded by name to a library server through a RemoteBackend).
//
// Every public operation takes both roads, decided by one check at the top:
//
//     std::optional<Book> LibraryStore::bookByBarcode(const std::string& barcode) {
//         if (remote_) return remoteCall(calls::bookByBarcode, barcode);
//         auto rows = db_.query("SELECT … FROM books WHERE barcode = ? COLLATE NOCASE", {text::trimmed(barcode)});
//         …
//     }
//
// - Remote road: the call's descriptor (VevuvezKit/Store/Calls/) gives its wire name, argument names
//   and result; values go as the caller gave them (trimming and the like happen on the server's
//   local road); an absent optional goes as null. A value's JSON form is APICoding<T>'s
//   (VevuvezKit/Remote/APICoding.hpp). Nothing is written locally and no undo entry is recorded on
//   this road.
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
// added to independently. What only the store's own area files use (the steps that run inside a
// caller's transaction, the row readers and column lists, the undo journal's workings) lives in
// LibraryStore::Internals, VevuvezKit/Store/Internal/StoreInternals.hpp, so that changing it
// rebuilds the store alone.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "VevuvezKit/Backups/Backup.hpp"
#include "VevuvezKit/Catalogue/BulkEdit.hpp"
#include "VevuvezKit/Catalogue/Duplicates.hpp"
#include "VevuvezKit/Catalogue/History.hpp"
#include "VevuvezKit/Catalogue/Stocktake.hpp"
#include "VevuvezKit/Circulation/BookRequest.hpp"
#include "VevuvezKit/Circulation/BulkResult.hpp"
#include "VevuvezKit/Circulation/FastScanAction.hpp"
#include "VevuvezKit/Circulation/Fine.hpp"
#include "VevuvezKit/Circulation/OfflineAction.hpp"
#include "VevuvezKit/Circulation/OfflineDesk.hpp"
#include "VevuvezKit/Core/Date.hpp"
#include "VevuvezKit/Core/JsonFwd.hpp"
#include "VevuvezKit/Core/RawValue.hpp"
#include "VevuvezKit/Database/LibrarySchema.hpp"
#include "VevuvezKit/Database/SQLiteDatabase.hpp"
#include "VevuvezKit/Mail/FamilySummary.hpp"
#include "VevuvezKit/Mail/MailRuns.hpp"
#include "VevuvezKit/Mail/ReadingSummary.hpp"
#include "VevuvezKit/Mail/ReminderRecords.hpp"
#include "VevuvezKit/Printing/LabelData.hpp"
#include "VevuvezKit/Printing/Receipt.hpp"
#include "VevuvezKit/Printing/Report.hpp"
#include "VevuvezKit/Reading/BookRating.hpp"
#include "VevuvezKit/Reading/BookSuggestion.hpp"
#include "VevuvezKit/Reading/Challenge.hpp"
#include "VevuvezKit/Reading/HomeFeed.hpp"
#include "VevuvezKit/Reading/Leaderboard.hpp"
#include "VevuvezKit/Reading/ReadingGoal.hpp"
#include "VevuvezKit/Reading/ReadingJourney.hpp"
#include "VevuvezKit/Records/Availability.hpp"
#include "VevuvezKit/Records/Book.hpp"
#include "VevuvezKit/Records/BookListing.hpp"
#include "VevuvezKit/Records/CustomField.hpp"
#include "VevuvezKit/Records/CustomValues.hpp"
#include "VevuvezKit/Records/LibraryError.hpp"
#include "VevuvezKit/Records/LibrarySettings.hpp"
#include "VevuvezKit/Records/Loan.hpp"
#include "VevuvezKit/Records/Reservation.hpp"
#include "VevuvezKit/Records/Student.hpp"
#include "VevuvezKit/Reports/CustomReports.hpp"
#include "VevuvezKit/Reports/ReportKind.hpp"
#include "VevuvezKit/Reports/ReportOptions.hpp"
#include "VevuvezKit/Roster/StudentSync.hpp"
#include "VevuvezKit/Roster/YearEnd.hpp"
#include "VevuvezKit/Security/KeyVault.hpp"
#include "VevuvezKit/Security/LibraryKey.hpp"
#include "VevuvezKit/Staff/ActivityEntry.hpp"
#include "VevuvezKit/Staff/PasswordHash.hpp"
#include "VevuvezKit/Staff/StaffMember.hpp"
#include "VevuvezKit/Store/UndoItem.hpp"

namespace vevuvez {

struct APIArg;
struct EmptyResult;
struct LegacyData;
struct LegacyImportResult;
class RemoteBackend;
template <class R, class... A>
struct CallDescriptor;
struct ReadingLedger;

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
    // The same with the server's state already known (another store's cache): nothing is asked
    // of the server, so it never throws what info() throws.
    LibraryStore(std::shared_ptr<RemoteBackend> remote, RemoteCache known);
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
    // The backend a library on a server is reached through; none for a library file here.
    const std::shared_ptr<RemoteBackend>& remote() const { return remote_; }
    // Fetches the server's revision and sign-in rule and, when the revision moved or settings were
    // never fetched, its settings and logo. Whether the revision changed; false for a local store.
    // Throws what info() throws.
    bool refreshRemoteCache();
    const RemoteCache& remoteCache() const { return remoteCache_; }
    // What another store on the same server fetched (on a worker), taken as this one's.
    void useRemoteCache(RemoteCache known) {
        if (remote_) remoteCache_ = std::move(known);
    }

    // PRAGMA data_version: changes when another connection commits. 0 remotely and on failure.
    int64_t dataVersion();
    // Moves whenever the library may have changed: here the data version with this connection's
    // own changes; on a server the revision last seen (refreshRemoteCache() takes it afresh).
    std::pair<int64_t, int64_t> changeStamp();
    // Whether staff must sign in: an enabled administrator exists (remotely: the cached flag).
    // True when the staff table can't be read, so a damaged library never opens without sign-in.
    bool loginsEnabled();
    // Whether the first-run setup is still needed; an existing library marks itself set up the
    // first time it is asked. False remotely.
    bool onboardingState();
    void setOnboardingDone() noexcept;
    // Who the store's changes are made for while it lives: the staff member's id (0 for nobody),
    // stamped on undo entries and named in the change history, and the bulk process making them
    // ("by import"; empty for none), shown beside that name. Both come back to what they were when
    // it ends, however its scope is left.
    class ActingAs {
    public:
        ActingAs(LibraryStore& store, int64_t staffID, std::string source = {})
            : store_(store), staffID_(store.undoActor_), source_(std::move(store.historySource_)) {
            store_.undoActor_ = staffID;
            store_.historySource_ = std::move(source);
        }
        ~ActingAs() {
            store_.undoActor_ = staffID_;
            store_.historySource_ = std::move(source_);
        }
        ActingAs(const ActingAs&) = delete;
        ActingAs& operator=(const ActingAs&) = delete;

    private:
        LibraryStore& store_;
        int64_t staffID_;
        std::string source_;
    };
    // The acting staff member's id; 0 for nobody.
    int64_t undoActor() const { return undoActor_; }
    // Makes `staffID` the acting member until the next change of it (a desktop signing in or out).
    void setUndoActor(int64_t staffID) { undoActor_ = staffID; }

    // True for ":memory:", an empty path and every remote store.
    bool keepsNothingOnDisk() const { return keepsNothingOnDisk_; }
    // A number naming this store while it lives, unique across processes.
    uint64_t identity() const { return identity_; }

    // Readers: stores of their own on a local library's file for calls that only read, so that
    // they run beside this store's writes (write-ahead log) rather than after them. A reader's
    // connection refuses every write (SQLiteError code 8), is never migrated and keeps its own
    // (empty) undo journal. Throws SQLiteError; none for a library that keeps nothing on disk.
    std::shared_ptr<LibraryStore> openReader() const;
    // On a reader: whether the writers of this process have committed since what it keeps of the
    // reading programme was read or brought up to date, or it doesn't know: its next page would
    // take their commits in, or read again whole. False on a writer.
    bool behindTheWriters() const;
    // Whether a suggestion engine is kept that answers for the library as it stands: on a reader,
    // the one the readers of the file share, when it can take in every commit since it was made.
    bool suggestionsReady();
    // Builds the suggestion engine over the library as it stands unless one is kept, so that a
    // reader made ready off any request answers a pupil's picks at once; on a reader, the one the
    // readers share, copied here to take in commits while pages hold it (a page uses it as it
    // stands then). Throws what reads throw.
    void prepareSuggestions();
    // While set on a reader, a pupil's picks come only from the engine the readers share as it can
    // be had at once: where it would have to be built again, suggestions throw instead, so that a
    // page the keeper could not make ready in time shows without them rather than building one.
    void leavePicksUnbuilt(bool leave);
    // A writing store of its own on a local library's file, with the same key, for work done on
    // another thread (the desktop's mail runs). Throws SQLiteError; none for a library that keeps
    // nothing on disk or is on a server.
    std::shared_ptr<LibraryStore> openWriter() const;
    LibraryStore(const std::string& path, const std::optional<Bytes>& key, SQLiteDatabase::Access access);
    // Runs `body` in one read transaction, so every statement it makes sees the same committed
    // state; just runs it when a transaction is already open or the store is remote.
    void readConsistently(const std::function<void()>& body);

    // The store's own working parts; complete only in VevuvezKit/Store/Internal/StoreInternals.hpp.
    class Internals;

private:
    friend class Internals;
    // What the working parts keep between calls (the undo journal, sign-in failures of unknown names).
    struct Working;
    // A writing connection's commits counted in `ledger` from here on.
    void joinLedger(std::shared_ptr<ReadingLedger> ledger);
    // The data version with this connection's own row changes of the settings table.
    std::pair<int64_t, int64_t> settingsStamp();

    // BEGIN IMMEDIATE, the body, COMMIT; ROLLBACK when the body or the COMMIT throws, and the first
    // error passed on. Returns the body's result. Does not nest.
    template <class Body>
    auto transaction(Body&& body) {
        return db_.transaction(std::forward<Body>(body));
    }
    Internals internals();

    SQLiteDatabase db_;
    std::shared_ptr<RemoteBackend> remote_;
    RemoteCache remoteCache_;
    bool keepsNothingOnDisk_ = false;
    std::optional<Bytes> libraryKey_;
    uint64_t identity_ = 0;
    int64_t undoActor_ = 0;
    std::string historySource_;
    std::unique_ptr<Working> working_;

    // ─── Settings ────────────────────────────────────────────────────────────────────────────
    // The settings record over the rows of table `settings`, and single rows.
public:
    // Never fails: a missing or unreadable row gives that field's default. Remotely the cached copy.
    LibrarySettings settings();
    // Writes all LibrarySettings::fieldCount rows in one transaction, so a failure leaves the old settings whole;
    // throws SQLiteError. Remotely "setSettings" is sent and the cache takes the record once the server accepted it; a
    // refusal or failure is thrown and the cache keeps what it had.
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

    // ─── Assets and logo ─────────────────────────────────────────────────────────────────────
    // Named blobs of table `assets`; the school logo is the asset "schoolLogo".
public:
    static constexpr size_t largestSchoolLogo = 8'000'000;
    // Every other asset (a queue of family links, the custom reports) is a list the library
    // writes itself, far below this.
    static constexpr size_t largestAsset = 1'000'000;

    // None when absent, not a blob, or on any failure.
    std::optional<Bytes> asset(const std::string& key) noexcept;
    // None removes the asset. Throws InvalidArgument for more than largestSchoolLogo bytes of the
    // logo or largestAsset of any other, SQLiteError or the remote failures.
    void setAsset(const std::string& key, const std::optional<Bytes>& data);
    // Remotely the cached logo.
    std::optional<Bytes> schoolLogo() noexcept;
    // The plain assignment: no checks, failures ignored.
    void assignSchoolLogo(const std::optional<Bytes>& data) noexcept;
    // Checks the picture here, before anything is sent: PNG, JPEG or WebP, at most
    // largestSchoolLogo bytes; none removes the logo. Throws LibraryError invalidPhoto, and setAsset's failures.
    void setSchoolLogo(const std::optional<Bytes>& data);

    // ─── Backups ─────────────────────────────────────────────────────────────────────────────
    // The backup folder; writing, checking and restoring backups.
public:
    // The settings row "lastBackupAt"; none when absent or not a number.
    std::optional<Date> lastBackupAt();
    // Whole seconds, fraction dropped; none writes nothing. Failures ignored.
    void setLastBackupAt(std::optional<Date> at) noexcept;

    // The `backupFolder` setting trimmed when not empty; else the scratch folder of a store that
    // keeps nothing on disk; else "Backups" in the data folder. Creates nothing.
    std::filesystem::path backupFolder();
    // "Vevuvez-Scratch-Backups-<identity>" in the temporary folder.
    std::filesystem::path scratchBackupFolder() const;
    // The backup folder joined with the name of a backup made at `at` ("Library-yyyy-MM-dd-HHmmss.sqlite",
    // local time).
    std::filesystem::path backupURL(Date at);

    // A complete copy of the library ("VACUUM INTO", so in the library's own encryption), written
    // under a partial name and renamed into place only once it is whole and on disk; a backup of
    // the same second is replaced only then. The folder is made when missing. Then "lastBackupAt"
    // = `now` and pruneBackups(now). Remotely "backUp": the server backs up into its own folder.
    // Throws FileError, SQLiteError and the remote failures; after one, nothing was changed.
    std::filesystem::path backUp(Date now);
    // Deletes the backups dated before now − backupKeepDays (none when that setting is below 1),
    // always keeping the newest. The number deleted; never fails; 0 remotely.
    int64_t pruneBackups(Date now);
    // The backup folder's backups (its own entries only), newest first. Remotely "backups"; a
    // failure or an unreadable folder gives an empty list.
    std::vector<BackupInfo> backups();
    // backupsEnabled, and no readable "lastBackupAt" or one at least max(backupIntervalHours, 1)
    // hours before `now`.
    bool isBackupDue(Date now);
    // backUp(now) when one is due, else none and nothing changes.
    std::optional<std::filesystem::path> backUpIfDue(Date now);

    // Before a change of many records that is undone by restoring (an import, the year-end
    // rollover, bringing an older library over): a backup at the first second from `now` whose
    // name is free, so it never replaces another backup (a restore's safety copy of the same
    // second among them). As backUp otherwise.
    std::filesystem::path safetyBackup(Date now);

    // inspectBackup(at:key:): what a backup holds when `key` (none: a plain file) opens it; the
    // file is attached read-only to a private connection that runs none of its triggers or views
    // and must pass the integrity check. Throws LibraryError backupUnreadable / backupNeedsKey.
    static BackupSummary inspectBackup(const std::filesystem::path& at, const std::optional<Bytes>& key);
    // The key that opens the file: none for a plain file, else the library's own key or the given
    // one, the first that passes inspectBackup. Throws the library's own key's refusal, or
    // backupNeedsKey.
    std::optional<Bytes> backupKey(const std::filesystem::path& file, const std::optional<Bytes>& given);
    // inspectBackup with the key backupKey chooses.
    BackupSummary checkBackup(const std::filesystem::path& at, const std::optional<Bytes>& key);
    // Replaces the whole library with the backup's content, converted to the library's key through
    // a private folder ("vevuvez-restore-…", mode 0700, gone on every way out) when its key
    // differs, and migrates it. The undo journal is emptied once the key is settled, whatever
    // happens after. A safetyBackup(now) of the library as it was comes first; its file is
    // returned. Throws backupKey's and inspectBackup's refusals, backupUnreadable "it was just made
    // from the current library", the safety backup's failures, SQLiteError and FileError. A
    // damaged library whose safety backup can't be read is copied as it is instead, and once the
    // backup is in, the library is no longer damaged.
    std::filesystem::path restore(const std::filesystem::path& from, const std::optional<Bytes>& key, Date now);
    std::filesystem::path damagedCopy(Date now);
    // Brings the library's schema to schemaVersion and adds the speed indexes. Throws SQLiteError.
    void migrate();

    // ─── A damaged library ── found by PRAGMA quick_check when the library is opened.
    // Files larger than this are checked on a worker (`openReader()`), so the library is served
    // while the check reads the whole file.
    static constexpr uintmax_t checkedAtOnceBytes = 64ull * 1024 * 1024;
    // PRAGMA quick_check on this store's connection: true when it answers "ok"; a file too damaged
    // to be checked is damaged. Throws SQLiteError for anything else (another program's lock).
    // True for a library on a server, which checks its own.
    bool passesQuickCheck();
    // From now on every write of this store fails with SQLiteError code 11 and the damaged
    // library's message, until a backup is restored or goOnDespiteDamage.
    void markDamaged();
    bool isDamaged() const { return db_.refusesWrites(); }
    // An administrator's choice to keep using the damaged library: writes go through again, and
    // "Chose to go on with a damaged library" is logged for `by`.
    void goOnDespiteDamage(const std::optional<StaffMember>& by, Date now);
    // What staff are told while the library is damaged: restore a backup.
    static std::string damagedMessage();
    // One write transaction around `body` (BEGIN IMMEDIATE … COMMIT; ROLLBACK and the error passed
    // on when it or the COMMIT throws); inside another, a savepoint that a throwing body rolls back
    // alone, the rest kept. The store's saves open none, so a change of many records wraps them
    // here, each in one of its own. Local libraries only.
    void changeAsOne(const std::function<void()>& body) { db_.enclosingTransaction(body); }

    // Test seam: points of a backup at which a test may stop the process.
    enum class BackupStep { copyWritten, copyInPlace };
    static void setBackupCheckpoint(std::function<void(BackupStep)> checkpoint);

    // ─── Finding and listing ─────────────────────────────────────────────────────────────────
    // Single-record look-ups and the lists of books and students. A missing record is none; a blank
    // code or barcode is none without a query. Local look-ups trim (spaces and line breaks) what
    // they are given; the remote road sends it unchanged.
public:
    // With cover bytes and custom values.
    std::optional<Book> book(int64_t id);
    // With custom values.
    std::optional<Student> student(int64_t id);
    // Matched without regard to letter case; as book().
    std::optional<Book> bookByBarcode(const std::string& barcode);
    // The normalised ISBN's copy with the smallest id; as book().
    std::optional<Book> bookByISBN(const std::string& isbn);
    // The desk's reading of one scan: a copy whose barcode is the code, else of the copies whose
    // ISBN is the code the first that suits `prefer` (a held copy suits neither preference), else
    // the first. The code is compared exactly. With cover bytes, without custom values.
    std::optional<Book> bookScanned(const std::string& code, ScanPreference prefer);
    // By admission number without regard to case; leavers too. Without custom values.
    std::optional<Student> studentScanned(const std::string& code);
    // The desk's pupil, found as studentScanned finds them: unless `whole` (for a lend that weighs
    // the reading level), only their id, number, names, year, form and leaving.
    std::optional<Student> studentAtDesk(const std::string& code, bool whole);
    std::optional<Bytes> bookCover(int64_t id);
    // Books whose title, authors, ISBN, barcode, Dewey number, reading level or one of their custom
    // values contains the text (LIKE: % and _ typed act as wildcards); "" matches every book. By
    // title without regard to case, then id. Without cover bytes and custom values.
    std::vector<Book> searchBooks(const std::string& search, std::optional<int64_t> limit = std::nullopt);
    // The records a bulk edit changes: every student or book the list's search and filters find (a
    // blank level and no age, no filter), ids alone in the list's order.
    std::vector<int64_t> bulkSelection(BulkTarget target, const std::string& search, bool includeLeft,
                                       const std::string& readingLevel, std::optional<int64_t> age);
    // As searchBooks over names (also first and last together), admission number, form, year group
    // and custom values; by last name, first name, id. Leavers only with `includeLeft`.
    std::vector<Student> searchStudents(const std::string& search, std::optional<int64_t> limit, bool includeLeft);
    // copies(ofBook:): every book with the title key of this one, itself included, by id, read with
    // the book list columns; empty for an unknown id.
    std::vector<Book> copies(int64_t ofBook);

    // ─── Loan and reservation queries ────────────────────────────────────────────────────────
    // Loans, reservations and their details. Rows whose book or student no longer exists are never
    // listed. Limits go straight to SQL.
public:
    // The copy's open loan.
    std::optional<LoanDetail> activeLoan(int64_t bookID);
    // Open loans, of one student or of everyone; soonest due first, then by id.
    std::vector<LoanDetail> currentLoans(std::optional<int64_t> studentID = std::nullopt);
    // How many loans currentLoans() would list, counted by one statement; remotely that list's size.
    int64_t openLoanCount();
    // Open and returned loans, newest loan first.
    std::vector<LoanDetail> loanHistory(std::optional<int64_t> studentID, std::optional<int64_t> bookID, int64_t limit);
    // Latest return first.
    std::vector<LoanDetail> recentReturns(int64_t limit);
    // Every loan of one copy, newest first.
    std::vector<LoanDetail> history(int64_t bookID);
    // The ready reservation holding the copy, with position 1.
    std::optional<ReservationDetail> readyReservation(int64_t bookID);
    // Waiting and ready reservations by id, each with its place in its title's queue counted over
    // the whole library; a book narrows to every copy of its title, a student to theirs.
    std::vector<ReservationDetail> reservations(std::optional<int64_t> bookID = std::nullopt,
                                                std::optional<int64_t> studentID = std::nullopt);
    // How many reservations reservations() would list for everyone, counted by one statement;
    // remotely that list's size.
    int64_t reservationCount();
    // An open loan, else a ready reservation, else available (also for an unknown id).
    Availability availability(int64_t bookID);

    // ─── Catalogue listings ──────────────────────────────────────────────────────────────────
    // Catalogue rows with availability.
public:
    // The catalogue search with each book's availability and reservation count, in searchBooks'
    // order. Grouped, one listing per title, shown through its first copy on the shelf when there
    // is one, else on loan to whoever's copy is due back first; copies and reservations count the
    // whole title. `onShelfOnly` keeps what can be borrowed now; its limit applies after that
    // filter. The state of all loans and reservations is read once per call, never per book. A
    // negative limit gives an empty list, as 0 does.
    std::vector<BookListing> listings(const std::string& search, bool onShelfOnly, bool groupCopies,
                                      std::optional<int64_t> limit = std::nullopt);

    // ─── Lending and reservations ────────────────────────────────────────────────────────────
    // Check out, check in, renew, reserve and cancel.
public:
    // Locally every write here but renew is one BEGIN IMMEDIATE transaction, so two stores lending
    // one copy at once are serialised and the second is refused with bookOnLoan. Remotely each
    // sends its wire name with the arguments named below and makes no check or undo entry; the
    // moment goes only with "checkOut" and "checkIn".

    // Which lending checks the desk chose to skip.
    struct LendingOverrides {
        bool overrideLimit = false;        // the loan limit
        bool overrideReservation = false;  // a copy held for another student (put back in the queue instead)
        bool overrideFines = false;        // fines owed
        bool overrideLevel = false;        // reading level
        friend bool operator==(const LendingOverrides&, const LendingOverrides&) = default;
    };

    // Lends the copy, journaled as "Lend “%@” to %@". Checks in this order: bookNotFound,
    // studentNotFound, studentHasLeft, bookOnLoan, bookReserved, finesOutstanding,
    // aboveReadingLevel, loanLimitReached; the last four as `overrides` allow. A copy the
    // borrower's own ready reservation holds fulfils it, as do their other reservations of the
    // title (a copy one of those held passes on). "checkOut": "bookID", "studentID",
    // "overrideLimit", "overrideReservation", "overrideFines", "overrideLevel", "at".
    Loan checkOut(int64_t bookID, int64_t studentID, LendingOverrides overrides, Date at);
    // The desk's copy to lend: as bookScanned(code, available), with only what a lend and the
    // desk's answer use (id, barcode, ISBN, title, authors, and the other fields only where a lend
    // with `overrides` checks the reading level); no cover bytes or custom values.
    std::optional<Book> bookToLend(const std::string& code, LendingOverrides overrides);
    // As checkOut, for the copy and the pupil just read inside the same changeAsOne (bookToLend,
    // studentScanned): they are not read again.
    Loan checkOut(const Book& book, const Student& student, LendingOverrides overrides, Date at);
    // Returns the copy, journaled as "Return “%@”": closes its open loan, charges the late fine
    // when asked and passes the copy to the title's next reservation. Throws bookNotFound,
    // bookNotOnLoan. "checkIn": "bookID", "chargeFines", "at".
    LoanDetail checkIn(int64_t bookID, bool chargeFines, Date at);
    // A new due date counted from `at`; one statement, nothing for an unknown or returned loan.
    // "renew": "loanID".
    void renew(int64_t loanID, Date at);
    // A waiting reservation of the book's title. Throws bookNotFound, studentNotFound,
    // studentHasLeft, alreadyHaveBook (any copy on loan to the student), bookAvailable (any copy
    // free), alreadyReserved. "reserve": "bookID", "studentID".
    Reservation reserve(int64_t bookID, int64_t studentID, Date at);
    // Cancels a waiting or ready reservation (else reservationNotFound); a copy it held goes to the
    // next one at `now`. "cancelReservation": "id".
    void cancelReservation(int64_t id, Date now = Date::now());
    // In one transaction: every ready reservation whose hold of the reservationHoldDays setting has ended
    // by `now` (none when that is below 1) becomes expired and its copy is passed on. Returns them,
    // expired, with the queue places they had. "expireReservations", no arguments.
    std::vector<ReservationDetail> expireReservations(Date now);

    // ─── Circulation: many books and fast scan ───────────────────────────────────────────────
    // Lending and returning a list of scanned codes at once, and what one fast-desk scan means.
public:
    // Each code trimmed; blank codes and repeats of an earlier code are passed over. Each code is
    // found by barcode or ISBN (an available copy preferred) and lent in a savepoint of its own,
    // inside one write transaction for the whole run, through the single loan's checks, with the
    // loan limit and the fines check skipped and held copies lent only with `overrideReservations`;
    // a refusal becomes a failure with its message and the next code goes on. The journal is
    // suspended for the run, which records one entry "Lend “%@” to %@" of its own (the titles lent,
    // the student) once it committed. Throws studentNotFound first, and any failure that is not a
    // refusal, which takes back the whole run. "checkOutMany": "codes", "studentID",
    // "overrideReservations".
    BulkResult checkOutMany(const std::vector<std::string>& codes, int64_t studentID, bool overrideReservations,
                            Date at);
    // As checkOutMany for returns (a copy on loan preferred), whoever has the book, late fines
    // charged; one entry "Return “%@”" for the run. "checkInMany": "codes".
    BulkResult checkInMany(const std::vector<std::string>& codes, Date at);
    // An offline desk's queued loans and returns, in order, in one write transaction, each action
    // a savepoint of its own: a refusal (a LibraryError or InvalidArgument) takes back only its
    // action and is its answer; any other failure takes back the whole batch and is thrown. Each
    // as replayLend / replayReturn for a queue that may be sent again, known by its offlineActionKey
    // (an action the library already holds is answered, not applied twice; an id longer than
    // offlineActionIDLength is refused), and each applied one logged for `by` at `now`
    // ("Lent a book (offline)", "title · to name"; "Returned a book (offline)", "title · from
    // name"). At most offlineActionsPerBatch actions (InvalidArgument). Remotely the server acts
    // and logs for the caller at its own time, each action's held to its own clock; a `now` that
    // clock refuses (callersActionTime) refuses the batch. "replayOffline": "actions", "now".
    std::vector<OfflineActionAnswer> replayOffline(const std::vector<OfflineAction>& actions,
                                                   const std::optional<StaffMember>& by, Date now = Date::now());
    // The offline desk's copy of the library made `made` (OfflineDesk::Snapshot::read): over a
    // server one call, its reads made there, made at the server's time. "offlineCopy".
    OfflineDesk::Snapshot offlineCopy(Date made = Date::now());
    // The same copy as the call's result writes it (APICoding<OfflineDesk::Snapshot>), byte for
    // byte, written from the columns it sends as their rows are stepped: the server's answer,
    // with no rows or tree of values built first. A library on this computer only.
    std::string offlineCopyText(Date made = Date::now());
    // The text trimmed; an admission number (leavers too) finishes the current student or selects
    // another; else a copy by barcode or ISBN (on loan preferred without a current student,
    // available with one) is returned when out, else lent to the current student or needs one;
    // else a name search (limit 2, no leavers) that finds exactly one student, for a text of at
    // least 3 characters, counts as that student's card; else notFound. Made of the store's
    // reads, so on a server it makes their calls; their failures pass on.
    FastScanAction fastScanAction(const std::string& text, const std::optional<Student>& current);

    // ─── Undo journal ────────────────────────────────────────────────────────────────────────
    // The recent changes of each staff member, for undoing. The journal lives as long as the
    // store: a store opened afresh offers nothing to undo.
public:
    // This actor's entries of the last UndoJournal::window seconds, newest first; older entries of
    // every actor are dropped first. Remotely "undoList"; any failure gives an empty list. Never fails.
    std::vector<UndoItem> undoList(Date now = Date::now());
    // Puts an entry's rows back in one transaction. Throws LibraryError undoUnavailable when this
    // actor has no such entry, or it is older than UndoJournal::window or its rows changed since
    // (those two are removed); a database failure is passed on with the entry kept. Remotely
    // "undo" with "id".
    UndoItem undo(int64_t id, Date now = Date::now());
    // While one lives, nothing this store does is journaled (the journal's suspension counter is
    // raised by one), however its scope is left. For changes of many records that are undone as a
    // whole, by restoring their safetyBackup: imports, the year-end rollover, school-system syncs,
    // bringing an older library over.
    class UndoSuspension {
    public:
        explicit UndoSuspension(LibraryStore& store);
        ~UndoSuspension();
        UndoSuspension(const UndoSuspension&) = delete;
        UndoSuspension& operator=(const UndoSuspension&) = delete;

    private:
        LibraryStore& store_;
    };

    // ─── Saving and deleting ─────────────────────────────────────────────────────────────────
    // Saving and deleting books and students. A save checks and cleans the record, keeps barcodes
    // and admission numbers unique (letter case ignored), writes its custom values and its change
    // history and opens no transaction, so that importers can wrap many saves in one of their own.
    // A delete refuses while loans or owed fines hang on the record, else removes or re-homes
    // every row that refers to it in one transaction. `now` stamps additions, generated barcodes
    // and history lines and never goes on the remote road.
public:
    // Adds (id 0) or updates a book, journaled as "Add “%@”" / "Edit “%@”". Remotely "saveBook"
    // with "book".
    Book saveBook(const Book& book, Date now = Date::now());
    // The same for a student: "Add %@" / "Edit %@". Remotely "saveStudent" with "student".
    Student saveStudent(const Student& student, Date now = Date::now());

    // Deletes a book and every row hanging on it, journaled as "Delete “%@”" over
    // UndoScope::forBookDeletion. Refuses hasActiveLoans "This book" while it is on loan and
    // hasOutstandingFines "This book" while a fine of any of its loans is owed. Its waiting and
    // ready reservations move to the title's first other copy, if any, to wait again, and that
    // copy then goes to the title's next reservation. An unknown id changes nothing. Remotely
    // "deleteBook" with "id".
    void deleteBook(int64_t id, Date now = Date::now());
    // Deletes a student and every row hanging on them, journaled as "Delete %@" over
    // undoScopes(forStudents:) and their summary opt-out. Refuses hasActiveLoans "This student" with books out and
    // hasOutstandingFines "This student" with a balance of 1 or more. Reservations are cancelled
    // (held copies passed on); book requests stay without a requester, supports go. Remotely
    // "deleteStudent" with "id".
    void deleteStudent(int64_t id, Date now = Date::now());

    // ─── Change history ──────────────────────────────────────────────────────────────────────
    // Field-by-field history of record edits, written by the saves (VevuvezKit/Store/Internal).
public:
    static constexpr int64_t historyKept = 200;  // lines per record

    // Newest first, at most `limit`. Remotely "recordHistory" with "kind", "id", "limit".
    std::vector<HistoryEntry> recordHistory(HistoryKind kind, int64_t recordID, int64_t limit = 100);

    // ─── Book requests ───────────────────────────────────────────────────────────────────────
    // Requests for books the library lacks. A pupil who asks is one of the request's supporters;
    // a staff request has none. Lists come by supporters (most first), then newest first.
public:
    // In one transaction: the texts trimmed, the title required (missingField "title"), a given
    // student must exist (studentNotFound); joins the oldest open or ordered request of the same
    // title (letter case ignored), else makes a new open one; `existing` is the catalogue's first
    // copy with that title, without cover bytes. Remotely "requestBook" with "studentID",
    // "title", "authors", "isbn", "note".
    BookRequestOutcome requestBook(std::optional<int64_t> studentID, const std::string& title,
                                   const std::string& authors, const std::string& isbn, const std::string& note,
                                   Date now = Date::now());
    // Every request, or those in one state. Remotely "bookRequests" with "state".
    std::vector<BookRequest> bookRequests(std::optional<RequestState> state = std::nullopt);
    // The requests the student supports. Remotely "studentBookRequests" with "studentID".
    std::vector<BookRequest> studentBookRequests(int64_t studentID);
    // Sets the state, stamped with `now`; requestNotFound for an unknown id. Remotely
    // "setRequestState" with "id" and "state".
    void setRequestState(int64_t id, RequestState state, Date now = Date::now());
    // The request and its supporters, in one transaction. Remotely "deleteBookRequest" with "id".
    void deleteBookRequest(int64_t id);

    // ─── Fines ───────────────────────────────────────────────────────────────────────────────
    // Late fines, balances, payment and waiving.
public:
    // What the student owes, in minor units; 0 for nothing. Remotely "fineBalance" with "studentID".
    int64_t fineBalance(int64_t studentID);
    // The fine charged on a loan, in any state, or none. Remotely "fineForLoan" with "loanID".
    std::optional<FineDetail> fineForLoan(int64_t loanID);
    // Owed fines of one student, or of everyone, oldest charge first (then by id). Remotely
    // "outstandingFines" with "studentID".
    std::vector<FineDetail> outstandingFines(std::optional<int64_t> studentID = std::nullopt);
    // How many fines outstandingFines() would list for everyone, counted by one statement;
    // remotely that list's size.
    int64_t outstandingFineCount();
    // Paid or waived fines, the latest settled first (then by id, highest first), at most `limit`
    // (a negative limit sets no bound). Remotely "settledFines" with "limit".
    std::vector<FineDetail> settledFines(int64_t limit);
    // Marks one owed fine paid or waived, settled at `at`, journaled as "Mark a fine as paid" or
    // "Waive a fine". Throws fineNotFound when no owed fine has the id (a settled one included),
    // and InvalidArgument for the state owed. Remotely "settleFine" with "id" and "state".
    void settleFine(int64_t id, FineState state, Date at = Date::now());
    // Every owed fine of the student paid or waived in one transaction; the number settled.
    // Not journaled. Refuses owed as settleFine does. Remotely "settleAllFines" with "studentID"
    // and "state".
    int64_t settleAllFines(int64_t studentID, FineState state, Date at = Date::now());

    // ─── Catalogue: copies and covers ────────────────────────────────────────────────────────
    // Copies of one title, book covers.
public:
    static constexpr size_t largestBookCover = 5'000'000;
    static constexpr int64_t mostCopiesAtOnce = 200;

    // Books per title key.
    std::map<std::string, int64_t> copyCounts();
    // `count` (1 to mostCopiesAtOnce) new copies of the book, in one transaction, in the order made. Each
    // repeats the book's details (cover and custom values too) and takes the first free of its
    // barcode without a trailing "-<digits>", then "-2", "-3"…; each is offered to the title's
    // oldest waiting reservation. Throws missingField "A number of copies from 1 to 200" and
    // bookNotFound. Remotely "addCopies" with "bookID" and "count".
    std::vector<Book> addCopies(int64_t bookID, int64_t count, Date now = Date::now());
    // Gives every listed book that exists the normalised ISBN, so that they share one title key,
    // in one transaction with the undo entry "Make %@ copies of one title"; the number of books
    // given it. Throws missingField "ISBN" when nothing of the ISBN is left. Remotely
    // "makeCopies" with "ids" and "isbn".
    int64_t makeCopies(const std::vector<int64_t>& ids, const std::string& isbn, Date now = Date::now());
    // Stores a saved book's cover (none removes it) and writes "Cover changed" in its history, in
    // one transaction. The picture is checked here, before anything is sent: PNG, JPEG or WebP,
    // at most largestBookCover bytes. Throws LibraryError invalidPhoto and bookNotFound. Remotely
    // "setBookCover" with "id" and "data".
    void setBookCover(const std::optional<Bytes>& data, int64_t bookID, Date now = Date::now());

    // ─── Duplicates and merging ──────────────────────────────────────────────────────────────
    // Books and students that look entered twice, and merging two student records into one.
    // Names, titles and authors are compared by duplicateKey (letters and digits, no case or accents).
public:
    // Students with the same first and last name, leavers too: "Same name and year group" when
    // all share one year group, else "Same name". Books with the same title and authors spread
    // over two or more title keys, every copy a member: "Same title and author, but not entered
    // as copies of one title". Records whose name or title has no letter or digit take no part.
    // Groups in list order (students by last and first name, books by title), members by id.
    // "findDuplicates": "target".
    std::vector<DuplicateGroup> findDuplicates(BulkTarget target);
    // Other books with the same title (trimmed, ignoring case) under another title key, whose
    // authors may match (authorsMayMatch); none for a title without letters or digits. By id.
    // "possibleBookDuplicates": "book", answered with ids whose members are then read here.
    std::vector<DuplicateMember> possibleBookDuplicates(const Book& of);
    // Other students, leavers too, with the same trimmed first and last names ignoring case; none
    // when the full name has no letter or digit. By id. "possibleStudentDuplicates": "student",
    // answered with ids as above.
    std::vector<DuplicateMember> possibleStudentDuplicates(const Student& of);
    // Merges the record `remove` into `into` and removes it, in one transaction journaled as
    // "Merge %@ into %@" (the two full names) over both whole records: loans, fines, reservations,
    // ratings, requests, supports, change history, reminders and a summary opt-out move across;
    // details, custom values, photo and school-system id that the kept record lacks are taken
    // from the other (the details through writeStudent). Where both hold one per title or request
    // (a rating, a support, an active reservation) the kept one's stays, but a ready reservation
    // wins over a waiting one. The kept student as stored; merging a record into itself changes
    // nothing. Throws studentNotFound. "mergeStudents": "keep", "remove".
    Student mergeStudents(int64_t remove, int64_t into, Date now);

    // ─── Bulk editing ────────────────────────────────────────────────────────────────────────
    // One detail changed for many books or students in one undoable step.
public:
    static constexpr size_t bulkSamples = 6;

    // The details offered, in this order: students "Year group", "Form / class", "Reading level",
    // "Reading age", "Parent or carer's email", "Notes"; books "Reading level", "Age from",
    // "Age to", "Subjects", "Dewey", "Publisher", "Notes"; then the target's custom fields in
    // their order, a choice field with its choices. "bulkFields": "target".
    std::vector<BulkField> bulkFields(BulkTarget target);
    // What bulkApply would do, changing nothing. The value is trimmed: a numeric detail takes a
    // whole number from 0 to 19 (blank is 0), a custom field's value must suit its kind, other
    // details take the text; blank clears. Anything else, or a detail the target lacks, throws
    // invalidCustomValue(title, value). Ids naming no record are skipped but count in `total`;
    // with syncLocksFields on, students kept by the school's system (an external id) are left
    // alone for the year group and form and counted in `locked`. The samples are the first
    // bulkSamples changes in the ids' order. "bulkPreview": "target", "ids", "field", "value".
    BulkEditPreview bulkPreview(BulkTarget target, const BulkField& field, const std::string& value,
                                const std::vector<int64_t>& ids);
    // Makes the previewed changes through writeBook or writeStudent, each record with its change
    // history, in one transaction journaled as one entry "Change %@ for %@" (the detail's title
    // and the number changing); the number of records changed. Refuses as bulkPreview does, with
    // nothing changed. "bulkApply": as bulkPreview.
    int64_t bulkApply(BulkTarget target, const BulkField& field, const std::string& value,
                      const std::vector<int64_t>& ids, Date now);

    // ─── Stocktakes ──────────────────────────────────────────────────────────────────────────
    // Counting the shelves of a section (a catalogue search; empty for the whole library) against
    // the catalogue and the open loans. Each stocktake keeps at most one scan per book.
public:
    // Each with its number of scans; newest start first, then highest id. "stocktakes".
    std::vector<Stocktake> stocktakes();
    // With its number of scans, or none. "stocktake": "id".
    std::optional<Stocktake> stocktake(int64_t id);
    // Both texts trimmed; an empty name becomes "Stocktake %@" with the day and month of `at`.
    // Returned as stored: open, started at `at` in whole seconds. "startStocktake": "name", "scope".
    Stocktake startStocktake(const std::string& name, const std::string& scope, Date at);
    // Judges one scanned code (trimmed; a barcode, else an ISBN) and records the book's first scan
    // with whether it is on loan and in scope, in one transaction. Throws stocktakeNotFound, then
    // stocktakeFinished; nothing found is notInLibrary and a second scan alreadyScanned, neither
    // recorded. "scanForStocktake": "id", "code".
    StocktakeScan scanForStocktake(int64_t id, const std::string& code, Date at);
    // Only an open stocktake takes the finish time; anything else is no error. "finishStocktake": "id".
    void finishStocktake(int64_t id, Date at);
    // The scans, then the stocktake, in one transaction; an unknown id is no error. "deleteStocktake": "id".
    void deleteStocktake(int64_t id);
    // The scope searched afresh (searchBooks, no limit, in its order) against the scans and the
    // open loans. Throws stocktakeNotFound. "stocktakeResult": "id".
    StocktakeResult stocktakeResult(int64_t id);
    // The result as a printable sheet: the rows needing attention and the summary line. Built
    // here on either road from stocktakeResult, whose failures it passes on.
    Report stocktakeSheet(int64_t id, Date at);
    // Returns each book shelved while on loan as the desk does, late fines charged, in one
    // transaction (a savepoint per book) with the undo journal suspended. Only the loan open at
    // the scan is closed: a book lent again since is passed over and counted apart; a book whose
    // return is refused (no longer out) is passed over; any other failure takes back every return
    // and is thrown. The scans stay. "returnShelvedBooks": "id".
    ShelvedReturns returnShelvedBooks(int64_t stocktakeID, Date at);

    // ─── Staff and sign-in ───────────────────────────────────────────────────────────────────
    // Staff accounts, roles, sign-in and lockout.
public:
    static constexpr int64_t shortestPassword = 8;  // user-perceived characters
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
    // Also refuses (invalidLogin) to disable the acting staff member's own account.
    void setStaffDisabled(int64_t id, bool disabled);
    // The account as stored now and its stamp; none for an id with no account; remotely the
    // member with an empty stamp.
    std::optional<StaffStanding> staffStanding(int64_t id);
    // The stamp staffStanding gives an account of that id and stored password.
    static std::string staffStamp(int64_t id, const PasswordHash& password);
    // The account for a right password of an enabled, unlocked account. Wrong passwords are
    // counted and the wrongPasswordsToLock-th in a row locks the account for signInLockSeconds; the count is read and
    // written in one transaction. Unknown names and disabled accounts cost the same derivation
    // and are counted and locked in memory alike, so no answer tells which names exist.
    // Throws invalidLogin. Remotely the backend signs in and the cache is refreshed.
    StaffMember signIn(const std::string& username, const std::string& password, Date at = Date::now());

    // signIn in two steps, for a server that derives the password's key (the slow part) while it
    // doesn't hold its store: beginSignIn reads what the check needs and refuses a locked name at
    // once; the caller derives with `stored.matches(password)` on any thread; finishSignIn counts
    // the outcome as signIn does. An account changed in between (another password, locked,
    // disabled or gone) is refused. Local libraries only (std::logic_error).
    struct SignInAttempt {
        std::string name;                    // trimmed of spaces and tabs
        std::optional<int64_t> staffID;      // none: no enabled account of that name
        PasswordHash stored;                 // without an account, one that never matches
        std::optional<std::string> refusal;  // set: refused, no derivation needed
    };
    SignInAttempt beginSignIn(const std::string& username, Date at = Date::now());
    // Throws invalidLogin unless matched and the account is as it was read.
    StaffMember finishSignIn(const SignInAttempt& attempt, bool matched, Date at = Date::now());

    // ─── Activity log ────────────────────────────────────────────────────────────────────────
    // Who did what, newest first.
public:
    static constexpr int64_t activityKept = 5000;

    // Appends an entry under the display name of `by` and keeps the latest activityKept; without `by`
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
    // whole library, and the count is stored before an answer is given; the wrongCodesToLock-th
    // locks recovery for recoveryLockSeconds. Throws invalidLogin, the password rule's refusal and SQLiteError.
    std::string recover(const std::string& username, const std::string& code, const std::string& newPassword,
                        Date at = Date::now());

    // ─── Student ID numbering ────────────────────────────────────────────────────────────────
    // Admission numbers made from the prefix, digits and start of the settings.
public:
    // One above the highest number used with the prefix (ignoring letter case) among every
    // student and `avoiding`, at least the start, and never an ID in use. Gaps are not filled and
    // nothing is reserved. Throws SQLiteError and the remote failures.
    std::string nextStudentID(const std::set<std::string>& avoiding = {});

    // ─── Mail sent by the server ─────────────────────────────────────────────────────────────
    // What a desktop on a server asks the server to send. A local library sends its own mail, so
    // three of these refuse on a local store with RemoteFailure `server`.
public:
    // "sendReminders", no arguments.
    ReminderRunResult sendReminders();
    // "emailReadingSummaries": "options", "studentIDs", "note".
    ReadingSummaryRun emailReadingSummaries(const ReportOptions& options, const std::vector<int64_t>& studentIDs,
                                            const std::string& note);
    // Whether a mail password is saved: "mailPasswordSet"; locally the mailer's password file.
    bool mailPasswordSet();
    // "setMailPassword" with "password"; locally the mailer's password store.
    void setMailPassword(const std::string& password);
    // "sendTestEmail", no arguments.
    MailTestResult sendTestEmail();

    // ─── School-system sync ──────────────────────────────────────────────────────────────────
public:
    // When a source ("wonde", "clever", "oneroster") last synced: the setting "sync.<source>.last",
    // seconds since 1970; none when it never did or for no source.
    std::optional<Date> lastSync(const std::string& source);

    // Plans and applies run on a local library only: a store on a server refuses with
    // StudentSyncError remoteLibrary before it reads or sends anything, as the server syncs.

    // What syncing these rows would do, reading only. Rows match this source's synced students
    // by exact external id, else unsynced students by admission number (letter case aside); a
    // full list also lets synced students missing from it leave, and `removed` names ids that
    // left at the source. Leavers with books out wait in `deferred` unless their books are to be
    // returned. Throws what the student search throws.
    StudentSyncPlan studentSyncPlan(const std::string& source, const std::vector<SyncedStudent>& students,
                                    const std::vector<std::string>& removed, bool isFullList,
                                    bool returnBooksOfLeavers);
    // Reads the source (its changes since the last sync less five minutes, or with `full` or
    // no sync yet its whole list) and plans from that. Blocks while the source answers; the
    // source's errors pass on.
    StudentSyncPlan fetchStudentSyncPlan(const StudentSource& source, bool full, bool returnBooksOfLeavers);
    // Writes the plan in one transaction with the undo journal suspended and every history line
    // "by the school system": new students (joined to the source), changes, links, returns and
    // leavers; a student whose change fails is a failure line and the run goes on; then the
    // source's last-sync time. Throws StudentSyncError needsConfirmation (more than a fifth of the
    // synced students leaving, five or more) unless confirmed, before writing anything.
    StudentSyncResult applyStudentSync(const StudentSyncPlan& plan, bool confirmed, Date now);
    struct SyncOutcome {
        StudentSyncPlan plan;
        std::optional<StudentSyncResult> result;  // none: the plan waits for confirmation
    };
    SyncOutcome syncStudents(const StudentSource& source, bool full, bool returnBooksOfLeavers, bool confirmed,
                             Date now = Date::now());

    // ─── Leavers and the year end ────────────────────────────────────────────────────────────
    // Students who leave keep every record; `left_at` marks them and lists of current students
    // leave them out.
public:
    // Returns the student's open loans when asked (no late fines; each copy to its title's next
    // reservation), cancels their reservations, sets `left_at` and writes "Left the school", in
    // one transaction journaled as "Mark %@ as left". Throws leaverHasLoans "This student" when
    // books are out and not to be returned. An unknown id changes nothing. "markLeft":
    // "studentID", "returnBooks".
    void markLeft(int64_t studentID, bool returnBooks, Date now = Date::now());
    // Clears `left_at` and writes "Brought back", journaled as "Bring back %@". "restoreStudent": "id".
    void restoreStudent(int64_t id, Date now = Date::now());
    // Every open loan returned in one transaction, late fines charged and open reservations
    // cancelled only when asked; no undo entry. "returnAllBooks": "chargeFines", "cancelReservations".
    ReturnAllResult returnAllBooks(bool chargeFines, bool cancelReservations, Date now = Date::now());
    // One rule per year group of the current students (the highest number leaves when the names
    // hold two different numbers or more) and per form of a year group. "suggestRollover".
    RolloverPlan suggestRollover();
    // The current students the plan would move or let leave, leavers with their books out and
    // fines owed. "previewRollover": "plan".
    RolloverPreview previewRollover(const RolloverPlan& plan);
    // With the undo journal suspended: the fresh preview, then a backup (its path and the time
    // kept as "lastRolloverBackup" and "lastRolloverAt"), then every change in one transaction.
    // "applyRollover": "plan".
    RolloverResult applyRollover(const RolloverPlan& plan, Date now = Date::now());
    RolloverResult applyRolloverLocally(const RolloverPlan& plan, Date now);
    // The last rollover's backup while it can still be restored; none remotely. Never fails.
    std::optional<RolloverUndo> rolloverUndo() noexcept;
    // Restores the last rollover's backup (only a regular file of this library's backup folder
    // with a backup's name) and forgets it. Throws backupUnreadable "there is no rollover to
    // undo", and the restore's failures. The backup the restore made of the library first.
    std::filesystem::path undoRollover(Date now = Date::now());

    // ─── Labels, cards and photos ────────────────────────────────────────────────────────────
    // What the label and card pages print, and the students' photos (PNG, JPEG or WebP of at most
    // largestStudentPhoto bytes, stored as given).
public:
    static constexpr size_t largestStudentPhoto = 3'000'000;
    // The photo as stored; none for no student, no photo, or any remote failure. "studentPhoto": "id".
    std::optional<Bytes> studentPhoto(int64_t id);
    // Whether studentPhoto(id) would give one, without reading its bytes.
    bool hasStudentPhoto(int64_t id);
    // Stores or (none) clears the photo and writes "Photo changed" / "Photo removed" in the
    // student's history. Throws invalidPhoto (type first, then size) and studentNotFound.
    // "setStudentPhoto": "id", "data".
    void setStudentPhoto(int64_t id, const std::optional<Bytes>& data, Date now = Date::now());
    // Each file named after an admission number (its last extension and surrounding spaces and
    // tabs dropped, no case) becomes that student's photo, leavers too; the rest are skipped. One
    // transaction: a database failure leaves no photo of the import. "importStudentPhotos": "files".
    PhotoImportResult importStudentPhotos(const std::vector<PhotoFile>& files, Date now = Date::now());
    // Books of the search (empty: all), with days only those added since now − days; by Dewey
    // number then title, as plain text. "labelBooks": "days", "search"; the time stays here.
    std::vector<Book> labelBooks(std::optional<int64_t> days, const std::string& search, Date now = Date::now());
    // "cardGroupOptions".
    CardGroupOptions cardGroupOptions();
    // Current students whose form or year group is the group (trimmed, no case); empty: all. By
    // year group, form, last and first name. "cardStudents": "group".
    std::vector<Student> cardStudents(const std::string& group);

    // ─── Reports and receipts ────────────────────────────────────────────────────────────────
    // The built-in reports and the desk's receipts; both only read.
public:
    // One built-in report for the options at `now`, every cell formatted. Throws missingField for
    // custom dates that end before they start (only for a kind with a period), and what its
    // queries throw. Its queries run one after another without a transaction. "report": "kind",
    // "options"; the server's clock.
    Report report(ReportKind kind, const ReportOptions& options, Date now = Date::now());
    // The student's loans (earliest due first, those in `newLoanIDs` marked new; repeats count
    // once), waiting and ready reservations, fines owed (0 with fines off) and the footer.
    // Throws studentNotFound. "receipt": "studentID", "newLoanIDs"; the server's clock.
    Receipt receipt(int64_t studentID, const std::vector<int64_t>& newLoanIDs, Date now = Date::now());

    // ─── Custom reports ──────────────────────────────────────────────────────────────────────
    // The school's own report definitions, one JSON array in the setting "customReports", and
    // their runs. A stored entry that doesn't read as a definition is passed over and written
    // back as it was, so one bad entry never costs the others.
public:
    // Never fails: an unreadable setting, a failed call or a null reply list none.
    // "customReports".
    std::vector<CustomReportDefinition> customReports();
    // The name trimmed, required (missingField "Name") and unique without regard to case
    // (duplicateReportName, with the other report's name); a known id keeps its
    // place, a new one goes last. Reads and writes the list in one transaction; its database
    // errors pass on. "saveCustomReport": "report".
    void saveCustomReport(const CustomReportDefinition& definition);
    // Every definition with the id goes, in one transaction; an unknown id is no error.
    // "deleteCustomReport": "id".
    void deleteCustomReport(const std::string& id);
    // Runs a definition: its rules checked first (invalidReportRule with the problem's text), then
    // missingField "at least one column" when none of its columns is a field of its subject; every
    // row of the subject read, filtered, ordered and formatted here. Only the time is bound into
    // the subject's fixed query; nothing of the definition reaches SQL. "customReport": "report";
    // the server's clock.
    Report customReport(const CustomReportDefinition& definition, Date now = Date::now());
    // customReport()'s rows from `offset` (firstRow), at most `limit` of them, and allRows the count
    // of them all: counted and paged in SQL, every rule and order given by fixed SQL per field with
    // its value bound, text compared through the connection's own case folds (SQLFunctions.hpp).
    // Over a server it is paged there. "customReportPage": "report", "offset", "limit"; the server's
    // clock.
    Report customReportPage(const CustomReportDefinition& definition, int64_t offset, int64_t limit,
                            Date now = Date::now());

    // ─── Book ratings ────────────────────────────────────────────────────────────────────────
    // Pupils' answers, one per pupil and title (by title key), in table `book_ratings`. Readers
    // pass over stored values other than 1 to 3.
public:
    // Takes over the pupil's earlier answer for any copy of the title, pointing the row at this
    // copy; `at` in whole seconds. One statement, no undo entry. Throws bookNotFound (asked
    // first), then studentNotFound; a pupil who has left may rate. "rateBook": "studentID",
    // "bookID", "rating" (the server stamps its own time).
    void rateBook(int64_t studentID, int64_t bookID, BookRating rating, Date at = Date::now());
    // Every title with an answer, by title key. "ratingTallies".
    std::map<std::string, RatingTally> ratingTallies();
    // The tally of the book's title; zeros for an unknown book or a title nobody rated. Built on
    // book() and ratingTallies(), so it has no call of its own.
    RatingTally ratingTally(int64_t bookID);
    // The pupil's answers by title key; empty for an unknown pupil. "studentRatings": "studentID".
    std::map<std::string, BookRating> studentRatings(int64_t studentID);

    // ─── Reading journeys and goals ──────────────────────────────────────────────────────────
    // Worked out from the loans on each call. `now` never goes on the remote road: the server
    // uses its own clock.
public:
    // The pupil's journey; the journey with no reading for an id without loans, known or not.
    // Streak weeks are counted in UTC, holiday days in the local calendar. Does not look at the
    // readingJourney setting. "readingJourney": "studentID".
    ReadingJourney readingJourney(int64_t studentID, Date now = Date::now());
    // Goals by end time, then id, each with the returns inside its window by its group's pupils
    // (form or year group, no case). Without `includeEnded`, goals ended more than 14 days before
    // `now` are left out. "readingGoals": "includeEnded".
    std::vector<GoalProgress> readingGoals(bool includeEnded, Date now = Date::now());
    // Adds (id 0) or updates one goal, one statement: the name trimmed (missingField "Name" when
    // blank), the target at least 1, the group trimmed of spaces and tabs. Returned as stored.
    // "saveReadingGoal": "goal".
    ReadingGoal saveReadingGoal(const ReadingGoal& goal);
    // An unknown id is no error. "deleteReadingGoal": "id".
    void deleteReadingGoal(int64_t id);

    // ─── Family pages ────────────────────────────────────────────────────────────────────────
    // What a checked family link shows of its pupil; neither checks tokens or leavers.
public:
    // Books out, ready reservations, owed fines (0 while fines are off) and the journey (none
    // while journeys are off); none for an unknown student. Made of the store's ordinary reads,
    // so on a server it makes their calls.
    std::optional<FamilySummary> familySummary(int64_t studentID, Date now = Date::now());
    // Every loan, oldest first, and the goals that have not ended for the pupil's form, year
    // group or everyone; none for an unknown student. "familyShelf": "studentID".
    std::optional<FamilyShelf> familyShelf(int64_t studentID, Date now = Date::now());

    // ─── Book suggestions ────────────────────────────────────────────────────────────────────
    // Titles on the shelf now that a pupil is likely to enjoy, from the whole library's loans and
    // ratings (VevuvezKit/Reading/SuggestionEngine.hpp), the engine kept while the library stays
    // (its own lends, returns and ratings folded in); `now` never goes on the remote road.
public:
    // At most `limit` picks, best first, without their details; none for an unknown student.
    // "suggestions": "studentID", "limit".
    std::vector<BookSuggestion> suggestions(int64_t studentID, int64_t limit, Date now = Date::now());
    // The reader profile's lines and the picks with their details; empty for an unknown student.
    // "suggestionInsight": "studentID", "limit".
    SuggestionInsight suggestionInsight(int64_t studentID, int64_t limit, Date now = Date::now());
    // The engine itself: what suggestionInsight answers. Remotely it asks "suggestionInsight".
    SuggestionInsight buildSuggestions(int64_t studentID, int64_t limit, Date now = Date::now());
    // suggestions() for many pupils at once, the library read once for them all (a whole school's
    // summary run); each id, unknown ones too, with its list. Remotely one "suggestions" per id.
    std::map<int64_t, std::vector<BookSuggestion>> suggestionsFor(const std::vector<int64_t>& studentIDs, int64_t limit,
                                                                  Date now = Date::now());
    // searchBooks(search) narrowed to the books whose reading level holds the level text (trimmed
    // of spaces and tabs, no case) and that suit the age (a book with neither age set suits every
    // age), the first `limit` of them when given. "booksFiltered": "readingLevel", "age", "search",
    // "limit".
    std::vector<Book> booksFiltered(const std::string& readingLevel, std::optional<int64_t> age,
                                    const std::string& search, std::optional<int64_t> limit = std::nullopt);
    // Every reading level in use, once each as stored, ordered without regard to ASCII case.
    // "readingLevels".
    std::vector<std::string> readingLevels();
    // ─── Older library ───────────────────────────────────────────────────────────────────────
    // Bringing the older product's library (VevuvezKit/Legacy/) into this one.
public:
    // In one transaction, with the undo journal suspended so that a rolled-back run leaves no entry
    // behind: each book whose barcode (case and surrounding spaces ignored) is not here yet, each
    // such student by admission number with the photo filed under exactly that number (a photo
    // refused is dropped), then each open loan, written as the older library had it, without the
    // circulation rules. A save refused or failed, an unmatched loan and a loan date beyond whole
    // seconds give a problem line; a loan of a book already on loan is passed over. Any other failure
    // rolls the whole run back and is thrown. Local stores only: a store on a server throws
    // InvalidArgument before anything is sent.
    LegacyImportResult importLegacy(const LegacyData& data);

    // ─── Reminders, class contacts and family links ──────────────────────────────────────────
    // What the reminder road sends at a moment, the log of every attempt (table `reminders`, only
    // ever added to), the teachers' class contacts (table `class_contacts`), and family links:
    // tokens signed with the asset "familySecret" and invitations queued in the asset
    // "familyLinkQueue". Intervals count seconds from the stored moments; a day is 86,400.
public:
    static constexpr int64_t familyLinkDays = 365;
    // The library API keeps a token's lifetime within 1 and this many days.
    static constexpr int64_t longestFamilyLinkDays = 400;

    // The latest success and failure of every log key, in one query. Throws SQLiteError; local
    // libraries only (std::logic_error).
    ReminderLogSummary reminderLogSummary();
    // Logs one attempt, one row per item, in one transaction (no rows for no items); `at` in whole
    // seconds. A family link sent without error first leaves the queue. An empty error text is
    // kept and counts as a failure. "recordReminder": "reminder", "error" (the server's time).
    void recordReminder(const PendingReminder& reminder, const std::optional<std::string>& error,
                        Date at = Date::now());
    // Newest first; a pupil's name trimmed, empty for a pupil gone and for digests; an unknown
    // kind reads as overdue, an empty error as none. "reminderHistory": "limit".
    std::vector<ReminderLogEntry> reminderHistory(int64_t limit);
    // Everything due at `now`, nothing sent or written: each pupil's due-soon, overdue, parent and
    // reservation e-mails (one per kind, in the order of each one's earliest loan, reservations
    // after loans), then the teachers' digests, then the queued family links. Records with an
    // empty or unusable `to` are listed; the sender drops them. Any failed read fails the whole
    // call. "pendingReminders" (the server's time).
    std::vector<PendingReminder> pendingReminders(Date now = Date::now());

    // By group without regard to case. "classContacts".
    std::vector<ClassContact> classContacts();
    // Trimmed; adds the class or replaces the name and address of the one whose group matches
    // without regard to case (its letter case stays). Throws missingField ("Class"). The address
    // is not checked. "setClassContact": "contact".
    void setClassContact(const ClassContact& contact);
    // Matched without regard to case; no such class is no error. "deleteClassContact": "group".
    void deleteClassContact(const std::string& group);
    // One digest per contact with a valid address whose class has an overdue loan that is new or
    // due again, listing every overdue loan of the class not held back by a recent failure; the
    // n-th contact's digest has studentID -n.
    std::vector<PendingReminder> teacherDigests(const ReminderLogSummary& log, Date now,
                                                double retryAfter = ReminderLogSummary::retryAfter);

    // A token for `days` days from `now` (0 days or fewer: never valid), signed with the library's
    // key, which is made on first use. Throws studentNotFound before any key is made, and
    // InvalidArgument when the expiry doesn't fit in 64 bits. A pupil who has left gets one too
    // (it won't pass). "familyToken": "studentID", "days" (the server's time).
    std::string familyToken(int64_t studentID, int64_t days, Date now = Date::now());
    // The current pupil the token names while family links are on, it is unexpired and its
    // signature is the key's; none otherwise, never saying why and never writing. Local only: the
    // key never travels (a remote store answers none).
    std::optional<Student> studentForFamilyToken(const std::string& token, Date now = Date::now());
    // A new key, so every earlier link stops working, and the invitations queued with the old
    // links dropped; one transaction. "resetFamilyLinks".
    void resetFamilyLinks();
    // Queues an invitation per pupil (the given ones in order, unknown ids skipped; none given:
    // every current pupil) with a link made from the settings' `familyBaseURL` (trailing "/"
    // dropped), "/family/" and a token of familyLinkDays days; a pupil queued again moves to the
    // end with the new link. Pupils who left are skipped, those without a valid parent address
    // counted. `baseURL` is never used: links only go where the library says its pages are.
    // Family links off: 0 and 0, nothing touched. Throws missingField ("The web address parents
    // use") while the setting is not an http(s) address with a host; the queue is written only
    // after every link was made. "queueFamilyLinkEmails": "studentIDs", "baseURL" (the server's time).
    FamilyMailResult queueFamilyLinkEmails(const std::optional<std::vector<int64_t>>& studentIDs,
                                           const std::string& baseURL, Date now = Date::now());
    // Takes the pupil's invitation off the queue (written only when it changed).
    void removeQueuedFamilyLink(int64_t studentID);
    // The queue in order; an unreadable queue is empty.
    std::vector<QueuedLink> queuedFamilyLinks();
    // The invitations of current pupils not held back by a recent failure, in queue order; none
    // while family links are off. The parent address as it is now, unchecked.
    std::vector<PendingReminder> familyLinkReminders(const ReminderLogSummary& log, Date now,
                                                     double retryAfter = ReminderLogSummary::retryAfter);

    // ─── Reading summaries ───────────────────────────────────────────────────────────────────
    // What a pupil read in a period, for the family: the families who stopped the e-mails (table
    // `summary_optouts`), the school's dates (setting `summaryDates`, with the rows
    // "summaryLastSent" and "summaryTriedAt"), the summaries and their e-mails. Summaries are
    // worked out where the library is kept; `now` never goes on the remote road.
public:
    // "summaryOptedOut": "studentID".
    bool summaryOptedOut(int64_t studentID);
    // Stops (true) or resumes the e-mails with one statement and a line in the pupil's history;
    // asking for the state the pupil is in writes nothing. Throws studentNotFound.
    // "setSummaryOptOut": "studentID", "optedOut".
    void setSummaryOptOut(int64_t studentID, bool optedOut, Date now = Date::now());

    // The current pupils whose form, else whose year group, is the group (trimmed of spaces and
    // tabs, no case); a blank group keeps every one. In the order of searchStudents.
    std::vector<Student> summaryStudents(const std::string& group);
    // One pupil's summary for the period, read from the loans, ratings, journey, suggestions and
    // opt-out of this moment; the journey's and the loans' failures pass on, the suggestions' and
    // the opt-out's don't. Local only.
    ReadingSummary buildSummary(const Student& student, std::optional<Date> from, Date to, const std::string& label,
                                Date now = Date::now());
    // One summary per pupil of the options' class (every class when blank), ordered by
    // summaryStudentOrder, all for one period. Throws the period's missingField; the first failure
    // fails the whole call. "readingSummaries": "options".
    std::vector<ReadingSummary> readingSummaries(const ReportOptions& options, Date now = Date::now());
    // Throws studentNotFound. "readingSummary": "studentID", "options".
    ReadingSummary readingSummary(int64_t studentID, const ReportOptions& options, Date now = Date::now());
    // The pupils of readingSummaries in its order with the counts their summaries give, from one
    // pass over the period's returns and the open loans, no summary made. Throws the period's
    // missingField. "readingSummaryCounts": "options".
    std::vector<SummaryCounts> readingSummaryCounts(const ReportOptions& options, Date now = Date::now());

    // The family's page for stopping the e-mails: the settings' familyBaseURL (else the fallback),
    // "/family/", a token of longestFamilyLinkDays days and "/summaries"; none while family links
    // are off, without an http(s) base, or when no token can be made. Never fails.
    std::optional<std::string> unsubscribeLink(int64_t studentID, const std::string& fallbackBase,
                                               Date now = Date::now()) noexcept;
    // The e-mail of each summary whose family can be written to, in order, with the school's
    // colour and (a PNG, JPEG or WebP) logo and the link. Never fails.
    std::vector<PendingReminder> readingSummaryReminders(const std::vector<ReadingSummary>& summaries,
                                                         const std::string& note, const std::string& fallbackBase,
                                                         Date now = Date::now());
    // The e-mails of a scheduled run: the pupils who read in its period, less those this run
    // already reached on an earlier try. Throws what readingSummaries throws.
    std::vector<PendingReminder> scheduledSummaryReminders(const ScheduledSummary& scheduled,
                                                           const std::string& fallbackBase, Date now = Date::now());

    // The listed date due at `now`, with the period since the date before it (else the 100 days
    // before it): scheduled summaries on, mail set up, from remindFromHour (local time), at most
    // 14 days after the date, not held back by a try that failed in the last 6 hours. None on the
    // remote road, and none once the schedule has stopped. Never fails.
    std::optional<ScheduledSummary> dueScheduledSummary(Date now = Date::now()) noexcept;
    // Marks the date done when nothing was to be sent or every message went out; otherwise holds
    // the schedule back for 6 hours, to try the families not reached yet again. A write that fails
    // stops the schedule of this store with its error (summaryScheduleStop) and is thrown: the next
    // check would otherwise mail every family again. A done run reports "Sent end-of-term reading
    // summaries" to logActivity without a staff member (a library kept here logs nothing).
    void markSummaryRun(const ScheduledSummary& scheduled, const ReadingSummaryRun& run, bool nothingToSend,
                        Date now = Date::now());
    // Stops the schedule of this store for its life; the first reason is kept.
    void stopSummarySchedule(const std::string& why) noexcept;
    // Why the schedule stopped; none while it runs.
    std::optional<std::string> summaryScheduleStop() const;

private:
    // buildSummary with the pupil's picks already made (a whole class's at once); none asks for them.
    ReadingSummary buildSummary(const Student& student, const SummaryPeriod& period, Date now,
                                const std::optional<std::vector<BookSuggestion>>& picks);

    // ─── Book of the week, reading lists, news, leaderboards and the home feed ───────────────
    // What the pupils' home page and top readers show. Reads run statement after statement
    // without a transaction; every write of several statements is one transaction.
public:
    static constexpr int64_t homeFeedLimit = 20;

    // By the mode: none when off; the staff's title; or the title with most loans begun in the
    // BookOfTheWeek::weekSeconds before `now` (ties: latest loan, then the smaller key in byte
    // order). Shown through its first copy on the shelf, else its first copy with available
    // false; none when the title has no copy left. "bookOfTheWeek" (the server's clock).
    std::optional<BookOfTheWeek> bookOfTheWeek(Date now = Date::now());
    // Stores the book's title key and switches the mode to chosen; none clears the key and keeps
    // the mode. Throws bookNotFound with nothing changed. "chooseBookOfTheWeek": "bookID".
    void chooseBookOfTheWeek(std::optional<int64_t> bookID);
    // The first copy of the stored title in catalogue order, whatever the mode. "chosenBookOfTheWeek".
    std::optional<Book> chosenBookOfTheWeek();

    // By name ignoring case, then id; entries in list order with the title and authors of the
    // title's lowest-id copy (empty when no copy is left). "readingLists".
    std::vector<ReadingList> readingLists();
    // Name trimmed (empty: missingField "Name"), audience normalised, entries rewritten at
    // positions 1..n with repeated keys dropped, all in one transaction. Returned with its id,
    // the entries as given. "saveReadingList": "list".
    ReadingList saveReadingList(const ReadingList& list, Date now = Date::now());
    // Appends the book's title after the list's last position; a title already there keeps its
    // place. Throws bookNotFound; an unknown list fails on its foreign key. One transaction, so
    // two writers never take one position. "addToReadingList": "listID", "bookID".
    void addToReadingList(int64_t listID, int64_t bookID);
    // The list with its titles, in one transaction; an unknown id is no error. "deleteReadingList": "id".
    void deleteReadingList(int64_t id);
    // Newest first (posted time, then id); without `includeExpired` only the items current at
    // `now`. "news": "includeExpired" (the server's clock).
    std::vector<NewsItem> news(bool includeExpired, Date now = Date::now());
    // Title trimmed (empty: missingField "Title"); a stored item keeps its posted time. One
    // transaction. "saveNews": "item".
    NewsItem saveNews(const NewsItem& item);
    // An unknown id is no error. "deleteNews": "id".
    void deleteNews(int64_t id);

    // Pupils who have not left, by the books (title keys, counted once however often) or pages
    // (the largest count among the title's copies) given back from the period's start, in the
    // local calendar. None takes the settings' period or measure; `form` matches ignoring case,
    // `subject` (trimmed) anywhere in the subjects ignoring ASCII case. Larger first, then name;
    // competition ranks; at most `limit` (at least 1). "leaderboard": "period", "measure",
    // "form", "subject", "limit" (10 when absent; the server's clock).
    std::vector<LeaderboardEntry> leaderboard(std::optional<LeaderboardPeriod> period,
                                              std::optional<LeaderboardMeasure> measure,
                                              const std::optional<std::string>& form,
                                              const std::optional<std::string>& subject, int64_t limit,
                                              Date now = Date::now());
    // The main board's sections (per class or one), then each custom board's, none empty.
    // "leaderboardSections" (the server's clock).
    std::vector<LeaderboardSection> leaderboardSections(Date now = Date::now());
    // The forms of pupils who have not left, ignoring case in their order. "leaderboardForms".
    std::vector<std::string> leaderboardForms();

    // One listing per key that has copies, in the keys' order (a key twice lists twice): the
    // first copy on the shelf, else the first copy with the loan due back first, else held (for
    // student 0). No keys, no query. "listingsForTitles": "keys".
    std::vector<BookListing> listingsForTitles(const std::vector<std::string>& keys);
    // The automatic shelves, each offered when switched on or holding at least 3 titles.
    // "autoListOptions".
    std::vector<AutoListOption> autoListOptions();
    // The automatic shelf `id` as autoListOptions offers it, only that one counted; none when it
    // isn't offered.
    std::optional<AutoListOption> autoListOption(std::string_view id);
    // The featured book, up to HomeFeed::newsShown current news and the shelves in their fixed
    // order: recommended (a known pupil's), new, popular, the reading lists the pupil may see,
    // then the switched-on automatic shelves. "homeFeed": "studentID" (the server's clock and
    // homeFeedLimit).
    HomeFeed homeFeed(std::optional<int64_t> studentID, Date now = Date::now(), int64_t limit = homeFeedLimit);

private:
    // The title keys of the pupil's book suggestions, best first.
    std::vector<std::string> suggestedTitleKeys(int64_t studentID, int64_t limit, Date now);
    // The title keys of an automatic shelf, at most `limit`; none for an id without labels.
    std::vector<std::string> autoListTitleKeys(std::string_view id, int64_t limit);
    // Loans of each title begun at or after `since` (none: ever), returned ones included.
    std::map<std::string, int64_t> loanCountsByTitle(std::optional<Date> since);
    // The title's copies in catalogue order, shown through the first on the shelf.
    std::optional<BookOfTheWeek> featuredTitle(const std::string& titleKey, int64_t borrowedThisWeek,
                                               bool chosenByStaff);

    // ─── Reading challenges ──────────────────────────────────────────────────────────────────
    // The school's part in the challenge service's challenges: its account and the challenges it
    // joined, kept as the assets "challengeAccount" and "challengeJoined", and its reading totals.
public:
    // None when not registered; locally stored data that doesn't read is none, never a failure.
    // "challengeAccount" (administrators only: it carries the school's secret).
    std::optional<ChallengeAccount> challengeAccount();
    // None forgets the account. "saveChallengeAccount": "account".
    void saveChallengeAccount(const std::optional<ChallengeAccount>& account);
    // Locally stored data that doesn't read is none joined. "joinedChallenges" (ascending).
    std::set<int64_t> joinedChallenges();
    // Read and written in one transaction, so two stores on one file can't lose each other's
    // change; kept ascending. "setChallengeJoined": "id", "joined".
    void setChallengeJoined(int64_t id, bool joined);
    // Pupil and title pairs given back from `from` (included) to `to` (excluded), with the
    // largest page count of the title's copies, and the pupils who have not left; leavers count
    // nowhere. "challengeTotals": "from", "to".
    ChallengeTotals challengeTotals(Date from, Date to);

    // ─── Remote road ─────────────────────────────────────────────────────────────────────────
    // The generic call routines every remote-capable operation uses; defined with the working parts.
private:
    // Sends the call through the backend and decodes {"result": …} as T (an optional T reads null
    // as none). An error body raises its LibraryError, or RemoteFailure `server` with its message;
    // any other reply, or a result of another shape, raises RemoteFailure `incompatible`. The
    // backend's own failures pass through.
    template <class T>
    T remoteCall(std::string_view name, std::initializer_list<APIArg> args = {});
    template <class T>
    T remoteCall(std::string_view name, const Json& args);
    // For calls without a result: the reply's "result" must be there; its value is not examined.
    void remoteCallVoid(std::string_view name, std::initializer_list<APIArg> args = {});
    void remoteCallVoid(std::string_view name, const Json& args);
    // As remoteCall with an optional result, but every failure gives none.
    template <class T>
    std::optional<T> remoteCallOptional(std::string_view name, std::initializer_list<APIArg> args = {}) noexcept;
    template <class T>
    std::optional<T> remoteCallOptional(std::string_view name, const Json& args) noexcept;
    // A described call: its arguments in the descriptor's order, its result decoded as the
    // descriptor's (or as `As` when given); a call whose result is EmptyResult returns nothing.
    //     remoteCall(calls::checkOut, bookID, studentID, overrideLimit, …, at)
    template <class As = void, class R, class... A>
    auto remoteCall(const CallDescriptor<R, A...>& call, const typename A::Value&... values) {
        using T = std::conditional_t<std::is_void_v<As>, R, As>;
        if constexpr (std::is_same_v<T, EmptyResult>)
            remoteCallVoid(call.name, call.encode(values...));
        else
            return remoteCall<T>(call.name, call.encode(values...));
    }
    template <class T, class R, class... A>
    std::optional<T> remoteCallOptional(const CallDescriptor<R, A...>& call,
                                        const typename A::Value&... values) noexcept {
        try {
            return remoteCallOptional<T>(call.name, call.encode(values...));
        } catch (...) {
            return std::nullopt;
        }
    }
    // Sends the call and returns the reply's "result", raising what an error body carries.
    Json remoteResult(std::string_view name, const Json& args);

public:
    // The server's revision (info() failures pass on); 0 for a local store.
    int64_t remoteRevision();
};

template <>
struct RawValues<LibraryStore::ScanPreference> {
    static constexpr std::array<std::string_view, 3> texts{"any", "available", "onLoan"};
};

}  // namespace vevuvez
