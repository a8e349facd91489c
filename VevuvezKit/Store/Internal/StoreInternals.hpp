#pragma once

// The store's working parts: what only LibraryStore's own area files (VevuvezKit/Store/*.cpp) and
// the store's white-box tests use. LibraryStore.hpp states what the store does; this states the
// steps it is made of. Nothing outside the store includes this header.
//
// An Internals is a view of one store, made afresh where it is needed (`internals()`): it owns
// nothing, and what lasts between calls lives in LibraryStore::Working.

#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

struct sqlite3;

#include "VevuvezKit/Circulation/HolidayPeriod.hpp"
#include "VevuvezKit/Core/Calendar.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Database/SQLiteRow.hpp"
#include "VevuvezKit/Reading/SuggestionEngine.hpp"
#include "VevuvezKit/Remote/APICoding.hpp"
#include "VevuvezKit/Remote/RemoteBackend.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezKit/Store/UndoJournal.hpp"

namespace vevuvez {

struct CirculationState;

// The address family links begin with: trimmed, without trailing "/"; none unless it is an http
// or https address with a host.
std::optional<std::string> familyLinkBase(const std::string& setting);

// What the writing connection's commits did to what the reading programme keeps, shared with the
// readers of the same file (`openReader`), so that a reader takes in a lend or a return as the
// writer does rather than reading every loan again after its commit. Every commit of a writing
// connection is counted; one is described once its changes are known to be exactly lends, returns,
// ratings or writes nothing kept is made from, with no other connection's commit since the one
// before, and is otherwise a barrier, after which a reader reads again. A reader knows which commits its snapshot holds
// by sampling the count on either side of taking it: a write begun marks itself (the update hook, before anything of it
// can be seen) until its commit is counted or it is rolled back, and a snapshot taken while one is marked holds an
// unknown number.
struct ReadingLedger {
    struct Fold {
        std::pair<int64_t, int64_t> before, after;  // the writer's reading stamps around it
        std::optional<Loan> lent, returned;
        std::shared_ptr<const SuggestionChange> change;  // none when no reader could keep an engine
        bool touchesEngine = true;                       // false for a write nothing kept is made from
    };
    struct Entry {
        int64_t commit = 0;
        const void* writer = nullptr;
        int64_t changesBefore = 0, changesAfter = 0;  // the writer's row changes, the activity log's aside
        // No other connection's commit came between the writer's one before and this one: its
        // pager's data version (SQLITE_FCNTL_DATA_VERSION, which every commit of its own moves by
        // one, one that writes no page too, and those of other connections, once seen, by one
        // more) moved by its own commits alone.
        bool followsOn = false;
        bool described = false;
        std::vector<std::shared_ptr<const Fold>> folds;
    };
    // One writing connection's part.
    struct Writer {
        bool marked = false;
        int64_t changesAtEnd = 0;        // at its last commit or rollback
        int64_t changesBefore = 0;       // at the commit before the one being made
        int64_t pagerVersion = -2;       // its pager's data version after its last commit, -2 for unknown
        bool othersSeen = false;         // another connection's commit since its last counted one
        bool committing = false;         // the commit hook has seen the commit the log's hook counts
        bool lastCommitCounted = false;  // its last commit wrote pages and is `lastCommit`
        std::vector<std::shared_ptr<const Fold>> folds;  // of its last commit, as they stand
        int64_t lastCommit = -1;
        ::sqlite3* handle = nullptr;
    };
    static constexpr size_t kept = 256;

    // The one suggestion engine the readers of the file share, so that every reader serves a
    // pupil's picks from one engine rather than each keeping its own (tens to hundreds of
    // megabytes at a million loans). It takes in the described commits after `commits` in place
    // while no page holds it (a page uses it as it stands otherwise, until the readers' keeper
    // copies it, LibraryStore::prepareSuggestions), and is built again after a commit it can't.
    struct ReadersEngine {
        std::mutex lock;  // taken before `lock` below, never the other way round
        std::shared_ptr<SuggestionEngine> engine;
        int64_t commits = -1;  // the writers' commits it holds, -1 for none known
    };
    ReadersEngine readersEngine;

    std::mutex lock;
    int64_t commits = 0;  // counted
    int64_t marks = 0;    // writes begun, ever
    int64_t marked = 0;   // writes begun and not yet over
    std::deque<Entry> entries;

    // Under `lock`: the counts a reader samples on either side of taking its snapshot.
    std::pair<int64_t, int64_t> sample() const { return {marked == 0 ? commits : -1, marks}; }
};

struct LibraryStore::Working {
    // Failures of a user name that has no enabled account, kept for the store's life.
    struct NameLock {
        int64_t failures = 0;
        std::optional<Date> lockedUntil;
        Date lastAttempt;
    };

    UndoJournal undoJournal;
    std::unordered_map<std::string, NameLock> unknownNames;
    // Why the summary schedule stopped: a run's outcome couldn't be kept, so running it again
    // could mail the same families twice.
    std::optional<std::string> summaryScheduleStop;

