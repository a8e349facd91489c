/*
 * Loans, returns, reservations and availability are read back from rows written directly into a
 * library, and compared by id, order and position. Several tests switch foreign keys off and
 * delete a pupil, to check that rows left without their copy or pupil vanish from lists and counts
 * alike. One test feeds hand-made rows to the row reader, and another runs the same store methods
 * against a canned backend to check the names and bodies they send. The expected ids follow the
 * order in which rows are written, so moving a lend or reserve call can change the results.
 */
#include <gtest/gtest.h>

#include "../Support/CannedBackend.hpp"
#include "QueryFixture.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"

using namespace vevuvez;
using vevuvez::testing::CannedBackend;
using vevuvez::testing::QueryLibrary;

namespace {

// Times are offsets from this compile-time moment, not from the clock, so orders and due dates are
// the same on each run.
constexpr int64_t now = QueryLibrary::now, day = QueryLibrary::day;

std::vector<int64_t> ids(const std::vector<LoanDetail>& loans) {
    std::vector<int64_t> out;
    for (const auto& l : loans) out.push_back(l.id());
    return out;
}

// "id:position" of each reservation.
std::vector<std::string> queue(const std::vector<ReservationDetail>& reservations) {
    std::vector<std::string> out;
    // The position is the store's own, not the index in this list: a filtered list can hold 1 and
    // then 4.
    for (const auto& r : reservations) out.push_back(std::to_string(r.id()) + ":" + std::to_string(r.position));
    return out;
}

}  // namespace

TEST(LoanQueries, LoansAreListedInTheirOrdersWithTheirDisplayFields) {
    QueryLibrary lib;
    int64_t ann = lib.addStudent("S1", "Ann", "");
    int64_t bo = lib.addStudent("S2", "\u00a0Bo", "Ng\n");
    int64_t b1 = lib.addBook("B1", "Atlas"), b2 = lib.addBook("B2", "Moon"), b3 = lib.addBook("B3", "Zulu");
    int64_t old = lib.lend(b1, ann, now - 30 * day, now - 16 * day, now - 20 * day);
    int64_t late = lib.lend(b1, bo, now - 10 * day, now + 4 * day);
    int64_t soon = lib.lend(b2, ann, now - 2 * day, now + 2 * day);
    int64_t tie = lib.lend(b3, bo, now - 2 * day, now + 2 * day);
    int64_t returned = lib.lend(b2, bo, now - 9 * day, now - 5 * day, now - 3 * day);

    auto open = lib.store->currentLoans();
    // Open loans go by due date: the two due in 2 days, then the one due in 4. Of the equal pair,
    // the one written first leads.
    EXPECT_EQ(ids(open), (std::vector{soon, tie, late}));
    EXPECT_EQ(ids(lib.store->currentLoans(ann)), (std::vector{soon}));
    EXPECT_EQ(open[0].studentName, "Ann");      // no trailing space without a last name
    EXPECT_EQ(open[1].studentName, "Bo Ng\n");  // the no-break space goes, the line break stays
    EXPECT_EQ(open[0].bookTitle, "Moon");
    EXPECT_EQ(open[0].bookBarcode, "B2");
    EXPECT_EQ(open[0].admissionNumber, "S1");
    EXPECT_EQ(open[0].loan, (Loan{soon, b2, ann, Date::fromDatabase(now - 2 * day), Date::fromDatabase(now + 2 * day),
                                  std::nullopt}));

    auto active = lib.store->activeLoan(b1);
    ASSERT_TRUE(active);
    EXPECT_EQ(active->id(), late);
    EXPECT_FALSE(lib.store->activeLoan(999));

    struct Case {
        std::optional<int64_t> student, book;
        int64_t limit;
        std::vector<int64_t> wanted;
    };
    // An unset filter lets all loans through, and two set filters both apply. The newest loan
    // comes first: loan times of 2, 2, 9, 10 and 30 days ago give tie, soon, returned, late, old.
    const Case cases[] = {
        {std::nullopt, std::nullopt, 10, {tie, soon, returned, late, old}},  // equal times: higher id first
        {std::nullopt, std::nullopt, 2, {tie, soon}},
        {bo, std::nullopt, 10, {tie, returned, late}},
        {bo, b1, 10, {late}},
        {std::nullopt, b2, 10, {soon, returned}},
    };
    for (const auto& c : cases) EXPECT_EQ(ids(lib.store->loanHistory(c.student, c.book, c.limit)), c.wanted);
    auto returns = lib.store->recentReturns(10);
    EXPECT_EQ(ids(returns), (std::vector{returned, old}));
    EXPECT_EQ(returns[0].loan.returnedAt, Date::fromDatabase(now - 3 * day));
    EXPECT_EQ(ids(lib.store->recentReturns(1)), (std::vector{returned}));
    EXPECT_EQ(ids(lib.store->history(b1)), (std::vector{late, old}));
    EXPECT_TRUE(lib.store->history(999).empty());

    // A loan whose student row is gone is never listed.
    lib.db->execute("PRAGMA foreign_keys = OFF");
    // With foreign keys off the pupil's row goes while her loans stay. Her open loan of b2 must
    // then be missing from the list and from activeLoan too.
    lib.db->query("DELETE FROM students WHERE id = ?", {ann});
    EXPECT_EQ(ids(lib.store->currentLoans()), (std::vector{tie, late}));
    EXPECT_FALSE(lib.store->activeLoan(b2));
}

