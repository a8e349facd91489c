/*
 * Checks lending, returning and the settling of fines, both on a local database and through a
 * canned remote backend. The local tests build a small library in a known state, act on it through
 * the store, and compare the results with rows read straight from the tables, so the stored state
 * is checked apart from what the store reports. In a bulk run a refused code is listed and the
 * others go on, whereas a database failure or a killed process must leave nothing of the run
 * behind. The remote tests queue their replies first and then compare the bodies that were sent.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlcipher/sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string_view>

#include "QueryFixture.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"
#include "VevuvezKit/tests/Support/CannedBackend.hpp"

using namespace vevuvez;
using vevuvez::testing::QueryLibrary;
using vevuvez::testing::refusal;

namespace {

constexpr int64_t day = QueryLibrary::day;
// The fixture's fixed time, handed to the calls below so that due dates and days late come out the
// same on every run.
const Date moment = Date::fromDatabase(QueryLibrary::now);
const char* const isbn = "9780140328721";

// Two copies of one ISBN (A2 out to Ben), a free book, a book out to Ben and one out to Ada;
// three pupils, two sharing a surname, and a leaver.
struct Classroom : QueryLibrary {
    // These initialisers write rows as well as keeping their ids. They run in the order declared,
    // after the base is built and before the constructor body, which needs the ids for its loans.
    int64_t copyA = addBook("A1", "Owl Hill", isbn);
    int64_t copyB = addBook("A2", "Owl Hill", isbn);
    int64_t free = addBook("C1", "Fox Wood");
    int64_t bensBook = addBook("D1", "Deep Sea");
    int64_t adasBook = addBook("E1", "Elm Row");
    int64_t ada = addStudent("S1", "Ada", "Lovelace");
    int64_t ben = addStudent("S2", "Ben", "Okri");
    int64_t bea = addStudent("S3", "Bea", "Okri");
    int64_t lee = addStudent("S9", "Lee", "Gone", now - day);

    // At `moment` Ben's two loans are six days late and Ada's has twelve days left. The fines test
    // counts on this: six days at 10 a day make 60 for Ben and nothing for Ada.
    Classroom() {
        lend(copyB, ben, now - 20 * day, now - 6 * day);
        lend(bensBook, ben, now - 20 * day, now - 6 * day);
        lend(adasBook, ada, now - 2 * day, now + 12 * day);
    }

    void settings(const std::function<void(LibrarySettings&)>& change) { store->updateSettings(change); }
    // Exactly one open loan must match, so a doubled row reads as false, just as a missing one
    // does.
    bool isOut(int64_t book, int64_t to) {
        return count("loans WHERE returned_at IS NULL AND book_id = " + std::to_string(book) +
                     " AND student_id = " + std::to_string(to)) == 1;
    }
    std::string state(int64_t reservation) {
        return db->query("SELECT state FROM reservations WHERE id = ?", {reservation})[0].string("state");
    }
    std::optional<Student> pupil(int64_t id) { return store->student(id); }
};

// One line per action, naming copies by barcode and students by admission number.
std::string describe(const FastScanAction& action) {
    // `as` yields something false for any other kind, so the tests can run in turn. The last line
    // dereferences without a test, so NotFound has to be the one kind left: a new kind of action
    // needs its own branch above it.
    if (auto a = action.as<FastScanAction::SelectStudent>()) return "select " + a->student.admissionNumber;
    if (auto a = action.as<FastScanAction::FinishStudent>()) return "finish " + a->student.admissionNumber;
    if (auto a = action.as<FastScanAction::Lend>())
        return "lend " + a->book.barcode + " to " + a->student.admissionNumber;
    if (auto a = action.as<FastScanAction::ReturnBook>()) return "return " + a->book.barcode;
    if (auto a = action.as<FastScanAction::NeedStudent>()) return "need a student for " + a->book.barcode;
    return "not found “" + action.as<FastScanAction::NotFound>()->text + "”";
}

using Failures = std::vector<BulkResult::Failure>;

}  // namespace

// The meaning depends on the text and on the student already selected. The current student's own
// card finishes, another card switches to that student. A copy that is out is taken back, and one
// on the shelf is lent or, with nobody selected, asks for a student.
TEST(FastScan, WhatAScanMeans) {
    Classroom room;
    struct Case {
        const char* text;
        std::optional<int64_t> current;
        std::string expected;
    };
    // Names are tried with limits: "Ada" has three letters and is enough, "Ad" has two and is not,
    // though it would fit just one pupil. Lee can be selected by card S9 but not by surname.
    const Case cases[] = {
        {" s1 \n", std::nullopt, "select S1"},  // trimmed, any letter case
        {"S1", room.ada, "finish S1"},
        {"S2", room.ada, "select S2"},
        {"S9", std::nullopt, "select S9"},  // a leaver's card still selects
        {"D1", room.ada, "return D1"},      // out to someone else
        {"E1", room.ada, "return E1"},      // out to the current student: taken back, not lent
        {"D1", std::nullopt, "return D1"},
        {isbn, std::nullopt, "return A2"},  // several copies, no student: the one that is out
        {isbn, room.ada, "lend A1 to S1"},  // with a student: the one on the shelf
        {"C1", std::nullopt, "need a student for C1"},
        {"C1", room.bea, "lend C1 to S3"},
        {"  nothing here ", room.ada, "not found “nothing here”"},
        {"Lovelace", std::nullopt, "select S1"},  // one name match
        {"Ada", room.ada, "finish S1"},
        {"Ad", std::nullopt, "not found “Ad”"},      // too short for a name
        {"Okri", std::nullopt, "not found “Okri”"},  // two matches
        {"Gone", std::nullopt, "not found “Gone”"},  // leavers are not searched
        {" \t\n", std::nullopt, "not found “”"},
    };
    for (const auto& c : cases) {
        std::optional<Student> current;
        if (c.current) current = room.pupil(*c.current);
        EXPECT_EQ(describe(room.store->fastScanAction(c.text, current)), c.expected)
            << "“" << c.text << "” with " << (current ? current->fullName() : "nobody");
    }
    // The payloads are the records themselves.
    auto lend = room.store->fastScanAction("C1", room.pupil(room.ada));
    // An ASSERT, because the next lines dereference the result.
    ASSERT_TRUE(lend.as<FastScanAction::Lend>());
    EXPECT_EQ(lend.as<FastScanAction::Lend>()->book.title, "Fox Wood");
    EXPECT_EQ(lend.as<FastScanAction::Lend>()->student, *room.pupil(room.ada));
}

// With a backend in place of a file, the store still decides here what the scan means, from
// several read calls.
TEST(FastScan, OnAServerItMakesTheReadsCalls) {
    auto backend = std::make_shared<vevuvez::testing::CannedBackend>();
    LibraryStore store(backend);
    Book book{.id = 4, .barcode = "C1", .title = "Fox Wood", .addedAt = moment};
    // A null reply means no card matched; the null for `activeLoan` below means that the copy is
    // on the shelf.
    backend->reply("studentScanned", nullptr);
    backend->reply("bookScanned", book.toJson());
    backend->reply("activeLoan", nullptr);
    // Drops anything recorded so far, so that `calls[1]` below is the second call of the scan
    // itself.
    backend->calls.clear();
    EXPECT_EQ(store.fastScanAction(" C1\n", std::nullopt), FastScanAction::needStudent(book));
    EXPECT_EQ(backend->callNames(), (std::vector<std::string>{"studentScanned", "bookScanned", "activeLoan"}));
    // The code is sent trimmed. With no student selected the copy wanted is one that is out, hence
    // the "onLoan" preference.
    EXPECT_EQ(backend->calls[1].body, (Json{{"code", "C1"}, {"prefer", "onLoan"}}));

    // A failed call has to reach the caller. Taken for "no such student", it would let the scan go
    // on to look for a book.
    backend->failures.emplace("studentScanned", RemoteFailure::unexpectedReply());
    EXPECT_THROW(store.fastScanAction("S1", std::nullopt), RemoteFailure);
}

TEST(CheckOutMany, Cases) {
    struct Case {
        const char* what;
        // Null when a case needs no preparation. It is tested before the call, as calling an empty
        // std::function throws.
        std::function<void(Classroom&)> setup;
        // Codes are trimmed, blanks dropped and repeats taken once. In the ISBN case A1 lends the
        // first copy, the first ISBN finds A2, and the second ISBN is dropped as a repeat; looked
        // up again, it would find no copy left on the shelf and add a failure.
        std::vector<std::string> codes;
        bool overrideReservations;
        std::vector<std::string> titles;
        Failures failures;
    };
    // A "ready" reservation means the copy is being kept for Ben, so lending it to Ada is refused
    // unless the run overrides reservations.
    auto heldForBen = [](Classroom& r) { r.reserve(r.free, r.ben, "ready"); };
    const Case cases[] = {
        {"blank and repeated codes",
         nullptr,
         {"C1", "  ", "", " C1\n", "A1", "C1"},
         false,
         {"Fox Wood", "Owl Hill"},
         {}},
        {"a copy already out", nullptr, {"D1"}, false, {}, {{"D1", "Deep Sea is already on loan to Ben Okri."}}},
        {"a copy held for another", heldForBen, {"C1"}, false, {}, {{"C1", "Fox Wood is being kept for Ben Okri."}}},
        {"a held copy overridden", heldForBen, {"C1"}, true, {"Fox Wood"}, {}},
        {"good and bad codes",
         nullptr,
         {"C1", " ZZ9 ", "E1", "A1"},
         false,
         {"Fox Wood", "Owl Hill"},
         {{"ZZ9", "No book matches that barcode."}, {"E1", "Elm Row is already on loan to Ada Lovelace."}}},
        // By barcode the first copy, then by ISBN the other one on the shelf.
        {"an ISBN after a copy of it",
         [](Classroom& r) { r.db->query("UPDATE loans SET returned_at = 1"); },
         {"A1", isbn, isbn},
         false,
         {"Owl Hill", "Owl Hill"},
         {}},
        {"no loan limit and no fines check",
         [](Classroom& r) {
             // Ada already has one book out and gets a fine of 500 on it, so she is at the loan
             // limit and over the fine threshold. Both codes are still lent, so a bulk run applies
             // neither check.
             r.settings([](LibrarySettings& s) {
                 s.maxLoansPerStudent = 1;
                 s.finesEnabled = true;
                 s.fineBlockAt = 1;
             });
             r.db->query(
                 "INSERT INTO fines(loan_id, student_id, amount, days_late, created_at, state) "
                 "SELECT id, student_id, 500, 5, 0, 'owed' FROM loans WHERE book_id = ?",
                 {r.adasBook});
         },
         {"C1", "A1"},
         false,
         {"Fox Wood", "Owl Hill"},
         {}},
        {"the reading level still counts",
         [](Classroom& r) {
             // Fox Wood starts at age 12 and Ada reads at 8, so it is refused. Owl Hill is given
             // no age and goes through in the same run.
             r.settings([](LibrarySettings& s) { s.limitByReadingLevel = true; });
             r.db->query("UPDATE books SET age_from = 12 WHERE id = ?", {r.free});
             r.db->query("UPDATE students SET reading_age = 8 WHERE id = ?", {r.ada});
         },
         {"C1", "A1"},
         false,
         {"Owl Hill"},
         {{"C1", "“Fox Wood” is written for ages 12 and up, and Ada reads at about 8."}}},
        {"no codes", nullptr, {"", "\n"}, false, {}, {}},
    };
    for (const auto& c : cases) {
        Classroom room;
        if (c.setup) c.setup(room);
        // The starting count depends on the set-up: normally three open loans, but none once the
        // ISBN case has returned them all. Comparing the difference suits both.
        int64_t before = room.count("loans WHERE returned_at IS NULL");
        BulkResult result = room.store->checkOutMany(c.codes, room.ada, c.overrideReservations, moment);
        EXPECT_EQ(result.titles, c.titles) << c.what;
        EXPECT_EQ(result.failures, c.failures) << c.what;
        EXPECT_EQ(room.count("loans WHERE returned_at IS NULL"), before + int64_t(c.titles.size())) << c.what;
        // The journal is suspended during a run so that single loans don't record entries of their
        // own. It must be back at zero even when codes were refused.
        EXPECT_EQ(LibraryStore::Internals(*room.store).undoJournal.suspended, 0) << c.what;
    }
}

TEST(CheckOutMany, LendsAsASingleLoanDoes) {
    Classroom room;
    room.settings([](LibrarySettings& s) { s.loanDays = 21; });
    int64_t held = room.reserve(room.free, room.ben, "ready");
    // Ada waits for A2 but borrows A1. Her reservation is fulfilled all the same, as both are
    // copies of one title.
    int64_t adaWaits = room.reserve(room.copyB, room.ada, "waiting");
    auto result = room.store->checkOutMany({"C1", "A1"}, room.ada, true, moment);
    ASSERT_TRUE(result.failures.empty());
    EXPECT_TRUE(room.isOut(room.free, room.ada));
    EXPECT_TRUE(room.isOut(room.copyA, room.ada));
    // The loans made in the set-up began 2 and 20 days earlier, so this time picks out the two of
    // this run. DISTINCT folds equal dates together: one row means both loans share a due date.
    auto due = room.db->query("SELECT DISTINCT due_at FROM loans WHERE loaned_at = ?", {QueryLibrary::now});
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0].int_("due_at"), QueryLibrary::now + 21 * day);
    EXPECT_EQ(room.state(held), "waiting");        // overridden: back in the queue
    EXPECT_EQ(room.state(adaWaits), "fulfilled");  // Ada now has the title

    // A leaver is refused code by code; an unknown borrower fails the whole call.
    auto left = room.store->checkOutMany({"D1", "E1"}, room.lee, false, moment);
    EXPECT_EQ(left.failures,
              (Failures{{"D1", "Lee Gone has left the school."}, {"E1", "Lee Gone has left the school."}}));
    // The empty list is refused too, so the borrower is checked for the run as a whole and not
    // just when a code is handled.
    for (const std::vector<std::string>& codes : {std::vector<std::string>{"C1"}, std::vector<std::string>{}})
        EXPECT_EQ(refusal([&] { room.store->checkOutMany(codes, 999, false, moment); }),
                  LibraryError::studentNotFound());
    EXPECT_FALSE(room.isOut(room.free, 999));
}

TEST(CheckInMany, Cases) {
    struct Case {
        const char* what;
        std::vector<std::string> codes;
        std::vector<std::string> titles;
        Failures failures;
    };
    // In the ISBN case A1 is on the shelf and A2 is out. Settling on A1 would give a "not
    // currently on loan" failure in place of the title.
    const Case cases[] = {
        {"whoever borrowed them", {"D1", "E1"}, {"Deep Sea", "Elm Row"}, {}},
        {"blank and repeated codes", {"\tD1", "", "D1", " "}, {"Deep Sea"}, {}},
        {"a copy on the shelf", {"C1", "D1"}, {"Deep Sea"}, {{"C1", "Fox Wood is not currently on loan."}}},
        {"an unknown code", {"D1", "nope"}, {"Deep Sea"}, {{"nope", "No book matches that barcode."}}},
        {"an ISBN gives back the copy that is out", {isbn}, {"Owl Hill"}, {}},
    };
    for (const auto& c : cases) {
        Classroom room;
        int64_t before = room.count("loans WHERE returned_at IS NULL");
        BulkResult result = room.store->checkInMany(c.codes, moment);
        EXPECT_EQ(result.titles, c.titles) << c.what;
        EXPECT_EQ(result.failures, c.failures) << c.what;
        EXPECT_EQ(room.count("loans WHERE returned_at IS NULL"), before - int64_t(c.titles.size())) << c.what;
    }
    // Both copies are called Owl Hill, so the title can't tell which one came back. The loan row
    // can.
    Classroom room;
    room.store->checkInMany({isbn}, moment);
    EXPECT_FALSE(room.isOut(room.copyB, room.ben));
}

TEST(CheckInMany, ChargesLateFinesAndReadiesTheNextReservation) {
    Classroom room;
    room.settings([](LibrarySettings& s) {
        s.finesEnabled = true;
        s.finePerDay = 10;
    });
    // Ada waits for the book Ben has, so his return should make her reservation ready.
    int64_t adaWaits = room.reserve(room.bensBook, room.ada, "waiting");
    room.store->checkInMany({"D1", "E1"}, moment);
    EXPECT_EQ(room.store->fineBalance(room.ben), 60);  // six days late
    EXPECT_EQ(room.store->fineBalance(room.ada), 0);   // returned early
    EXPECT_EQ(room.state(adaWaits), "ready");
}

TEST(ManyBooks, OneUndoEntryForTheRun) {
    Classroom room;
    LibraryStore::ActingAs acting(*room.store, 3);
    // `start` and `lent` hold the circulation rows as text at two points. Each undo has to bring
    // back one of them exactly.
    std::string start = room.circulationRows();
    room.store->checkOutMany({"C1", "nope", "A1"}, room.bea, false, moment);
    auto items = room.store->undoList();
    ASSERT_EQ(items.size(), 1u);
    // The refused code "nope" has no part in the entry's title.
    EXPECT_EQ(items[0].title, "Lend “Fox Wood, Owl Hill” to Bea Okri");
    std::string lent = room.circulationRows();

    // One run may end loans of several pupils: C1 and A1 come back from Bea, D1 from Ben.
    room.store->checkInMany({"C1", "D1", "A1"}, moment.adding(day));
    items = room.store->undoList();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].title, "Return “Fox Wood, Deep Sea, Owl Hill”");

    // The newest entry comes first in the list and is undone first, because the returns rest on
    // the loans below them. `items` was read before this undo, so index 1 still names the lending.
    room.store->undo(items[0].id);
    EXPECT_EQ(room.circulationRows(), lent);
    room.store->undo(items[1].id);
    EXPECT_EQ(room.circulationRows(), start);

    // Nothing done, nothing recorded.
    room.store->checkInMany({"C1", "nope"}, moment);
    // C1 went back on the shelf with the last undo, so both codes were refused. The two undone
    // entries are gone from the list as well.
    EXPECT_TRUE(room.store->undoList().empty());
}

TEST(ManyBooks, AFailureTakesBackTheWholeRunAndLiftsTheSuspension) {
    Classroom room;
    // A database failure on the second code, not a refusal: none of the set is lent.
    room.db->execute("CREATE TRIGGER jam BEFORE INSERT ON loans WHEN NEW.book_id = " + std::to_string(room.copyA) +
                     " BEGIN SELECT RAISE(ABORT, 'jammed'); END");
    std::string start = room.circulationRows();
    // By the time the trigger stops A1, C1 has been lent. Rows equal to `start` therefore mean
    // that the finished loan was rolled back too, and the error is thrown where a refusal would be
    // listed.
    EXPECT_THROW(room.store->checkOutMany({"C1", "A1", "D1"}, room.ada, false, moment), SQLiteError);
    EXPECT_EQ(LibraryStore::Internals(*room.store).undoJournal.suspended, 0);
    EXPECT_EQ(room.circulationRows(), start);
    EXPECT_TRUE(room.store->undoList().empty());
    // A transaction left open here would take in the single loan below, which could then be lost
    // with it.
    EXPECT_FALSE(LibraryStore::Internals(*room.store).db_.inTransaction());

    // Single loans journal again afterwards.
    room.store->checkOut(room.free, room.ada, {}, moment);
    // Had the suspension outlived the failure, this loan would be made but not recorded.
    EXPECT_EQ(room.store->undoList().size(), 1u);
}

// Another process lends or returns a set and is killed as its second book's loan row is written:
// the library holds all of the set or none of it.
TEST(ManyBooks, AKillMidwayLeavesNoPartOfTheSetDone) {
    for (bool lending : {true, false}) {
        SCOPED_TRACE(lending ? "lending" : "returning");
        Classroom room;
        // To be returned, C1 and A1 must be out first. D1 already is, on loan to Ben.
        if (!lending) room.store->checkOutMany({"C1", "A1"}, room.ada, false, moment);
        std::string start = room.circulationRows();
        // A separate process is needed because SIGKILL runs no destructor or handler. No clean-up
        // code of the store gets a turn, so the file is left just as SQLite had it at that moment.
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child opens its own store, since an SQLite connection must not be used across a
            // fork.
            LibraryStore store(room.path, room.fileKey);
            // Static because the hook is a plain C function and its lambda can't capture. The
            // parent doesn't touch it, so each child starts from 0.
            static int written = 0;
            sqlite3_update_hook(
                LibraryStore::Internals(store).db_.handle(),
                [](void*, int, const char*, const char* table, sqlite3_int64) {
                    // The hook runs for each changed row. The first loans row passes, and the kill
                    // comes at the second, with one book done and the set unfinished.
                    if (std::string_view(table) == "loans" && ++written == 2) ::kill(::getpid(), SIGKILL);
                },
                nullptr);
            // Both ways out use `_exit`, so the child doesn't go on to run the rest of the tests
            // as a second copy of the program.
            try {
                if (lending)
                    store.checkOutMany({"C1", "A1", "D1"}, room.bea, true, moment);
                else
                    store.checkInMany({"C1", "A1", "D1"}, moment.adding(day));
            } catch (...) {
                ::_exit(2);
            }
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // Any other ending means the kill didn't happen midway: exit code 0 says the run finished,
        // 2 that it threw. The checks below would then prove nothing.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
        LibraryStore reopened(room.path, room.fileKey);
        EXPECT_EQ(room.circulationRows(), start);
        EXPECT_EQ(room.db->query("PRAGMA integrity_check")[0].string("integrity_check"), "ok");
    }
}

TEST(ManyBooks, RemoteRoad) {
    auto backend = std::make_shared<vevuvez::testing::CannedBackend>();
    LibraryStore store(backend);
    BulkResult answer{.titles = {"Owl Hill"}, .failures = {{"X", "No book matches that barcode."}}};
    backend->reply("checkOutMany", answer.toJson());
    // The codes go out as given, with the space and the repeat, so cleaning them is left to the
    // server. The body compared next carries no time either.
    EXPECT_EQ(store.checkOutMany({" A1", "X", "X"}, 7, true, moment), answer);
    EXPECT_EQ(backend->calls.back().body,
              (Json{{"codes", {" A1", "X", "X"}}, {"studentID", 7}, {"overrideReservations", true}}));
    backend->reply("checkInMany", BulkResult{}.toJson());
    EXPECT_EQ(store.checkInMany({"A1"}, moment), BulkResult{});
    EXPECT_EQ(backend->calls.back().body, (Json{{"codes", {"A1"}}}));
    // The canned reply was made by `toJson` itself, so a round trip would not notice a renamed
    // key. This fixes the names.
    EXPECT_EQ(answer.toJson(), (Json{{"titles", {"Owl Hill"}},
                                     {"failures", {{{"code", "X"}, {"message", "No book matches that barcode."}}}}}));
}

namespace {

// Ada owes two fines and Ben one; Ada paid one long ago.
struct FineBook : Classroom {
    int64_t owedA, owedB, bens, paid;
    // The amounts differ so that a balance shows which fines remain: Ada owes 100 + 200 = 300, and
    // 200 once the first is settled. They also keep the barcodes apart, F100 to F400.
    FineBook() {
        owedA = fine(ada, "owed", 100);
        owedB = fine(ada, "owed", 200);
        bens = fine(ben, "owed", 300);
        paid = fine(ada, "paid", 400, now - 30 * day);
    }
    // Writes the rows directly, without going through a late return. Each fine gets its own loan,
    // due 20 days ago and returned 10 days ago, which agrees with the 10 days late in the insert.
    int64_t fine(int64_t student, const char* state, int64_t amount, std::optional<int64_t> settled = std::nullopt) {
        int64_t book = addBook("F" + std::to_string(amount), "Fined " + std::to_string(amount));
        int64_t loan = lend(book, student, now - 30 * day, now - 20 * day, now - 10 * day);
        db->query(
            "INSERT INTO fines(loan_id, student_id, amount, days_late, created_at, state, settled_at) "
            "VALUES(?,?,?,10,?,?,?)",
            {loan, student, amount, now - 10 * day, state, settled});
        return db->lastInsertRowID();
    }
    SQLiteRow row(int64_t fine) { return db->query("SELECT * FROM fines WHERE id = ?", {fine})[0]; }
};

}  // namespace

TEST(SettlingFines, OneFinePaidOrWaived) {
    for (FineState state : {FineState::paid, FineState::waived}) {
        FineBook fines;
        std::string name(rawValue(state));
        // Half a second past `moment`, yet the stored time is `moment` itself: the fraction is
        // dropped.
        fines.store->settleFine(fines.owedA, state, moment.adding(0.5));
        auto row = fines.row(fines.owedA);
        EXPECT_EQ(row.string("state"), name);
        EXPECT_EQ(row.int_("settled_at"), QueryLibrary::now);
        EXPECT_EQ(fines.store->fineBalance(fines.ada), 200) << name;
        EXPECT_EQ(fines.row(fines.owedB).string("state"), "owed");

        // Settled once, it can't be settled again, nor can a fine that isn't there.
        for (FineState again : {FineState::paid, FineState::waived}) {
            EXPECT_EQ(refusal([&] { fines.store->settleFine(fines.owedA, again, moment.adding(day)); }),
                      LibraryError::fineNotFound());
        }
        EXPECT_EQ(refusal([&] { fines.store->settleFine(999, state, moment); }), LibraryError::fineNotFound());
        // The refused attempts used a time one day later, so an unchanged value shows that they
        // wrote nothing.
        EXPECT_EQ(fines.row(fines.owedA).int_("settled_at"), QueryLibrary::now);

        auto items = fines.store->undoList();
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].title, state == FineState::paid ? "Mark a fine as paid" : "Waive a fine");
        fines.store->undo(items[0].id);
        EXPECT_EQ(fines.row(fines.owedA).string("state"), "owed");
        // Undo has to clear the time along with the state, or an owed fine would still carry a
        // settlement date.
        EXPECT_TRUE(fines.row(fines.owedA).value("settled_at")->isNull());
    }
}

TEST(SettlingFines, AllOfAStudentsFines) {
    for (FineState state : {FineState::paid, FineState::waived}) {
        FineBook fines;
        // The answer is the number of fines settled by this call, so Ada's older paid fine is not
        // in it.
        EXPECT_EQ(fines.store->settleAllFines(fines.ada, state, moment), 2);
        for (int64_t id : {fines.owedA, fines.owedB}) {
            EXPECT_EQ(fines.row(id).string("state"), rawValue(state));
            EXPECT_EQ(fines.row(id).int_("settled_at"), QueryLibrary::now);
        }
        EXPECT_EQ(fines.row(fines.paid).int_("settled_at"), QueryLibrary::now - 30 * day);  // left as it was
        EXPECT_EQ(fines.row(fines.bens).string("state"), "owed");
        EXPECT_EQ(fines.store->fineBalance(fines.ada), 0);
        // Nothing left to settle is 0 and no error, and so is an unknown student on the next line.
        // Settling a single missing fine is refused instead.
        EXPECT_EQ(fines.store->settleAllFines(fines.ada, state, moment), 0);
        EXPECT_EQ(fines.store->settleAllFines(999, state, moment), 0);
    }
}

TEST(SettlingFines, OwedIsNoSettlement) {
    FineBook fines;
    // The state is refused before anything is written: the row keeps its null time and no undo
    // entry appears.
    EXPECT_THROW(fines.store->settleFine(fines.owedA, FineState::owed, moment), InvalidArgument);
    EXPECT_THROW(fines.store->settleAllFines(fines.ada, FineState::owed, moment), InvalidArgument);
    EXPECT_TRUE(fines.row(fines.owedA).value("settled_at")->isNull());
    EXPECT_TRUE(fines.store->undoList().empty());
}

TEST(SettlingFines, SettledListLatestFirst) {
    FineBook fines;
    fines.store->settleFine(fines.owedB, FineState::waived, moment.adding(60));
    fines.store->settleAllFines(fines.ben, FineState::paid, moment.adding(60));  // the same second, a higher id
    fines.store->settleFine(fines.owedA, FineState::paid, moment);
    auto ids = [](const std::vector<FineDetail>& list) {
        std::vector<int64_t> out;
        for (const auto& f : list) out.push_back(f.fine.id);
        return out;
    };
    auto settled = fines.store->settledFines(30);
    // Sorted by settlement time, then by id, both descending. Ben's fine and `owedB` share now +
    // 60, and Ben's was inserted later; `owedA` follows at now, and the one paid 30 days ago is
    // last.
    EXPECT_EQ(ids(settled), (std::vector<int64_t>{fines.bens, fines.owedB, fines.owedA, fines.paid}));
    EXPECT_EQ(settled[1].fine.state, FineState::waived);
    EXPECT_EQ(settled[1].fine.settledAt, moment.adding(60));
    EXPECT_EQ(settled[1].studentName, "Ada Lovelace");
    // The limit is applied after sorting, so two rows are the two latest.
    EXPECT_EQ(ids(fines.store->settledFines(2)), (std::vector<int64_t>{fines.bens, fines.owedB}));
    EXPECT_TRUE(fines.store->settledFines(0).empty());
}

TEST(SettlingFines, RemoteRoad) {
    auto backend = std::make_shared<vevuvez::testing::CannedBackend>();
    LibraryStore store(backend);
    backend->reply("settleFine", Json::object());
    store.settleFine(5, FineState::waived, moment);
    EXPECT_EQ(backend->calls.back().body, (Json{{"id", 5}, {"state", "waived"}}));
    backend->reply("settleAllFines", 3);
    EXPECT_EQ(store.settleAllFines(2, FineState::paid, moment), 3);
    EXPECT_EQ(backend->calls.back().body, (Json{{"studentID", 2}, {"state", "paid"}}));
    // Set as raw text because this is an error reply, not a result. The library error inside it
    // must come out as the same typed refusal a local store gives.
    backend->replies["settleFine"] =
        Json{{"error", {{"message", "gone"}, {"library", LibraryError::fineNotFound().toJson()}}}}.dump();
    EXPECT_EQ(refusal([&] { store.settleFine(5, FineState::paid, moment); }), LibraryError::fineNotFound());
    backend->reply("settledFines", Json::array());
    EXPECT_TRUE(store.settledFines(20).empty());
    EXPECT_EQ(backend->calls.back().body, (Json{{"limit", 20}}));
    // A remote settlement adds nothing to the journal on this side.
    EXPECT_TRUE(LibraryStore::Internals(store).undoJournal.entries.empty());
}

// The side bar's counts are the lists' sizes without reading the lists.
TEST(SideBarCounts, CountWhatTheListsList) {
    FineBook room;
    LibraryStore& store = *room.store;
    // One reservation in each of four states. The list and the count take in "ready" and "waiting"
    // and leave out the two that are over, which makes 2.
    for (auto [book, student, state] : {std::tuple{room.copyA, room.ada, "ready"},
                                        {room.copyB, room.bea, "waiting"},
                                        {room.free, room.ben, "fulfilled"},
                                        {room.free, room.bea, "cancelled"}})
        room.db->query("INSERT INTO reservations(book_id, student_id, reserved_at, state) VALUES(?,?,?,?)",
                       {book, student, room.now, std::string(state)});
    EXPECT_EQ(store.reservationCount(), int64_t(store.reservations().size()));
    EXPECT_EQ(store.reservationCount(), 2);
    EXPECT_EQ(store.outstandingFineCount(), int64_t(store.outstandingFines().size()));
    // Ada's two and Ben's one; the fine already paid is not counted.
    EXPECT_EQ(store.outstandingFineCount(), 3);
    // Settles Ada's two, which leaves Ben's.
    store.settleAllFines(room.ada, FineState::paid);
    EXPECT_EQ(store.outstandingFineCount(), 1);
}