    // What the reading programme derives from the whole library, kept while the library stays as
    // it was read: any commit of another connection or row change of this one drops it all
    // (`Internals::readingState`).
    struct BoardBook {
        int32_t title = 0;  // numbered by title key
        int64_t pages = 0;
        std::string subjects;  // ASCII letters lower case, as the subject filter compares them
    };
    struct BoardPupil {
        int64_t id = 0;
        std::string name, form;
    };
    struct BoardPupils {
        std::vector<BoardPupil> rows;  // pupils who have not left, by id
        std::unordered_map<int64_t, int32_t> index;
    };
    // What a pupil's journey and summary read of a loan's copy.
    struct LoanCopy {
        std::string title, authors, subjects, dewey, titleKey;
        int64_t pages = 0;
        int64_t id = 0;
        std::optional<uint16_t> genres;  // one bit a genre, when known already
    };
    struct Reading {
        std::pair<int64_t, int64_t> stamp{-1, -1};  // PRAGMA data_version, this connection's changes
        std::shared_ptr<SuggestionEngine> engine;   // changed in place while nobody else holds it
        std::optional<std::unordered_map<int64_t, std::string>> titleKeys;  // by copy id
        std::optional<std::map<std::string, int64_t>> allTimeCounts;        // loans by title key
        std::map<int64_t, std::vector<std::string>> mostLentEver;  // the all-time ranking's first keys, by limit
        // The copies pupils' loans showed, by id, each with its genres once worked out: no change
        // folded in alters a book, so a pupil's page after a renewal or a lend reads only the loans.
        // Shared with the loans that point at them, which may outlive a reset of what is kept.
        std::unordered_map<int64_t, std::shared_ptr<const LoanCopy>> loanCopies;
        std::optional<std::unordered_map<int64_t, BoardBook>> boardBooks;  // by copy id
        std::optional<BoardPupils> boardPupils;
        // A board's readers: each pupil's titles given back since its start as packed keys (the
        // pupil's place in boardPupils above the title's number) with the most pages among the
        // copies, in key order, and the entries they make, unranked, by pupil id.
        struct BoardReaders {
            std::vector<std::pair<uint64_t, int64_t>> titles;
            std::vector<LeaderboardEntry> entries;
        };
        // Each board's readers by the start of its period and its subject filter.
        std::map<std::pair<int64_t, std::string>, BoardReaders> boardReaders;
        // Every loan begun since `from` as (loaned_at, copy id), in time order: the counts of a
        // later start are a pass over its end.
        struct RecentLoans {
            int64_t from = 0;
            std::vector<std::pair<int64_t, int64_t>> loans;
        };
        std::optional<RecentLoans> recentLoans;
        // The recent loans counted by title since each of the last few starts asked for (the
        // week's, the popular shelf's): a later start takes off the loans that fell out of it
        // and a lend is counted in, so a page counts only what changed.
        struct TitleCount {
            int64_t n = 0;
            int64_t latest = std::numeric_limits<int64_t>::min();
        };
        struct TitleWindow {
            int64_t from = 0;
            size_t first = 0;                                         // recentLoans' first loan since `from`
            std::unordered_map<std::string_view, TitleCount> counts;  // keys of titleKeys
        };
        std::vector<TitleWindow> titleWindows;
        // The copies of the titles the home page's shelves listed, by title key, in id order: no
        // lend or return folded in changes a book, and a reader reads them cold after a commit.
        std::unordered_map<std::string, std::vector<Book>> shelfCopies;
        // Each title's genres (one bit a genre) as its copy with the lowest id gives them, in that
        // copy's id order: the automatic genre lists' titles and Settings › Home's counts.
        std::optional<std::vector<std::pair<std::string, uint16_t>>> titleGenres;
        // The automatic lists' titles by list id and limit: a lend takes off the genres' (ranked by
        // the all-time counts), a rating "loved"; a saved book drops them with everything else.
        std::map<std::pair<std::string, int64_t>, std::vector<std::string>> autoLists;
        // Folds of changes inside a write transaction still to be committed: each one's commit
        // takes it off (SQLiteDatabase::afterCommit), so what a rollback or a failed commit took
        // back leaves some and the whole state is dropped once the transaction is over.
        int64_t uncommittedFolds = 0;
        // On a reader: how many of the writer's commits what is kept holds, -1 for unknown.
        int64_t commitsHeld = -1;
    };
    Reading reading;

    // Shared by a writing store with its readers and writers of the same file; none in memory.
    std::shared_ptr<ReadingLedger> ledger;
    ReadingLedger::Writer ledgerWriter;
    // On a reader, inside readConsistently: how many of the writer's commits its snapshot holds,
    // -1 for unknown.
    int64_t snapshotCommits = -1;
    // On a reader, inside prepareSuggestions: the readers' engine may be built or copied here.
    bool preparingSuggestions = false;
    // On a reader: the readers' engine is never built here (LibraryStore::leavePicksUnbuilt).
    bool picksLeftUnbuilt = false;

    // The side bar's counts leave out an open loan or a live reservation whose copy or pupil is
    // gone, which only a file written with foreign keys off holds: this connection's own writes are
    // checked, so once the joined count matched the plain one, the plain one gives the same number
    // until another connection commits (the PRAGMA data_version it was checked at) or a restore.
    struct LinkedRows {
        std::optional<int64_t> openLoans, liveReservations;  // the data_version each was found whole at
    };
    LinkedRows linkedRows;