// The last returns are counted among those still listed: a return whose pupil row is gone doesn't
// take one of the places.
TEST(LoanQueries, RecentReturnsFillTheirPlacesWithListedLoans) {
    QueryLibrary lib;
    int64_t ann = lib.addStudent("S1", "Ann", "");
    int64_t bo = lib.addStudent("S2", "Bo", "");
    int64_t book = lib.addBook("B1", "Atlas");
    int64_t older = lib.lend(book, ann, now - 30 * day, now - 16 * day, now - 20 * day);
    int64_t newer = lib.lend(book, bo, now - 10 * day, now + 4 * day, now - 2 * day);
    EXPECT_EQ(ids(lib.store->recentReturns(1)), (std::vector{newer}));
    lib.db->execute("PRAGMA foreign_keys = OFF");
    lib.db->query("DELETE FROM students WHERE id = ?", {bo});
    // The newer return is still in the table. Taking one row first and dropping those without a
    // pupil afterwards would give an empty list here.
    EXPECT_EQ(ids(lib.store->recentReturns(1)), (std::vector{older}));
    EXPECT_EQ(ids(lib.store->recentReturns(5)), (std::vector{older}));
}

TEST(LoanQueries, QueuePositionsCountEveryActiveReservationOfTheTitle) {
    QueryLibrary lib;
    int64_t ann = lib.addStudent("S1", "Ann", "Lee"), bo = lib.addStudent("S2", "Bo", "Ng");
    int64_t c1 = lib.addBook("C1", "Atlas", "9780000000002"), c2 = lib.addBook("C2", "Atlas", "9780000000002");
    int64_t moon = lib.addBook("M1", "Moon");
    int64_t lone = lib.addBook("L1", "Lone");
    // The ids run from 1 to 10 in the order of these calls, and the expected texts below rely on
    // that.
    lib.reserve(moon, bo, "waiting", 1);
    lib.reserve(c1, ann, "ready", 2);
    lib.reserve(lone, ann, "fulfilled", 3);
    lib.reserve(c2, bo, "waiting", 4);
    lib.reserve(lone, bo, "cancelled", 5);
    lib.reserve(moon, ann, "waiting", 6);
    lib.reserve(c1, bo, "waiting", 7);
    lib.reserve(lone, bo, "waiting", 8);
    lib.reserve(c2, ann, "waiting", 9);
    lib.reserve(c2, ann, "expired", 10);

    using Q = std::vector<std::string>;
    // Atlas is one queue over both copies: 2, 4, 7 and 9 stand at 1 to 4. Moon has 1 and 6. For
    // Lone, the fulfilled 3 and the cancelled 5 take no place, so 8 is first; the expired 10 isn't
    // listed.
    EXPECT_EQ(queue(lib.store->reservations()), (Q{"1:1", "2:1", "4:2", "6:2", "7:3", "8:1", "9:4"}));
    EXPECT_EQ(queue(lib.store->reservations(c1)), (Q{"2:1", "4:2", "7:3", "9:4"}));
    EXPECT_EQ(queue(lib.store->reservations(c2)), (Q{"2:1", "4:2", "7:3", "9:4"}));
    // Filtering by pupil doesn't renumber: Ann's 9 stays fourth in the Atlas queue.
    EXPECT_EQ(queue(lib.store->reservations(std::nullopt, ann)), (Q{"2:1", "6:2", "9:4"}));
    // Asking for c2 means the queue of its title, so reservation 2, made on c1, is in the list.
    EXPECT_EQ(queue(lib.store->reservations(c2, ann)), (Q{"2:1", "9:4"}));
    EXPECT_EQ(queue(lib.store->reservations(lone)), (Q{"8:1"}));
    EXPECT_TRUE(lib.store->reservations(999).empty());

    auto ready = lib.store->reservations(c1, ann);
    ASSERT_EQ(ready.size(), 2u);
    EXPECT_EQ(ready[0].reservation.state, ReservationState::ready);
    EXPECT_EQ(ready[0].reservation.readyAt, Date::fromDatabase(now));
    EXPECT_EQ(ready[0].studentName, "Ann Lee");
    EXPECT_EQ(ready[0].bookBarcode, "C1");
    EXPECT_EQ(ready[0].bookTitle, "Atlas");
    EXPECT_EQ(lib.store->readyReservation(c1)->id(), 2);
    EXPECT_EQ(lib.store->readyReservation(c1)->position, 1);
    // Unlike the queue, a ready reservation belongs to one copy: c1 has it, c2 of the same title
    // doesn't.
    EXPECT_FALSE(lib.store->readyReservation(c2));
}

