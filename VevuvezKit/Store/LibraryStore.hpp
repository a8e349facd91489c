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
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VevuvezKit/API/APICoding.hpp"
#include "VevuvezKit/API/RemoteBackend.hpp"
#include "VevuvezKit/Core/Date.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Database/LibrarySchema.hpp"
#include "VevuvezKit/Database/SQLiteDatabase.hpp"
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
#include "VevuvezKit/Security/KeyVault.hpp"
#include "VevuvezKit/Security/LibraryKey.hpp"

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
    // Single-record look-ups and the lists of books and students. A missing record is none; a blank
    // code or barcode is none without a query. Local look-ups trim (spaces and line breaks) what
    // they are given; the remote road sends it unchanged.
public:
    // Every column a Book needs but the cover bytes, plus the flag has_cover: the columns of every
    // statement that reads many books.
    static constexpr std::string_view bookListColumns =
        "id, barcode, isbn, title, authors, publisher, publish_date, page_count, dewey, subjects, price,\n"
        "notes, reading_level, age_from, age_to, synopsis, added_at, cover IS NOT NULL AS has_cover";

    // Book.init(row:): absent columns give empty texts and zeros, never a failure. The cover when
    // the row holds it as a blob; hasCover from has_cover or the cover. No custom values.
    static Book bookFromRow(const SQLiteRow& row);
    // Student.init(row:): as bookFromRow; leftAt none for NULL. Other columns (the photo) ignored.
    static Student studentFromRow(const SQLiteRow& row);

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
    std::optional<Bytes> bookCover(int64_t id);
    // Books whose title, authors, ISBN, barcode, Dewey number, reading level or one of their custom
    // values contains the text (LIKE: % and _ typed act as wildcards); "" matches every book. By
    // title without regard to case, then id. Without cover bytes and custom values.
    std::vector<Book> searchBooks(const std::string& search, std::optional<int64_t> limit = std::nullopt);
    // As searchBooks over names (also first and last together), admission number, form, year group
    // and custom values; by last name, first name, id. Leavers only with `includeLeft`.
    std::vector<Student> searchStudents(const std::string& search, std::optional<int64_t> limit, bool includeLeft);
    // Local road only: a book read with the book list columns.
    std::optional<Book> bookForListing(int64_t id);
    // Local road only: as searchBooks, one book per title key (its matching copy with the smallest
    // id), at most `limit`.
    std::vector<Book> searchTitles(const std::string& search, int64_t limit);
    // copies(ofBook:): every book with the title key of this one, itself included, by id, read with
    // the book list columns; empty for an unknown id.
    std::vector<Book> copies(int64_t ofBook);

    // ─── Loan and reservation queries ────────────────────────────────────────────────────────
    // Loans, reservations and their details. Rows whose book or student no longer exists are never
    // listed. Limits go straight to SQL.
public:
    // The statement heads the loan and reservation lists are read with; each query adds its tail.
    static constexpr std::string_view loanHead =
        "SELECT loans.*, books.title AS book_title, books.barcode AS book_barcode,\n"
        "       students.first_name || ' ' || students.last_name AS student_name,\n"
        "       students.admission_number AS admission_number\n"
        "FROM loans\n"
        "JOIN books ON books.id = loans.book_id\n"
        "JOIN students ON students.id = loans.student_id";
    static constexpr std::string_view reservationHead =
        "SELECT reservations.*, books.title AS book_title, books.barcode AS book_barcode, "
        "books.title_key AS title_key,\n"
        "       students.first_name || ' ' || students.last_name AS student_name,\n"
        "       students.admission_number AS admission_number\n"
        "FROM reservations\n"
        "JOIN books ON books.id = reservations.book_id\n"
        "JOIN students ON students.id = reservations.student_id";

    // Loan.init(row:): returnedAt none for NULL.
    static Loan loanFromRow(const SQLiteRow& row);
    // A loan-head row; the student name trimmed of spaces and tabs, line breaks kept.
    static LoanDetail loanDetailFromRow(const SQLiteRow& row);
    // ReservationDetail.init(row:position:): an unknown state text reads as waiting.
    static ReservationDetail reservationDetailFromRow(const SQLiteRow& row, int64_t position);

    // The copy's open loan.
    std::optional<LoanDetail> activeLoan(int64_t bookID);
    // Open loans, of one student or of everyone; soonest due first, then by id.
    std::vector<LoanDetail> currentLoans(std::optional<int64_t> studentID = std::nullopt);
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

    // ─── Catalogue: copies and covers ────────────────────────────────────────────────────────
    // Copies of one title, book covers.
public:
    // Books per title key.
    std::map<std::string, int64_t> copyCounts();

    // ─── Staff and sign-in ───────────────────────────────────────────────────────────────────
    // Staff accounts, roles, sign-in and lockout.
public:

    // ─── Activity log ────────────────────────────────────────────────────────────────────────
    // Who did what, newest first.
public:

    // ─── Recovery code ───────────────────────────────────────────────────────────────────────
    // The administrator recovery code.
public:

    // ─── Student ID numbering ────────────────────────────────────────────────────────────────
    // Admission numbers made from the prefix, digits and start of the settings.
public:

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