    // The settings as read once for a replayed batch of lends and returns: inside the batch's one
    // write transaction no other connection writes, and no lend or return changes them.
    std::optional<LibrarySettings> batchSettings;
    // The time zone as found at the batch's start, for its due dates and fines: making it is an
    // ICU zone built afresh.
    std::optional<Calendar> batchCalendar;
    // Set for a replayed batch: its activity rows are trimmed once, at its end.
    bool batchTrimsActivity = false;
    // Set while a replayed batch runs an action followed by at least a journal's worth of others:
    // if those all record an entry, this one's is pushed out before the batch ends, so only its
    // place in the journal is kept (see replayOffline for when they don't).
    bool batchEntryPushedOut = false;

    // This connection's row changes of the settings and staff tables, counted by an update hook
    // whether they were committed or not: with PRAGMA data_version for the commits of others, they
    // tell a read kept of those tables still true after this connection wrote other tables (a lend).
    struct TableWrites {
        int64_t settings = 0, staff = 0;
        int64_t activity = 0;  // the activity log's, which nothing kept is read from
    };
    TableWrites tableWrites;

    // The settings as last read outside a write transaction, and the stamp (PRAGMA data_version,
    // this connection's row changes of the settings) they were read at: every page reads them
    // several times, and nothing can have changed them while the stamp holds. A restore forgets them.
    struct KeptSettings {
        std::pair<int64_t, int64_t> stamp{-1, -1};
        std::optional<LibrarySettings> settings;
        // Kept by a save: every row holds exactly the text these settings write.
        bool written = false;
    };
    KeptSettings keptSettings;

    // Whether an enabled administrator exists (staff sign-in on), as read outside a write at the
    // stamp (PRAGMA data_version, this connection's row changes of staff): every request asks. A
    // restore forgets it.
    struct KeptLogins {
        std::pair<int64_t, int64_t> stamp{-1, -1};
        std::optional<bool> enabled;
    };
    KeptLogins keptLogins;
};

class LibraryStore::Internals {
public:
    explicit Internals(LibraryStore& store)
        : store(store), db_(store.db_), remote_(store.remote_), undoJournal(store.working_->undoJournal) {}

    LibraryStore& store;
    SQLiteDatabase& db_;
    const std::shared_ptr<RemoteBackend>& remote_;
    UndoJournal& undoJournal;

    template <class Body>
    auto transaction(Body&& body) {
        return db_.transaction(std::forward<Body>(body));
    }

    // The store's remote road routines, for the working parts and the tests of the road itself.
    template <class T>
    T remoteCall(std::string_view name, std::initializer_list<APIArg> args = {}) {
        return store.remoteCall<T>(name, args);
    }
    void remoteCallVoid(std::string_view name, std::initializer_list<APIArg> args = {}) {
        store.remoteCallVoid(name, args);
    }
    template <class T>
    std::optional<T> remoteCallOptional(std::string_view name, std::initializer_list<APIArg> args = {}) noexcept {
        return store.remoteCallOptional<T>(name, args);
    }

    // ─── Opening and keys ────────────────────────────────────────────────────────────────────
    static std::shared_ptr<LibraryStore> openExisting(const std::string& path, const LibraryKey& key, KeyVault& vault);
    static void encryptInPlace(const std::string& path, const LibraryKey& key);

    // ─── Backups ─────────────────────────────────────────────────────────────────────────────
    // Replaces each plain "*.sqlite" file of the backup folder by an encrypted copy; never throws.
    void encryptPlainBackups() noexcept;

    // ─── Custom fields ───────────────────────────────────────────────────────────────────────
    // A record's values by field id.
    CustomValues customValues(CustomFieldEntity entity, int64_t recordID);
    // Each value normalised by its field; ids of no field of the entity are dropped.
    // Throws LibraryError invalidCustomValue with the field's name and the value as given.
    CustomValues checkedCustomValues(const CustomValues& values, CustomFieldEntity entity);
    // Normalised values of one record: an empty value deletes its row. Opens no transaction;
    // the first failing statement throws.
    void saveCustomValues(const CustomValues& values, int64_t recordID);

    // ─── Finding and listing ─────────────────────────────────────────────────────────────────
    // Every column a Book needs but the cover bytes, plus the flag has_cover: the columns of every
    // statement that reads many books.
    static const std::string& bookListColumns();

    // Book.init(row:): absent columns give empty texts and zeros, never a failure. The cover when
    // the row holds it as a blob; hasCover from has_cover or the cover. No custom values.
    static Book bookFromRow(const SQLiteRow& row);
    // Student.init(row:): as bookFromRow; leftAt none for NULL. Other columns (the photo) ignored.
    static Student studentFromRow(const SQLiteRow& row);

