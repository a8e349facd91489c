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
// added to independently. A section that needs private members opens `private:` inside itself.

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
#include <unordered_map>
#include <type_traits>
#include <vector>

#include "VevuvezKit/Catalogue/BulkEdit.hpp"
#include "VevuvezKit/Catalogue/History.hpp"
#include "VevuvezKit/Circulation/BookRequest.hpp"
#include "VevuvezKit/Circulation/BulkResult.hpp"
#include "VevuvezKit/Circulation/FastScanAction.hpp"
#include "VevuvezKit/Catalogue/Duplicates.hpp"
#include "VevuvezKit/Catalogue/Stocktake.hpp"
#include "VevuvezKit/Circulation/Fine.hpp"
#include "VevuvezKit/Core/Date.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Database/LibrarySchema.hpp"
#include "VevuvezKit/Database/SQLiteDatabase.hpp"
#include "VevuvezKit/Mail/MailRuns.hpp"
#include "VevuvezKit/Printing/LabelData.hpp"
#include "VevuvezKit/Printing/Report.hpp"
#include "VevuvezKit/Records/Availability.hpp"
#include "VevuvezKit/Staff/PasswordHash.hpp"
#include "VevuvezKit/Records/Book.hpp"
#include "VevuvezKit/Records/BookListing.hpp"
#include "VevuvezKit/Records/CustomField.hpp"
#include "VevuvezKit/Records/CustomValues.hpp"
#include "VevuvezKit/Records/LibraryError.hpp"
#include "VevuvezKit/Records/LibrarySettings.hpp"
#include "VevuvezKit/Records/Loan.hpp"
#include "VevuvezKit/Records/Reservation.hpp"
#include "VevuvezKit/Records/Student.hpp"
#include "VevuvezKit/Remote/APICoding.hpp"
#include "VevuvezKit/Remote/CallDescriptor.hpp"
#include "VevuvezKit/Remote/RemoteBackend.hpp"
#include "VevuvezKit/Reports/ReportOptions.hpp"
#include "VevuvezKit/Security/KeyVault.hpp"
#include "VevuvezKit/Security/LibraryKey.hpp"
#include "VevuvezKit/Staff/ActivityEntry.hpp"
#include "VevuvezKit/Staff/StaffMember.hpp"
#include "VevuvezKit/Store/UndoJournal.hpp"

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
    // True when the staff table can't be read, so a damaged library never opens without sign-in.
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
    // SQLiteError. Remotely "setSettings" is sent and the cache takes the record once the server
    // accepted it; a refusal or failure is thrown and the cache keeps what it had.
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
    // Local road only: whether searchBooks(search) lists the book; one indexed test of that book.
    bool bookMatchesSearch(int64_t id, const std::string& search);
    // Local road only: searchBooks(search) without a limit, reading only `columns` (code's own
    // text). The columns stored after the cover (reading level, ages, synopsis) live past its
    // bytes, so leaving them out spares reading every cover.
    std::vector<SQLiteRow> searchBookColumns(const std::string& search, std::string_view columns);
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
    // Locally every write here but renew is one BEGIN IMMEDIATE transaction, so two stores lending
    // one copy at once are serialised and the second is refused with bookOnLoan. Remotely each
    // sends its wire name with the arguments named below and makes no check or undo entry; the
    // moment goes only with "checkOut" and "checkIn".

    // Which lending checks the desk chose to skip.
    struct LendingOverrides {
        bool limit = false;        // the loan limit
        bool reservation = false;  // a copy held for another student (put back in the queue instead)
        bool fines = false;        // fines owed
        bool level = false;        // reading level
    };

    // Lends the copy, journaled as "Lend “%@” to %@". Checks in this order: bookNotFound,
    // studentNotFound, studentHasLeft, bookOnLoan, bookReserved, finesOutstanding,
    // aboveReadingLevel, loanLimitReached; the last four can be overridden. "checkOut": "bookID",
    // "studentID", "overrideLimit", "overrideReservation", "overrideFines", "overrideLevel", "at".
    Loan checkOut(int64_t bookID, int64_t studentID, bool overrideLimit, bool overrideReservation, bool overrideFines,
                  bool overrideLevel, Date at);
    // The lending steps inside the caller's transaction (checkOut's, or the API's own).
    Loan performCheckOut(int64_t bookID, int64_t studentID, Date at, LendingOverrides overrides);
    // Returns the copy, journaled as "Return “%@”": closes its open loan, charges the late fine
    // when asked and passes the copy to the title's next reservation. Throws bookNotFound,
    // bookNotOnLoan. "checkIn": "bookID", "chargeFines", "at".
    LoanDetail checkIn(int64_t bookID, bool chargeFines, Date at);
    // The return steps inside the caller's transaction: the open loan found and closed.
    LoanDetail performCheckIn(int64_t bookID, bool chargeFines, Date at);
    // Inside the caller's transaction: sets the loan's return moment (in `loan` too; a moment
    // before the loan's own is raised to it), charges its late fine when asked, then offers the
    // copy to the next reservation.
    void closeLoan(Loan& loan, Date at, bool chargeFines);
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
    // Inside the caller's transaction: cancels the student's waiting and ready reservations, the
    // copies they held passed on at `now`. Local road only.
    void cancelReservations(int64_t ofStudent, Date now = Date::now());
    // Inside the caller's transaction: a copy that is neither on loan nor held becomes ready, from
    // `at`, for the oldest waiting reservation of its title, whichever copy that named.
    void nextReservation(int64_t forTitleOf, Date at);
    // In one transaction: every ready reservation whose hold of reservationHoldDays days has ended
    // by `now` (none when that is below 1) becomes expired and its copy is passed on. Returns them,
    // expired, with the queue places they had. "expireReservations", no arguments.
    std::vector<ReservationDetail> expireReservations(Date now);

    // ─── Circulation: many books and fast scan ───────────────────────────────────────────────
    // Lending and returning a list of scanned codes at once, and what one fast-desk scan means.