TEST(LoanQueries, AnUnknownStateTextReadsAsWaiting) {
    // The match is case-sensitive, so "Ready" isn't "ready" and falls back to waiting. The row
    // also lacks columns such as the book's id, which must not stop it from being read.
    SQLiteRow row{{{"id", SQLiteValue(3)},
                   {"state", SQLiteValue("Ready")},
                   {"ready_at", SQLiteValue()},
                   {"student_name", SQLiteValue("\tAnn ")}}};
    auto detail = LibraryStore::Internals::reservationDetailFromRow(row, 5);
    EXPECT_EQ(detail.reservation.state, ReservationState::waiting);
    EXPECT_FALSE(detail.reservation.readyAt);
    EXPECT_EQ(detail.studentName, "Ann");
    EXPECT_EQ(detail.position, 5);
    EXPECT_EQ(LibraryStore::Internals::reservationDetailFromRow(SQLiteRow{{{"state", SQLiteValue("expired")}}}, 1)
                  .reservation.state,
              ReservationState::expired);
}

TEST(LoanQueries, AvailabilityPutsAnOpenLoanBeforeAHold) {
    QueryLibrary lib;
    int64_t ann = lib.addStudent("S1", "Ann", "Lee"), bo = lib.addStudent("S2", "Bo", "Ng");
    int64_t both = lib.addBook("B1", "Atlas"), held = lib.addBook("B2", "Atlas"), free = lib.addBook("B3", "Atlas");
    // The three copies share a title, yet each answer concerns one copy. The first has an open
    // loan and a ready hold, and the loan wins; the third has a returned loan and a waiting
    // reservation, and neither makes it unavailable.
    lib.lend(both, ann, now, now + 7 * day);
    lib.reserve(both, bo, "ready");
    lib.reserve(held, bo, "ready");
    lib.reserve(free, ann, "waiting");
    lib.lend(free, bo, now - 9 * day, now - 2 * day, now - 1 * day);

    EXPECT_EQ(lib.store->availability(both), Availability::onLoan(ann, Date::fromDatabase(now + 7 * day)));
    EXPECT_EQ(lib.store->availability(held), Availability::heldFor(bo));
    EXPECT_EQ(lib.store->availability(free), Availability::available());
    // An id with no copy also reads as available, so this answer is no proof that the copy exists.
    EXPECT_EQ(lib.store->availability(999), Availability::available());
}