    // A book read with the book list columns.
    std::optional<Book> bookForListing(int64_t id);
    // As searchBooks, one book per title key (its matching copy with the smallest id), at most
    // `limit`.
    std::vector<Book> searchTitles(const std::string& search, int64_t limit);
    // The books of searchBooks(search, limit), in its order, each with its stored title key (valid
    // only inside the call); `perTitle`: one book per title key (its matching copy with the
    // smallest id), `limit` titles at most, until `row` answers false. The book may be moved from.
    void forEachListedBook(const std::string& search, std::optional<int64_t> limit, bool perTitle,
                           const std::function<bool(Book&, std::string_view titleKey)>& row);
    // Whether searchBooks(search) lists the book; one indexed test of that book.
    bool bookMatchesSearch(int64_t id, const std::string& search);
    // searchBooks(search) without a limit, reading only `columns` (code's own text). The columns
    // stored after the cover (reading level, ages, synopsis) live past its bytes, so leaving them
    // out spares reading every cover.
    std::vector<SQLiteRow> searchBookColumns(const std::string& search, std::string_view columns);

    // ─── Loan and reservation queries ────────────────────────────────────────────────────────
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

    // COUNT(*) of `joined`, the rows it drops for a missing copy or pupil left out, read as the
    // cheaper `plain` while `whole` says none is missing; see Working::LinkedRows.
    int64_t linkedCount(std::optional<int64_t>& whole, const std::string& joined, const std::string& plain);

    // Loan.init(row:): returnedAt none for NULL.
    static Loan loanFromRow(const SQLiteRow& row);
    // A loan-head row; the student name trimmed of spaces and tabs, line breaks kept.
    static LoanDetail loanDetailFromRow(const SQLiteRow& row);
    // The loan with this id, returned or not.
    std::optional<LoanDetail> loanWithID(int64_t loanID);
    // The copy's latest returned loan that was out at `at` (begun by then, given back since): what
    // a return dated then already was, when it arrives after the copy went out again.
    std::optional<LoanDetail> returnedLoanCovering(int64_t bookID, Date at);
    // The offline actions applied, by what a resend of each is known by (offlineActionKey), with
    // the loan each lent or closed and what each was. Their table, "offline_actions", is made by the first action
    // kept, in its transaction, so a library that never had one is the file it was.
    // `what` is what the action was (its kind, copy and pupil); none for a key kept before it was.
    struct KeptOfflineAction {
        int64_t loanID = 0;
        std::optional<std::string> what;
    };
    std::optional<KeptOfflineAction> offlineActionKept(const std::string& key);
    void keepOfflineAction(const std::string& key, const std::string& what, int64_t loanID, Date keptUntil);
    void forgetOfflineActionsBefore(Date cutoff);
    // The pupil's loan, returned or not, of a copy the code names (as bookScanned: the barcode's,
    // else the ISBN's) that began at `at`: a lend already made, whether its key was kept or not.
    std::optional<LoanDetail> loanLentAt(int64_t studentID, const std::string& code, Date at);
    // ReservationDetail.init(row:position:): an unknown state text reads as waiting.
    static ReservationDetail reservationDetailFromRow(const SQLiteRow& row, int64_t position);

    // ─── Lending and reservations ────────────────────────────────────────────────────────────
    // Each of these runs inside the caller's transaction and opens none.

    // The calendar due dates and fines are reckoned in: the batch's, else the process's time zone now.
    Calendar calendar() const;
    // The copy and the pupil a replayed lend or return scans, chosen as bookScanned and
    // studentScanned choose them. Read whole only where a lend's reading-level check needs it
    // (`lending`, with the check on or outside a batch); otherwise only what a lend or return
    // reads of them: the copy's id, barcode, ISBN, title and authors, the pupil's id, number,
    // names, year, form and leaving. Those lie before the cover and the photo, whose pages the
    // columns after them would be reached through.
    std::optional<Book> bookScannedForDesk(const std::string& code, ScanPreference prefer, bool lending);
    std::optional<Student> studentScannedForDesk(const std::string& code);
    // Drops the oldest activity rows beyond activityKept.
    void trimActivity();

    // checkOut's lending steps (its transaction, or the API's own).
    // The copy and pupil of a lend or return as its caller read them in the same transaction, so
    // that they are not read again; whichever is not given is read.
    struct Known {
        const Book* book;  // none when left out
        const Student* student;
    };
    Loan performCheckOut(int64_t bookID, int64_t studentID, Date at, LendingOverrides overrides, Known known = {});
    // How many loans the pupil has out, as currentLoans(studentID) would list them.
    int64_t openLoanCount(int64_t studentID);
    // checkIn's return steps: the open loan found and closed.
    LoanDetail performCheckIn(int64_t bookID, bool chargeFines, Date at, Known known = {});
    // checkOut and checkIn over this store, the undo entry's names taken from what is known.
    Loan lend(int64_t bookID, int64_t studentID, LendingOverrides overrides, Date at, Known known = {});
    LoanDetail giveBack(int64_t bookID, bool chargeFines, Date at, Known known = {});
    // The undo entries' titles of a lend and of a return.
    static std::string lendTitle(const std::string& bookTitle, const std::string& studentName);
    static std::string returnTitle(const std::string& bookTitle);
    // Sets the loan's return moment (in `loan` too; a moment before the loan's own is raised to
    // it), charges its late fine when asked, then offers the copy to the next reservation.
    void closeLoan(Loan& loan, Date at, bool chargeFines);
    // Cancels the student's waiting and ready reservations, the copies they held passed on at `now`.
    void cancelReservations(int64_t ofStudent, Date now = Date::now());
    // A copy that is neither on loan nor held becomes ready, from `at`, for the oldest waiting
    // reservation of its title, whichever copy that named.
    void nextReservation(int64_t forTitleOf, Date at);