public:
    // Each code trimmed; blank codes and repeats of an earlier code are passed over. Each code is
    // found by barcode or ISBN (an available copy preferred) and lent in a transaction of its own
    // through the single loan's checks, with the loan limit and the fines check skipped and held
    // copies lent only with `overrideReservations`; a refusal becomes a failure with its message
    // and the next code goes on. The journal is suspended for the run, which records one entry
    // "Lend “%@” to %@" of its own (the titles lent, the student). Throws studentNotFound first,
    // and any failure that is not a refusal. "checkOutMany": "codes", "studentID",
    // "overrideReservations".
    BulkResult checkOutMany(const std::vector<std::string>& codes, int64_t studentID, bool overrideReservations,
                            Date at);
    // As checkOutMany for returns (a copy on loan preferred), whoever has the book, late fines
    // charged; one entry "Return “%@”" for the run. "checkInMany": "codes".
    BulkResult checkInMany(const std::vector<std::string>& codes, Date at);
    // The text trimmed; an admission number (leavers too) finishes the current student or selects
    // another; else a copy by barcode or ISBN (on loan preferred without a current student,
    // available with one) is returned when out, else lent to the current student or needs one;
    // else a name search (limit 2, no leavers) that finds exactly one student, for a text of at
    // least 3 characters, counts as that student's card; else notFound. Made of the store's
    // reads, so on a server it makes their calls; their failures pass on.
    FastScanAction fastScanAction(const std::string& text, const std::optional<Student>& current);

private:
    // The rows many-book lending (with the borrower) or returning may touch: the reservations of
    // the student and of every copy of the codes' titles, those copies' loans and fines.
    std::vector<UndoScope> bulkUndoScopes(const std::vector<std::string>& codes, std::optional<int64_t> studentID);
    // Runs `each` for every code under one suspension of the journal, collecting titles and
    // refusals, and records one entry titled by `title` for what was done, also when a failure
    // that is not a refusal ends the run.
    BulkResult bulkRun(const std::vector<std::string>& codes, std::optional<int64_t> studentID,
                       const std::function<std::string(const std::vector<std::string>&)>& title,
                       const std::function<std::string(const std::string&)>& each);

    // ─── Undo journal ────────────────────────────────────────────────────────────────────────
    // Snapshots of what actions changed, for undoing the last actions of the same staff member.
    //
    // Recording protocol of every journaled change (checkOut, checkIn, the journaled saves):
    //   1. journal only when `journaling()` (local store, journal not suspended);
    //   2. build the scopes of the rows the change may touch;
    //   3. before = undoSnapshots(scopes), before the change's own BEGIN IMMEDIATE;
    //   4. make the change (its COMMIT included); a failed change records nothing;
    //   5. after = undoFingerprint(scopes);
    //   6. recordUndo(title, scopes, before, after) with the translated title.
    // A failure in 3 or 5 only means no entry; `journaled(title, scopes, change)` does all of it.
    // Operations that change many records hold an UndoSuspension for their whole run, so the
    // single-record operations they call record nothing; they may record one entry of their own.