TEST(LoanQueries, RemoteRoadUsesTheWireNames) {
    auto backend = std::make_shared<CannedBackend>();
    backend->reply("settings", LibrarySettings().toJson());
    backend->reply("asset", nullptr);
    LibraryStore store(backend);
    LoanDetail loan{.loan = {.id = 3,
                             .bookID = 1,
                             .studentID = 2,
                             .loanedAt = Date::fromSince2001(0),
                             .dueAt = Date::fromSince2001(86400)},
                    .bookTitle = "Atlas",
                    .studentName = "Ann"};
    ReservationDetail held{.reservation = {.id = 5, .bookID = 1, .studentID = 2, .state = ReservationState::ready},
                           .position = 2};

    struct Case {
        const char* name;
        Json reply;
        // Comparing inside the lambda lets one table hold calls with different result types. The
        // lambdas capture by reference and must run while the locals above live.
        std::function<bool()> run;
        Json body;
    };
    // The names are those on the wire, not the methods': currentLoans sends activeLoans. A null
    // reply means no loan, and an unset filter is sent as null, not left out.
    const Case cases[] = {
        {"activeLoan", loan.toJson(), [&] { return store.activeLoan(1) == loan; }, {{"bookID", 1}}},
        {"activeLoan", nullptr, [&] { return !store.activeLoan(1); }, {{"bookID", 1}}},
        {"activeLoans",
         Json::array({loan.toJson()}),
         [&] { return store.currentLoans() == std::vector{loan}; },
         {{"studentID", nullptr}}},
        {"activeLoans", Json::array(), [&] { return store.currentLoans(2).empty(); }, {{"studentID", 2}}},
        {"loanHistory",
         Json::array(),
         [&] { return store.loanHistory(2, std::nullopt, 50).empty(); },
         {{"studentID", 2}, {"bookID", nullptr}, {"limit", 50}}},
        {"recentReturns", Json::array(), [&] { return store.recentReturns(20).empty(); }, {{"limit", 20}}},
        {"history",
         Json::array({loan.toJson()}),
         [&] { return store.history(1) == std::vector{loan}; },
         {{"bookID", 1}}},
        {"readyReservation", held.toJson(), [&] { return store.readyReservation(1) == held; }, {{"bookID", 1}}},
        {"reservations",
         Json::array({held.toJson()}),
         [&] { return store.reservations(1, std::nullopt) == std::vector{held}; },
         {{"bookID", 1}, {"studentID", nullptr}}},
        {"availability",
         Availability::heldFor(2).toJson(),
         [&] { return store.availability(1) == Availability::heldFor(2); },
         {{"bookID", 1}}},
    };
    for (const auto& c : cases) {
        // Cleared on each round so that entry 0 is this case's request. activeLoan comes twice,
        // and its second run needs the null reply to replace the loan.
        backend->calls.clear();
        backend->reply(c.name, c.reply);
        EXPECT_TRUE(c.run()) << c.name;
        ASSERT_EQ(backend->calls.size(), 1u) << c.name;
        EXPECT_EQ(backend->calls[0].name, c.name);
        EXPECT_EQ(backend->calls[0].body, c.body) << c.name;
    }
}