    // ─── Circulation: many books ─────────────────────────────────────────────────────────────
    // The rows many-book lending (with the borrower) or returning may touch: the reservations of
    // the student and of every copy of the codes' titles, those copies' loans and fines.
    std::vector<UndoScope> bulkUndoScopes(const std::vector<std::string>& codes, std::optional<int64_t> studentID);
    // Runs `each` for every code under one suspension of the journal and in one write transaction
    // (so each code's own transaction is a savepoint), collecting titles and refusals; records one
    // entry titled by `title` once the run committed. A failure that is not a refusal takes back
    // the whole run and records nothing.
    BulkResult bulkRun(const std::vector<std::string>& codes, std::optional<int64_t> studentID,
                       const std::function<std::string(const std::vector<std::string>&)>& title,
                       const std::function<std::string(const std::string&)>& each);

    // ─── Undo journal ────────────────────────────────────────────────────────────────────────
    // Recording protocol of every journaled change (checkOut, checkIn, the journaled saves):
    //   1. journal only when `journaling()` (local store, journal not suspended);
    //   2. BEGIN IMMEDIATE, so that steps 3 to 6 see no other connection's writes;
    //   3. build the scopes of the rows the change may touch;
    //   4. before = undoSnapshots(scopes);
    //   5. make the change (its own transactions become savepoints); a failed change records nothing;
    //   6. one snapshot after: no entry when it equals `before`, else its fingerprint is `after`;
    //   7. COMMIT, then the entry is appended with the translated title: inside an enclosing
    //      transaction (changeAsOne, a batch) only once that one commits (SQLiteDatabase::afterCommit).
    // A failure in 3, 4 or 6 only means no entry; `journaled(title, scopes, change)` does all of it.
    // Operations that change many records hold an UndoSuspension for their whole run, so the
    // single-record operations they call record nothing; they may record one entry of their own.
    bool journaling() const { return !remote_ && undoJournal.suspended == 0; }

    using UndoSuspension = LibraryStore::UndoSuspension;
    [[nodiscard]] UndoSuspension suspendUndo() { return UndoSuspension(store); }

    // Each scope's rows ("SELECT rowid AS _rowid, * … ORDER BY rowid"); the first failing query throws.
    std::vector<UndoJournal::Snapshot> undoSnapshots(const std::vector<UndoScope>& scopes);
    // The journal's fingerprint of the scopes' rows; the first failing query throws.
    uint64_t undoFingerprint(const std::vector<UndoScope>& scopes);
    // Appends an entry stamped with the acting staff member, unless a fresh snapshot shows the rows
    // unchanged from `before`. Never fails.
    void recordUndo(const std::string& title, const std::vector<UndoScope>& scopes,
                    const std::vector<UndoJournal::Snapshot>& before, uint64_t after, Date now = Date::now()) noexcept;
    // The entry completed from one snapshot of its scopes taken now: none when the rows are as
    // `before` or can't be read, else `after` is that snapshot's fingerprint. Never fails.
    std::optional<UndoJournal::Entry> undoEntryAfter(UndoJournal::Entry entry) noexcept;
    // Stamps the entry with the acting staff member and now, and appends it once the outermost
    // transaction open now commits (at once outside one); a rollback drops it.
    void appendUndo(UndoJournal::Entry entry);
    // Deletes the scopes' rows added since (last scope first), then writes the snapshot rows back
    // under their ids or rowids (first scope first). Opens no transaction; the first failure throws.
    void applyUndo(const UndoJournal::Entry& entry);

    // Whole student records (merging, deleting, marking leavers): the students, their custom
    // values, history, reservations, loans, fines, ratings, requests and supports, and the
    // reservations and open loans of every copy of the titles they have reserved or on loan.
    // Nine scopes.
    std::vector<UndoScope> undoScopes(const std::vector<int64_t>& forStudents);
    // Lending (with the borrower) or returning (without): the reservations of the student and of
    // every copy of the book's title, the book's open loan and, for a return, the loan it closes,
    // with their fines. Three scopes.
    std::vector<UndoScope> undoScopes(int64_t forBook, std::optional<int64_t> studentID);

    // The recording protocol around `change` (which returns its result, or nothing). Only when
    // journaling, and then all in one enclosing write transaction: `title()` and `scopes()` are
    // called first, then the before-snapshots are taken; after the change, one snapshot gives its
    // fingerprint; the entry is appended once that transaction committed. A failing title, scopes
    // or snapshot only means no entry; a failing change rolls back whole and records nothing.
    template <class Title, class Scopes, class Change>
    auto journaled(Title&& title, Scopes&& scopes, Change&& change);