public:
    UndoJournal undoJournal;

    bool journaling() const { return !remote_ && undoJournal.suspended == 0; }

    // Raises the journal's suspension counter while it lives, whatever way its scope is left.
    class UndoSuspension {
    public:
        explicit UndoSuspension(UndoJournal& journal) : journal_(&journal) { ++journal_->suspended; }
        ~UndoSuspension() { --journal_->suspended; }
        UndoSuspension(const UndoSuspension&) = delete;
        UndoSuspension& operator=(const UndoSuspension&) = delete;

    private:
        UndoJournal* journal_;
    };
    [[nodiscard]] UndoSuspension suspendUndo() { return UndoSuspension(undoJournal); }

    // This actor's entries of the last 600 seconds, newest first; older entries of every actor are
    // dropped first. Remotely "undoList"; any failure gives an empty list. Never fails.
    std::vector<UndoItem> undoList(Date now = Date::now());
    // Puts an entry's rows back in one transaction. Throws LibraryError undoUnavailable when this
    // actor has no such entry, or it is older than 600 s or its rows changed since (those two are
    // removed); a database failure is passed on with the entry kept. Remotely "undo" with "id".
    UndoItem undo(int64_t id, Date now = Date::now());

    // Each scope's rows ("SELECT rowid AS _rowid, * … ORDER BY rowid"); the first failing query throws.
    std::vector<UndoJournal::Snapshot> undoSnapshots(const std::vector<UndoScope>& scopes);
    // The journal's fingerprint of the scopes' rows; the first failing query throws.
    uint64_t undoFingerprint(const std::vector<UndoScope>& scopes);
    // Appends an entry stamped with undoActor, unless a fresh snapshot shows the rows unchanged
    // from `before`. Never fails.
    void recordUndo(const std::string& title, const std::vector<UndoScope>& scopes,
                    const std::vector<UndoJournal::Snapshot>& before, uint64_t after, Date now = Date::now()) noexcept;
    // Deletes the scopes' rows added since (last scope first), then writes the snapshot rows back
    // under their ids or rowids (first scope first). Opens no transaction; the first failure throws.
    void applyUndo(const UndoJournal::Entry& entry);

    // Whole student records (merging, deleting, marking leavers): the students, their custom
    // values, history, reservations, loans, fines, ratings, requests and supports, and the
    // reservations and open loans of every copy of the titles they have reserved or on loan.
    // Nine scopes.
    std::vector<UndoScope> undoScopes(const std::vector<int64_t>& forStudents);
    // Lending (with the borrower) or returning (without): the reservations of the student and of
    // every copy of the book's title, the book's loans and their fines. Three scopes.
    std::vector<UndoScope> undoScopes(int64_t forBook, std::optional<int64_t> studentID);

    // The recording protocol around `change` (which returns its result, or nothing). Only when
    // journaling: `title()` and `scopes()` are called first, then the before-snapshots are taken;
    // after the change, its fingerprint and the entry. A failing title, scopes or snapshot only
    // means no entry.
    template <class Title, class Scopes, class Change>
    auto journaled(Title&& title, Scopes&& scopes, Change&& change);

    // The local road of saving one book: `writeBook` adds it (id 0) or updates it and returns the
    // saved book. An edit is journaled over UndoScope::forBook as "Edit “%@”" (the title given, or
    // the stored one when that is empty); an addition as "Add “%@”" with empty before-snapshots,
    // so undoing it deletes the new rows. Not journaled when `journaling()` is false.
    Book journaledSave(const Book& book, const std::function<Book(const Book&)>& writeBook);
    // The same for a student: "Edit %@" / "Add %@" with the full name, UndoScope::forStudent.
    Student journaledSave(const Student& student, const std::function<Student(const Student&)>& writeStudent);