// The side bar leaves out an open loan or live reservation whose copy or pupil is gone, however the
// file came to hold it: written with foreign keys off by another connection, before or after a count,
// or brought back by a restore. The lists leave them out the same way.
TEST(LoanQueries, SideBarCountsLeaveOutRowsWhoseCopyOrPupilIsGone) {
    QueryLibrary lib;
    LibraryStore& store = *lib.store;
    int64_t ann = lib.addStudent("S1", "Ann", ""), bo = lib.addStudent("S2", "Bo", "");
    int64_t b1 = lib.addBook("B1", "Atlas"), b2 = lib.addBook("B2", "Moon"), b3 = lib.addBook("B3", "Zulu");
    lib.lend(b1, ann, now - day, now + day);
    lib.lend(b2, bo, now - day, now + day);
    lib.reserve(b2, ann, "waiting");
    lib.reserve(b3, bo, "ready");
    using Counts = std::pair<int64_t, int64_t>;
    // Each call also compares the counts with the sizes of the lists, so a difference shows at the
    // step that caused it.
    auto counts = [&] {
        Counts counted{store.openLoanCount(), store.reservationCount()};
        EXPECT_EQ(counted, Counts(store.currentLoans().size(), store.reservations().size()));
        return counted;
    };
    // Out are b1 with Ann and b2 with Bo; Ann waits for b2, and b3 is held for Bo.
    EXPECT_EQ(counts(), Counts(2, 2));
    // The store's own writes are counted as they are made.
    store.checkOut(b3, ann, {true, true, true, true}, Date::fromDatabase(now));
    EXPECT_EQ(counts(), Counts(3, 2));  // Bo's copy goes back into the queue

    lib.db->execute("PRAGMA foreign_keys = OFF");
    lib.db->query("DELETE FROM students WHERE id = ?", {bo});
    // The opposite gap: the pupil exists, copy 999 doesn't. With Bo gone, Ann's loans of b1 and b3
    // count, and of the three live reservations just hers for b2.
    lib.db->query("INSERT INTO reservations(book_id, student_id, reserved_at, state) VALUES(999, ?, ?, 'waiting')",
                  {ann, now});
    for (int again = 0; again < 2; ++again) EXPECT_EQ(counts(), Counts(2, 1));
    // A change of its own leaves the missing rows left out.
    store.checkIn(b1, false, Date::fromDatabase(now));
    EXPECT_EQ(counts(), Counts(1, 1));

    // The backup takes the rows with missing ends along. They are deleted before the restore, so
    // the counts after it show that rows brought back are left out as well.
    std::filesystem::path backup = store.backUp(Date::fromDatabase(now));
    lib.db->query("DELETE FROM loans WHERE student_id = ?", {bo});
    lib.db->query("DELETE FROM reservations WHERE student_id = ? OR book_id = 999", {bo});
    EXPECT_EQ(counts(), Counts(1, 1));
    store.restore(backup, std::nullopt, Date::fromDatabase(now + 60));
    EXPECT_EQ(counts(), Counts(1, 1));
    // The raw tables show that the restore did bring them back: open loans are Ann's b3 and Bo's
    // b2, live reservations are Ann's for b2, Bo's for b3 and the one for copy 999.
    EXPECT_EQ(lib.count("loans WHERE returned_at IS NULL"), 2);
    EXPECT_EQ(lib.count("reservations WHERE state IN ('waiting', 'ready')"), 3);
}

// A pupil's open loans are read through the open-loan index where the file has it, and through
// their history where it hasn't; the list is the same.
TEST(LoanQueries, APupilsOpenLoansAreTheSameWithoutTheOpenLoanIndex) {
    QueryLibrary lib;
    int64_t ann = lib.addStudent("S1", "Ann", ""), bo = lib.addStudent("S2", "Bo", "");
    int64_t b1 = lib.addBook("B1", "Atlas"), b2 = lib.addBook("B2", "Moon"), b3 = lib.addBook("B3", "Zulu");
    lib.lend(b1, ann, now - 30 * day, now - 16 * day, now - 20 * day);
    int64_t late = lib.lend(b1, ann, now - 10 * day, now + 4 * day);
    int64_t soon = lib.lend(b2, ann, now - 2 * day, now + 2 * day);
    lib.lend(b3, bo, now - 2 * day, now + 2 * day);
    lib.lend(b3, ann, now - 40 * day, now - 26 * day, now - 30 * day);
    // Two of Ann's four loans are returned, and Bo has b3 now. Her open ones go by due date, 2
    // days before 4, against the order they were written in.
    const std::vector<int64_t> wanted{soon, late};
    EXPECT_EQ(ids(lib.store->currentLoans(ann)), wanted);
    // The query has to work on a file without this index and keep the due order, which must not
    // come from the index alone.
    lib.db->execute("DROP INDEX perf_open_loans");
    EXPECT_EQ(ids(lib.store->currentLoans(ann)), wanted);
    EXPECT_TRUE(lib.store->currentLoans(int64_t(999)).empty());
}