    // The local road of saving one book: `writeBook` adds it (id 0) or updates it and returns the
    // saved book. An edit is journaled over UndoScope::forBook as "Edit “%@”" (the title given, or
    // the stored one when that is empty); an addition as "Add “%@”" with empty before-snapshots,
    // so undoing it deletes the new rows. Not journaled when `journaling()` is false.
    Book journaledSave(const Book& book, const std::function<Book(const Book&)>& writeBook);
    // The same for a student: "Edit %@" / "Add %@" with the full name, UndoScope::forStudent.
    Student journaledSave(const Student& student, const std::function<Student(const Student&)>& writeStudent);

    std::vector<UndoJournal::Row> undoRows(const UndoScope& scope, std::vector<int64_t>* rowids);
    template <class Record>
    Record journaledSaveRecord(const Record& record, const std::function<Record(const Record&)>& write);

    // ─── Saving and deleting ─────────────────────────────────────────────────────────────────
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
    // With syncLocksFields on, a stored student the school system keeps (an external id) with the
    // fields the sync writes (admission number, names, year, form, email) as stored: every save
    // but the sync's own passes here. Anyone else as given.
    Student lockedFieldsKept(const Student& student);
    // The base, else "<base>-2", "-3"…: the first not used by any book, letter case ignored.
    std::string uniqueBarcode(const std::string& base);

    // The checks and the cascade in one transaction, so that nothing lent meanwhile is deleted.
    // An entry of the activity log for the acting staff member (undoActor), written where the
    // change is made whatever road asked for it; nothing for nobody.
    void logForActing(const std::string& action, const std::string& detail, Date at) noexcept;
    void deleteBookLocally(int64_t id, Date now);
    void deleteStudentLocally(int64_t id, Date now);
    // The cascades, inside the caller's transaction; the first failure stops them.
    void deleteBookRows(int64_t id, Date now);
    void deleteStudentRows(int64_t id, Date now);

    // ─── Change history ──────────────────────────────────────────────────────────────────────
    // In table `record_history` (the `changes` column's text form is RecordChange::storedText's).
    // Writing never fails and never opens a transaction, so it runs inside a save or a caller's
    // transaction; it writes nothing on a remote store or for a record id below 1.

    // recordBookHistory(old:new:): "Added" without an old book, else "Edited" with the changed
    // fields; nothing when none changed. `saved` is the book as stored by the save.
    void recordBookHistory(const std::optional<Book>& old, const Book& saved, Date at = Date::now()) noexcept;
    void recordStudentHistory(const std::optional<Student>& old, const Student& saved, Date at = Date::now()) noexcept;
    // One line naming the acting staff member ("%@ (%@)" with the history source when that is
    // set); then only the record's newest historyKept lines stay.
    void writeHistory(HistoryKind kind, int64_t recordID, const std::string& summary,
                      const std::vector<RecordChange>& changes, Date at = Date::now()) noexcept;
    // Every line of those records; nothing for an empty list.
    void deleteHistory(HistoryKind kind, const std::vector<int64_t>& recordIDs) noexcept;
    // The fields that differ, labelled as the record forms label them (translated), in form
    // order; custom values only of the fields `saved` carries, since a save keeps the others.
    std::vector<RecordChange> bookChanges(const Book& old, const Book& saved);
    std::vector<RecordChange> studentChanges(const Student& old, const Student& saved);

    template <class Record>
    void recordRecordHistory(HistoryKind kind, const std::optional<Record>& old, const Record& saved, Date at) noexcept;
    // The acting staff member's display name, with the history source; empty for nobody.
    std::string historyWho();

    // ─── Leavers and the year end ────────────────────────────────────────────────────────────
    // Inside the caller's transaction: the student's open loans returned (no fines) or, when
    // `returnBooks` is false and some are out, leaverHasLoans "This student" before any change;
    // their reservations cancelled, `left_at` set and one history line `summary`.
    void leaveSchool(int64_t studentID, bool returnBooks, Date now, const std::string& summary);
    // The rollover's one transaction over a preview: leavers archived or held back, the others moved
    // with one history line each. No backup, no settings.
    RolloverResult applyRolloverChanges(const RolloverPreview& preview, const RolloverPlan& plan, Date now);
    // The backup taken before a rollover, and the way back to it.
    std::filesystem::path rolloverBackup(Date now);
    std::filesystem::path restoreRolloverBackup(const std::filesystem::path& backup, Date now);
    // Only a regular file, directly in this library's backup folder, named as backups are named
    // ("Library-<yyyy-MM-dd-HHmmss>.sqlite"): a path in the settings can't point elsewhere.
    bool isRolloverBackup(const std::filesystem::path& path);

    // ─── Book requests ───────────────────────────────────────────────────────────────────────
    // Requests matching a condition from code, in list order, with their supporters' names.
    std::vector<BookRequest> requestsWhere(const std::string& condition, const std::vector<SQLiteValue>& params);

    // ─── Fines ───────────────────────────────────────────────────────────────────────────────
    // Inside the caller's transaction: the late fine of a loan given back at `returnedAt`, by the
    // current settings, inserted as owed when it is at least 1.
    void chargeLateFine(const Loan& loan, Date returnedAt);