private:
    std::vector<UndoJournal::Row> undoRows(const UndoScope& scope, std::vector<int64_t>* rowids);
    template <class Record>
    Record journaledSaveRecord(const Record& record, const std::function<Record(const Record&)>& write);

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

    // The local writer under saveBook, for bulk edits and copies too. Checks, in this order:
    // bookNotFound (an id no book has), missingField "Title", the custom values, duplicateBarcode,
    // missingField "Barcode" (an existing book). A new book without a barcode gets
    // uniqueBarcode of its normalised ISBN, else of "BK" and `now` in whole seconds. The cover:
    // bytes replace the stored one; none with hasCover set keeps it; none without removes it.
    // Returns the record as given but with its id, trimmed or generated barcode, normalised ISBN,
    // trimmed title, validated custom values and whether it now has a cover.
    Book writeBook(const Book& book, Date now = Date::now());
    // The local writer under saveStudent, for the importer, bulk edits and merges. Checks:
    // studentNotFound, missingField "Student ID" then "First name", the custom values,
    // duplicateAdmissionNumber. Stores the parent's e-mail and reading level trimmed of spaces
    // and tabs and the reading age within 0 to 19; the record returned keeps those as given. The
    // leaving date, external source and id and the photo are never written here.
    Student writeStudent(const Student& student, Date now = Date::now());
    // The base, else "<base>-2", "-3"…: the first not used by any book, letter case ignored.
    std::string uniqueBarcode(const std::string& base);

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

private:
    // The checks and the cascade in one transaction, so that nothing lent meanwhile is deleted.
    void deleteBookLocally(int64_t id, Date now);
    void deleteStudentLocally(int64_t id, Date now);
    // The cascades, inside the caller's transaction; the first failure stops them.
    void deleteBookRows(int64_t id, Date now);
    void deleteStudentRows(int64_t id, Date now);

    // ─── Change history ──────────────────────────────────────────────────────────────────────
    // Field-by-field history of record edits, in table `record_history` (the `changes` column's
    // text form is RecordChange::storedText's). Writing never fails and never opens a transaction,
    // so it runs inside a save or a caller's transaction; it writes nothing on a remote store or
    // for a record id below 1.
public:
    static constexpr int64_t historyKept = 200;  // lines per record

    // recordBookHistory(old:new:): "Added" without an old book, else "Edited" with the changed
    // fields; nothing when none changed. `saved` is the book as stored by the save.
    void recordBookHistory(const std::optional<Book>& old, const Book& saved, Date at = Date::now()) noexcept;
    void recordStudentHistory(const std::optional<Student>& old, const Student& saved, Date at = Date::now()) noexcept;
    // One line naming the acting staff member ("%@ (%@)" with historySource when that is set);
    // then only the record's newest historyKept lines stay.
    void writeHistory(HistoryKind kind, int64_t recordID, const std::string& summary,
                      const std::vector<RecordChange>& changes, Date at = Date::now()) noexcept;
    // Newest first, at most `limit`. Remotely "recordHistory" with "kind", "id", "limit".
    std::vector<HistoryEntry> recordHistory(HistoryKind kind, int64_t recordID, int64_t limit = 100);
    // Every line of those records; nothing for an empty list.
    void deleteHistory(HistoryKind kind, const std::vector<int64_t>& recordIDs) noexcept;
    // The fields that differ, labelled as the record forms label them (translated), in form
    // order; custom values only of the fields `saved` carries, since a save keeps the others.
    std::vector<RecordChange> bookChanges(const Book& old, const Book& saved);
    std::vector<RecordChange> studentChanges(const Student& old, const Student& saved);

private:
    template <class Record>
    void recordRecordHistory(HistoryKind kind, const std::optional<Record>& old, const Record& saved, Date at) noexcept;
    // The acting staff member's display name, with historySource; empty for nobody.
    std::string historyWho();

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

private:
    // Requests matching a condition from code, in list order, with their supporters' names.
    std::vector<BookRequest> requestsWhere(const std::string& condition, const std::vector<SQLiteValue>& params);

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
    // Inside the caller's transaction: the late fine of a loan given back at `returnedAt`, by the
    // current settings, inserted as owed when it is at least 1. Local road only.
    void chargeLateFine(const Loan& loan, Date returnedAt);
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
    // `count` (1 to 200) new copies of the book, in one transaction, in the order made. Each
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
    // at most 5,000,000 bytes. Throws LibraryError invalidPhoto and bookNotFound. Remotely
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