    // ─── Duplicates and merging ──────────────────────────────────────────────────────────────
    // The merge inside the caller's transaction.
    Student mergeStudentRows(int64_t remove, int64_t keep, Date now);
    // Members with their loan counts, read in one statement per call.
    std::vector<DuplicateMember> bookMembers(const std::vector<Book>& books);
    std::vector<DuplicateMember> studentMembers(const std::vector<Student>& students);
    // The remote road of the look-alike checks: members of the ids the server answered.
    std::vector<DuplicateMember> remoteMembers(BulkTarget target, const std::vector<int64_t>& ids);

    // ─── Bulk editing ────────────────────────────────────────────────────────────────────────
    struct BulkPlan {
        BulkEditPreview preview;
        // The records that change, in the ids' order, already holding the new value; read
        // without cover, photo and custom values, which a write then keeps as stored.
        std::vector<Book> books;
        std::vector<Student> students;
    };
    BulkPlan bulkPlan(BulkTarget target, const BulkField& field, const std::string& value,
                      const std::vector<int64_t>& ids);
    // The plan's preview from the one detail's column, only the samples' records read whole.
    BulkEditPreview bulkPreview(BulkTarget target, const BulkField& field, const std::string& value,
                                const std::vector<int64_t>& ids);
    // The new value as the detail takes it; throws invalidCustomValue as bulkPreview says.
    std::string bulkValue(BulkTarget target, const BulkField& field, const std::string& value);
    // A custom field's values of the listed records; none for a standard detail.
    std::unordered_map<int64_t, std::string> bulkCustomValues(const BulkField& field, const std::string& idList);

    // ─── Staff and sign-in ───────────────────────────────────────────────────────────────────
    static constexpr size_t namesRemembered = 4096;
    // Throws invalidLogin for a password that is too short.
    static void checkPassword(const std::string& password);
    // The new hash, with failures and lock cleared, in one statement. Throws staffNotFound.
    void storePassword(int64_t id, const std::string& password);
    // Throws lastAdministrator when `id` is the only enabled administrator.
    void requireAnotherAdministrator(int64_t id);
    // The refusal for a name without an enabled account, counting the attempt.
    // The remembered attempts at a name no enabled account has, made on first use.
    Working::NameLock& nameLock(const std::string& username);
    // Why a sign-in as an unknown name is refused before any key is derived, if it is.
    std::optional<std::string> unknownNameLocked(const std::string& username, Date at);
    // Counts a failed sign-in as an unknown name, as a wrong password counts for an account.
    std::string refuseUnknownName(const std::string& username, Date at);

    // ─── Reading programme ───────────────────────────────────────────────────────────────────
    // What is kept for the library as it stands, emptied first when the library changed since.
    Working::Reading& readingState();
    // The suggestion engine over the library as it stands, built on first need; throws what the
    // reads throw. On a reader, the readers' shared engine (ReadingLedger::ReadersEngine): built
    // or copied only inside prepareSuggestions while there is one to use.
    std::shared_ptr<const SuggestionEngine> suggestionEngine();
    std::shared_ptr<const SuggestionEngine> readersEngine();
    // Whether the readers' engine takes in every commit up to `upTo` (none undescribed, none
    // forgotten); under the engine's lock.
    bool readersEngineFollows(int64_t upTo);
    using ReadingStamp = std::pair<int64_t, int64_t>;
    ReadingStamp readingStamp();
    // After a lend, return or rating of this connection that began at `before`: when what is kept
    // was of the library at `before` and no other connection wrote since, the suggestion engine
    // takes in `change()` and the books' and pupils' tables stay; the rest is read again on need.
    // A return (`returned`) is folded into the boards kept as well; a lend or rating leaves them.
    // The loans begun since a moment and the all-time counts by title take in a lend (`lent`) and
    // stay through a return or a rating. Inside a transaction still open what is folded stands
    // only once that one commits.
    void readingChanged(ReadingStamp before, const std::function<SuggestionChange()>& change,
                        const Loan* returned = nullptr, const Loan* lent = nullptr);
    // The boards' readers with one more title given back, as reading them again would give.
    static void foldReturn(Working::Reading& kept, const Loan& returned);
    // What is kept with a lend, a return or a rating taken in, in place; the engine takes
    // `change()`, or is dropped when it gives none.
    static void foldInto(Working::Reading& kept, const Loan* returned, const Loan* lent,
                         const std::function<std::shared_ptr<const SuggestionChange>()>& change);
    // Tells the readers what the writer's commit made between `before` and `after` did, once it
    // has committed (or at once, after one).
    void describeCommit(ReadingStamp before, ReadingStamp after, const Loan* returned, const Loan* lent,
                        std::shared_ptr<const SuggestionChange> change);
    // A change the hooks don't see (a restore): the next commit is a barrier for the readers.
    void readingLedgerLost();
    // On a reader: the writer's commits since what is kept, taken in when each was described;
    // false when one wasn't or isn't known.
    bool foldWritersCommits(Working::Reading& kept);
    // After a write of this connection that began at `before` and touched nothing the reading
    // state is made from: everything kept stays, when it was of the library at `before` and no
    // other connection wrote since.
    void readingUntouched(ReadingStamp before);
    // The title's copy listed on the shelf now (the smallest id that can be borrowed), or none.
    std::optional<Book> shelfCopy(const std::string& titleKey);
    // The shelf of the copy's title as it is now, as a change for the engine.
    SuggestionChange shelfChanged(int64_t bookID);
    // Every copy's title key, by copy id.
    const std::unordered_map<int64_t, std::string>& titleKeysByCopy();
    // What the leaderboards look up for each return.
    const std::unordered_map<int64_t, Working::BoardBook>& boardBooks();
    const Working::BoardPupils& boardPupils();
    // What a pupil's journey and summary read of each loan and its copy.
    using LoanCopy = Working::LoanCopy;
    struct PupilLoan {
        int64_t id = 0, loanedAt = 0;
        std::optional<int64_t> returnedAt;
        const LoanCopy* copy = nullptr;
    };
    // The genres of the copy, one bit each.
    static uint16_t genreMask(const LoanCopy& copy);
    // One pupil's loans of copies still catalogued, in loan order (then id), their copies kept in
    // the reading state and held alive in `copies` for as long as the loans are used.
    using HeldCopies = std::vector<std::shared_ptr<const LoanCopy>>;
    std::vector<PupilLoan> pupilLoans(int64_t studentID, HeldCopies& copies);
    // The loans of every pupil in `wanted`, each pupil's as pupilLoans gives them, from one read of
    // the loans and one of the books (held in `copies`, by copy id).
    std::unordered_map<int64_t, std::vector<PupilLoan>> everyPupilsLoans(const std::unordered_set<int64_t>& wanted,
                                                                         std::unordered_map<int64_t, LoanCopy>& copies);
    // Every pupil's ratings, read once, by pupil.
    std::unordered_map<int64_t, std::map<std::string, BookRating>> everyPupilsRatings();
    // The school holidays as day spans, or none to test when there are none.
    static std::vector<HolidayPeriod::Days> holidaySpans(const LibrarySettings& settings);
    // The journey of the pupil with these loans and ratings.
    static ReadingJourney journeyFrom(const std::vector<PupilLoan>& loans,
                                      const std::map<std::string, BookRating>& ratings,
                                      const std::vector<HolidayPeriod::Days>& holidays, Date now);
    // One listing per title key that has copies, in the keys' order, from one circulation state.
    // With `keptCopies`, the copies of a title read once stay there (none for a title without).
    static std::vector<BookListing> titleListings(
        SQLiteDatabase& db, const CirculationState& state, const std::vector<std::string>& keys,
        std::unordered_map<std::string, std::vector<Book>>* keptCopies = nullptr);

    // ─── Recovery code ───────────────────────────────────────────────────────────────────────
    // Writes the hash of a new code and clears failures and lock; throws. No transaction of its own.
    std::string storeNewRecoveryCode();
    void writeRecoverySetting(const std::string& key, const std::string& value);
};

inline LibraryStore::Internals LibraryStore::internals() { return Internals(*this); }

template <class T>
T LibraryStore::remoteCall(std::string_view name, std::initializer_list<APIArg> args) {
    return remoteCall<T>(name, apiArgs(args));
}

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

inline void LibraryStore::remoteCallVoid(std::string_view name, std::initializer_list<APIArg> args) {
    remoteCallVoid(name, apiArgs(args));
}

template <class T>
std::optional<T> LibraryStore::remoteCallOptional(std::string_view name, std::initializer_list<APIArg> args) noexcept {
    try {
        return remoteCallOptional<T>(name, apiArgs(args));
    } catch (...) {
        return std::nullopt;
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
auto LibraryStore::Internals::journaled(Title&& title, Scopes&& makeScopes, Change&& change) {
    if (!journaling()) return change();
    if (store.working_->batchEntryPushedOut) {
        // Inside the batch action's own savepoint, which a failing change takes back.
        if constexpr (std::is_void_v<decltype(change())>) {
            change();
            appendUndo({});
            return;
        } else {
            auto result = change();
            appendUndo({});
            return result;
        }
    }
    // Everything inside one write transaction, so that no other connection's write falls between
    // the before-snapshot and the change and is later taken back with it.
    std::optional<UndoJournal::Entry> entry;
    auto begin = [&] {
        try {
            entry.emplace();
            entry->title = title();
            entry->scopes = makeScopes();
            entry->before = undoSnapshots(entry->scopes);
        } catch (...) {
            // No entry; the change runs all the same.
            entry.reset();
        }
    };
    auto finish = [&] {
        if (entry) entry = undoEntryAfter(std::move(*entry));
    };
    if constexpr (std::is_void_v<decltype(change())>) {
        db_.enclosingTransaction([&] {
            begin();
            change();
            finish();
        });
        if (entry) appendUndo(std::move(*entry));
    } else {
        auto result = db_.enclosingTransaction([&] {
            begin();
            auto changed = change();
            finish();
            return changed;
        });
        if (entry) appendUndo(std::move(*entry));
        return result;
    }
}

}  // namespace vevuvez