private:
    // The merge inside the caller's transaction.
    Student mergeStudentRows(int64_t remove, int64_t keep, Date now);
    // Members with their loan counts, read in one statement per call.
    std::vector<DuplicateMember> bookMembers(const std::vector<Book>& books);
    std::vector<DuplicateMember> studentMembers(const std::vector<Student>& students);
    // The remote road of the look-alike checks: members of the ids the server answered.
    std::vector<DuplicateMember> remoteMembers(BulkTarget target, const std::vector<int64_t>& ids);

public:

    // ─── Bulk editing ────────────────────────────────────────────────────────────────────────
    // One detail changed for many books or students in one undoable step.
public:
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
    // alone for the year group and form and counted in `locked`. The samples are the first 6
    // changes in the ids' order. "bulkPreview": "target", "ids", "field", "value".
    BulkEditPreview bulkPreview(BulkTarget target, const BulkField& field, const std::string& value,
                                const std::vector<int64_t>& ids);
    // Makes the previewed changes through writeBook or writeStudent, each record with its change
    // history, in one transaction journaled as one entry "Change %@ for %@" (the detail's title
    // and the number changing); the number of records changed. Refuses as bulkPreview does, with
    // nothing changed. "bulkApply": as bulkPreview.
    int64_t bulkApply(BulkTarget target, const BulkField& field, const std::string& value,
                      const std::vector<int64_t>& ids, Date now);

private:
    static constexpr size_t bulkSamples = 6;
    struct BulkPlan {
        BulkEditPreview preview;
        // The records that change, in the ids' order, already holding the new value; read
        // without cover, photo and custom values, which a write then keeps as stored.
        std::vector<Book> books;
        std::vector<Student> students;
    };
    BulkPlan bulkPlan(BulkTarget target, const BulkField& field, const std::string& value,
                      const std::vector<int64_t>& ids);

public:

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
    // Returns each book shelved while on loan as the desk does, late fines charged, one
    // transaction per book with the undo journal suspended. Only the loan open at the scan is
    // closed: a book lent again since is passed over and counted apart; a book no longer out, or
    // whose return fails, is passed over. The scans stay. "returnShelvedBooks": "id".
    ShelvedReturns returnShelvedBooks(int64_t stocktakeID, Date at);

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
    // The failures remembered for a name without an enabled account; the one tried longest ago
    // is forgotten to make room.
    NameLock& nameLock(const std::string& username);
    // For a name without an enabled account: the refusal while it is locked, else none.
    std::optional<std::string> unknownNameLocked(const std::string& username, Date at);
    // The refusal for a name without an enabled account, counting the attempt.
    std::string refuseUnknownName(const std::string& username, Date at);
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

    // ─── Labels, cards and photos ────────────────────────────────────────────────────────────
    // What the label and card pages print, and the students' photos (PNG, JPEG or WebP of at most
    // largestStudentPhoto bytes, stored as given).
public:
    static constexpr size_t largestStudentPhoto = 3'000'000;
    // The photo as stored; none for no student, no photo, or any remote failure. "studentPhoto": "id".
    std::optional<Bytes> studentPhoto(int64_t id);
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

    // ─── Remote road ─────────────────────────────────────────────────────────────────────────
    // The call routines every remote-capable operation uses: by descriptor, or by name for a call
    // no descriptor describes.
public:
    // Sends the call through the backend and decodes {"result": …} as T (an optional T reads null
    // as none). An error body raises its LibraryError, or RemoteFailure `server` with its message;
    // any other reply, or a result of another shape, raises RemoteFailure `incompatible`. The
    // backend's own failures pass through.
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

template <class Title, class Scopes, class Change>
auto LibraryStore::journaled(Title&& title, Scopes&& makeScopes, Change&& change) {
    if (!journaling()) return change();
    std::string entryTitle;
    std::vector<UndoScope> scopes;
    std::optional<std::vector<UndoJournal::Snapshot>> before;
    try {
        entryTitle = title();
        scopes = makeScopes();
        before = undoSnapshots(scopes);
    } catch (...) {
        // No entry; the change runs all the same.
    }
    auto record = [&] {
        if (!before) return;
        try {
            recordUndo(entryTitle, scopes, *before, undoFingerprint(scopes));
        } catch (...) {
        }
    };
    if constexpr (std::is_void_v<decltype(change())>) {
        change();
        record();
    } else {
        auto result = change();
        record();
        return result;
    }
}

}  // namespace vevuvez
