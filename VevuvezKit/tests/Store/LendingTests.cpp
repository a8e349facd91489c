/*
 * Exercises the circulation side of the library store: lending, returning, renewing, reserving,
 * fines and undo. A test against a local library builds a desk, arranges rows through fixture
 * helpers or plain SQL, calls the store at a fixed moment, then checks both the returned value and
 * the stored rows. Refusals are caught as error values, so an expected refusal and an expected
 * success are compared in the same way. The remote tests build the store on a canned backend
 * instead and check the request body sent and the reply parsed. Expected dates are offsets from
 * one shared time, so results do not depend on the clock.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "QueryFixture.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"
#include "VevuvezKit/tests/Support/CannedBackend.hpp"

using namespace vevuvez;
using vevuvez::testing::QueryLibrary;
using vevuvez::testing::refusal;

namespace {

constexpr int64_t day = QueryLibrary::day;
// The same instant as the fixture's integer time. Calls to the store take this Date, while checks
// on stored rows use the integer, so the two must stay equal.
const Date moment = Date::fromDatabase(QueryLibrary::now);

// Two copies of one title, a third book, and two students.
struct Desk : QueryLibrary {
    // These members are initialised in the order written, after the fixture base is built, so the
    // rows exist before a test's own setup runs.
    int64_t copyA = addBook("A1", "Owl Hill");
    int64_t copyB = addBook("A2", "Owl Hill");
    int64_t other = addBook("C1", "Fox Wood");
    int64_t ada = addStudent("S1", "Ada", "Lovelace");
    int64_t ben = addStudent("S2", "Ben", "Okri");

    void settings(const std::function<void(LibrarySettings&)>& change) { store->updateSettings(change); }
    // Leaves the student owing on a loan that ran from 30 to 10 days ago. Because that loan is
    // closed, the debt neither uses up the loan limit nor keeps the third book out. The amount is
    // in pence: 250 is shown as £2.50.
    void owe(int64_t student, int64_t amount) {
        int64_t loan = lend(other, student, QueryLibrary::now - 30 * day, QueryLibrary::now - 20 * day,
                            QueryLibrary::now - 10 * day);
        db->query(
            "INSERT INTO fines(loan_id, student_id, amount, days_late, created_at, state) VALUES(?,?,?,1,?,'owed')",
            {loan, student, amount, QueryLibrary::now});
    }
    // Lends through the store's own checks, with no overrides unless given. The fixture's lend is
    // used instead where a test only needs a loan to exist already.
    Loan lendA(int64_t student, LibraryStore::LendingOverrides o = {}) {
        return store->checkOut(copyA, student, o, moment);
    }
    // Takes the first row without looking, so the id must belong to an existing reservation.
    std::string state(int64_t reservation) {
        return db->query("SELECT state FROM reservations WHERE id = ?", {reservation})[0].string("state");
    }
    SQLiteRow reservationRow(int64_t reservation) {
        return db->query("SELECT * FROM reservations WHERE id = ?", {reservation})[0];
    }
};

}  // namespace

// Fixes which refusal wins when several apply. Cases that break two rules at once show the order:
// having left comes before fines, and fines before the reading level.
TEST(Lending, ChecksInOrder) {
    using O = LibraryStore::LendingOverrides;
    struct Case {
        const char* what;
        std::function<void(Desk&)> setup;
        O overrides;
        // Empty means the loan must go through. Otherwise the whole error must match, with its
        // names and amounts, not just its kind.
        std::optional<LibraryError> refused;
    };
    // Sets the block at 250 pence. The cases below sit on both sides of it: owing 250 is refused,
    // owing 249 is not.
    auto finesOn = [](Desk& d) {
        d.settings([](LibrarySettings& s) {
            s.finesEnabled = true;
            s.fineBlockAt = 250;
        });
    };
    // Only copy A gets an age, 12 against a reading age of 8, so the rule shows up only when that
    // copy is lent.
    auto aboveLevel = [](Desk& d) {
        d.settings([](LibrarySettings& s) { s.limitByReadingLevel = true; });
        d.db->query("UPDATE books SET age_from = 12 WHERE id = ?", {d.copyA});
        d.db->query("UPDATE students SET reading_age = 8 WHERE id = ?", {d.ada});
    };
    // Lends three newly added books, which leaves copy A on the shelf. With a limit of 3 the next
    // loan would be the fourth, so reaching the limit is already enough to refuse.
    auto threeOut = [](Desk& d) {
        d.settings([](LibrarySettings& s) { s.maxLoansPerStudent = 3; });
        for (const char* code : {"X1", "X2", "X3"}) d.lend(d.addBook(code, code), d.ada, d.now, d.now + 14 * day);
    };
    const std::string level = "“Owl Hill” is written for ages 12 and up, and Ada reads at about 8.";
    const Case cases[] = {
        {"no such book",
         [](Desk& d) { d.db->query("DELETE FROM books WHERE id = ?", {d.copyA}); },
         {},
         LibraryError::bookNotFound()},
        {"no such student",
         [](Desk& d) { d.db->query("DELETE FROM students WHERE id = ?", {d.ada}); },
         {},
         LibraryError::studentNotFound()},
        {"a leaver with fines is refused as a leaver",
         [&](Desk& d) {
             // The debt of 500 is above the block of 250, so this student would be refused for
             // fines too. The expected error proves that leaving is checked first.
             finesOn(d);
             d.owe(d.ada, 500);
             d.db->query("UPDATE students SET left_at = 1 WHERE id = ?", {d.ada});
         },
         {},
         LibraryError::studentHasLeft("Ada Lovelace")},
        {"on loan, whatever the overrides",
         [](Desk& d) { d.lend(d.copyA, d.ben, d.now, d.now + day); },
         {true, true, true, true},
         LibraryError::bookOnLoan("Owl Hill", "Ben Okri")},
        {"held for another",
         [](Desk& d) { d.reserve(d.copyA, d.ben, "ready"); },
         {},
         LibraryError::bookReserved("Owl Hill", "Ben Okri")},
        {"held for another, overridden",
         [](Desk& d) { d.reserve(d.copyA, d.ben, "ready"); },
         {.overrideReservation = true},
         std::nullopt},
        {"a waiting reservation never blocks", [](Desk& d) { d.reserve(d.copyA, d.ben, "waiting"); }, {}, std::nullopt},
        {"owed exactly the block",
         [&](Desk& d) { finesOn(d), d.owe(d.ada, 250); },
         {},
         LibraryError::finesOutstanding("Ada Lovelace", "£2.50")},
        {"owed below the block", [&](Desk& d) { finesOn(d), d.owe(d.ada, 249); }, {}, std::nullopt},
        {"fines overridden", [&](Desk& d) { finesOn(d), d.owe(d.ada, 900); }, {.overrideFines = true}, std::nullopt},
        {"block 0 never blocks",
         [&](Desk& d) {
             // The zero has to be set after finesOn, which would otherwise write 250 over it. With
             // 0 as the block, even a debt of 900 stops nothing.
             finesOn(d), d.owe(d.ada, 900);
             d.settings([](LibrarySettings& s) { s.fineBlockAt = 0; });
         },
         {},
         std::nullopt},
        {"fines off never block",
         [&](Desk& d) {
             finesOn(d), d.owe(d.ada, 900);
             // The owed row stays in the database. Turning fines off is what makes the check
             // ignore it.
             d.settings([](LibrarySettings& s) { s.finesEnabled = false; });
         },
         {},
         std::nullopt},
        {"fines come before the reading level",
         [&](Desk& d) { finesOn(d), d.owe(d.ada, 900), aboveLevel(d); },
         {},
         LibraryError::finesOutstanding("Ada Lovelace", "£9.00")},
        {"then the reading level",
         [&](Desk& d) { finesOn(d), d.owe(d.ada, 900), aboveLevel(d); },
         {.overrideFines = true},
         LibraryError::aboveReadingLevel("Ada Lovelace", "Owl Hill", level)},
        {"reading level overridden", aboveLevel, {.overrideLevel = true}, std::nullopt},
        {"limit reached", threeOut, {}, LibraryError::loanLimitReached("Ada Lovelace", 3)},
        {"only the pupil's own open loans count toward the limit",
         [](Desk& d) {
             // Ada has two open loans, one under the limit of 3. Counting her two returned loans
             // would make four, and counting Ben's three would make five, so either mistake would
             // refuse this loan.
             d.settings([](LibrarySettings& s) { s.maxLoansPerStudent = 3; });
             for (const char* code : {"X1", "X2"}) d.lend(d.addBook(code, code), d.ada, d.now, d.now + 14 * day);
             for (const char* code : {"R1", "R2"})
                 d.lend(d.addBook(code, code), d.ada, d.now - 30 * day, d.now - 16 * day, d.now - 20 * day);
             for (const char* code : {"Y1", "Y2", "Y3"}) d.lend(d.addBook(code, code), d.ben, d.now, d.now + 14 * day);
         },
         {},
         std::nullopt},
        {"limit overridden", threeOut, {.overrideLimit = true}, std::nullopt},
        {"limit 0 never limits",
         [&](Desk& d) {
             // threeOut sets the limit to 3 itself, so the 0 must come after it.
             threeOut(d);
             d.settings([](LibrarySettings& s) { s.maxLoansPerStudent = 0; });
         },
         {},
         std::nullopt},
    };
    for (const auto& c : cases) {
        // A new desk for each case, so loans, settings and deletions from one case cannot reach
        // the next.
        Desk desk;
        c.setup(desk);
        // Counted after the setup, because setups add loans of their own. A debt made by owe, for
        // example, already brings one.
        int64_t loansBefore = desk.count("loans");
        auto error = refusal([&] { desk.lendA(desk.ada, c.overrides); });
        EXPECT_EQ(error, c.refused) << c.what << (error ? ": " + error->caseName() : "");
        // A refusal must leave no loan row behind, and a success must add exactly one.
        EXPECT_EQ(desk.count("loans"), loansBefore + (c.refused ? 0 : 1)) << c.what;
    }
}

// The hold is overridden but the loan then fails on the limit. Releasing the hold must therefore
// not outlast a refused loan, or Ben would lose his copy to a loan that never happened.
TEST(Lending, AnOverriddenHoldRefusedLaterStaysReady) {
    Desk desk;
    int64_t held = desk.reserve(desk.copyA, desk.ben, "ready");
    desk.settings([](LibrarySettings& s) { s.maxLoansPerStudent = 1; });
    // One open loan against a limit of 1, so the limit check is certain to refuse.
    desk.lend(desk.other, desk.ada, desk.now, desk.now + day);
    auto error = refusal([&] { desk.lendA(desk.ada, {.overrideReservation = true}); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), LibraryError::Case::loanLimitReached);
    EXPECT_EQ(desk.state(held), "ready");

    // Overridden on its own: back in the queue under its own id, no longer held.
    desk.settings([](LibrarySettings& s) { s.maxLoansPerStudent = 0; });
    desk.lendA(desk.ada, {.overrideReservation = true});
    auto row = desk.reservationRow(held);
    EXPECT_EQ(row.string("state"), "waiting");
    // A reservation put back in the queue must lose its hold start as well as its state, since it
    // no longer holds a copy.
    EXPECT_TRUE(row.value("ready_at")->isNull());
}

TEST(Lending, MakesTheLoanAndFulfilsTheBorrowersReservations) {
    Desk desk;
    desk.settings([](LibrarySettings& s) { s.loanDays = 21; });
    // Ada holds copy A; Ben waits for the title. Ada takes copy B instead.
    int64_t adaHold = desk.reserve(desk.copyA, desk.ada, "ready");
    int64_t benWaits = desk.reserve(desk.copyB, desk.ben, "waiting");
    // Three quarters of a second past the whole second, to tell the returned value from the stored
    // one.
    Date at = moment.adding(0.75);
    Loan loan = desk.store->checkOut(desk.copyB, desk.ada, {}, at);
    // The id is copied from the result because the database chooses it. The returned loan keeps
    // the fraction in both of its dates.
    EXPECT_EQ(
        loan,
        (Loan{
            .id = loan.id, .bookID = desk.copyB, .studentID = desk.ada, .loanedAt = at, .dueAt = at.adding(21 * day)}));
    auto stored = desk.db->query("SELECT * FROM loans WHERE id = ?", {loan.id})[0];
    // The column holds whole seconds, and the fraction is cut off, not rounded: now plus 0.75 is
    // stored as now, where rounding would give now plus 1.
    EXPECT_EQ(stored.int_("loaned_at"), QueryLibrary::now);
    EXPECT_EQ(stored.int_("due_at"), QueryLibrary::now + 21 * day);
    // Ada's hold was on copy A and she took copy B. It still counts as fulfilled, because a
    // reservation is met by any copy of the title.
    EXPECT_EQ(desk.state(adaHold), "fulfilled");
    // Copy A passes to Ben from the lending moment.
    auto ben = desk.reservationRow(benWaits);
    EXPECT_EQ(ben.string("state"), "ready");
    // Ben had asked for copy B, so his reservation is moved to the copy that came free.
    EXPECT_EQ(ben.int_("book_id"), desk.copyA);
    EXPECT_EQ(ben.int_("ready_at"), QueryLibrary::now);

    // A copy held for the same student is lent and the hold fulfilled.
    Desk other;
    int64_t hold = other.reserve(other.copyA, other.ada, "ready");
    other.lendA(other.ada);
    EXPECT_EQ(other.state(hold), "fulfilled");
}

// Two stores on one database file race to lend the same copy to different students. One must win
// and the other must get a proper refusal, not a second loan.
TEST(Lending, TwoStoresLendingOneCopyAtOnce) {
    Desk desk;
    // The loans of twenty rounds stay open, so a limit could in time refuse a student and hide the
    // refusal this test is after.
    desk.settings([](LibrarySettings& s) { s.maxLoansPerStudent = 0; });
    LibraryStore second(desk.folder.file("Library.sqlite"), std::nullopt);
    for (int round = 0; round < 20; ++round) {
        int64_t book = desk.addBook("R" + std::to_string(round), "Round " + std::to_string(round));
        // A starting gate: each thread adds one and then waits for the count to reach 2, so
        // neither lends before the other is running.
        std::atomic<int> ready{0};
        // Each thread writes only its own slot here and in loans, so no lock is needed.
        std::optional<LibraryError> errors[2];
        int loans[2] = {0, 0};
        auto lend = [&](LibraryStore& store, int64_t student, int slot) {
            ++ready;
            while (ready < 2) std::this_thread::yield();
            // An exception leaving a thread's function would end the whole test program, so each
            // outcome is caught and kept for the main thread.
            try {
                store.checkOut(book, student, {}, moment);
                loans[slot] = 1;
            } catch (const LibraryError& e) {
                errors[slot] = e;
            } catch (...) {
                // A database failure: neither a loan nor a refusal, so the round fails below.
            }
        };
        // std::thread copies its arguments, so the stores are wrapped in std::ref to reach the
        // lambda as references.
        std::thread one(lend, std::ref(*desk.store), desk.ada, 0);
        std::thread two(lend, std::ref(second), desk.ben, 1);
        // Both joins must come before the slots are read. Until then a thread may still be
        // writing.
        one.join();
        two.join();
        ASSERT_EQ(loans[0] + loans[1], 1) << "round " << round;
        // Picks the loser's slot: if the first thread made the loan, the refusal is in slot 1,
        // otherwise in slot 0.
        const auto& refused = loans[0] ? errors[1] : errors[0];
        ASSERT_TRUE(refused) << "round " << round;
        EXPECT_EQ(refused->kind(), LibraryError::Case::bookOnLoan);
        EXPECT_EQ(desk.count("loans WHERE book_id = " + std::to_string(book)), 1);
    }
}

TEST(Returning, ClosesTheLoanChargesAndPassesTheCopyOn) {
    Desk desk;
    desk.settings([](LibrarySettings& s) {
        s.finesEnabled = true;
        s.finePerDay = 20;
    });
    // Due five days before the return, so at 20 a day the fine comes to 5 × 20 = 100.
    int64_t late = desk.lend(desk.copyA, desk.ada, desk.now - 20 * day, desk.now - 5 * day);
    // Ben reserved copy B first, Cy later copy A: the returned copy goes to Ben's older reservation.
    int64_t cy = desk.addStudent("S3", "Cy", "");
    int64_t ben = desk.reserve(desk.copyB, desk.ben, "waiting");
    int64_t cyWaits = desk.reserve(desk.copyA, cy, "waiting");
    LoanDetail detail = desk.store->checkIn(desk.copyA, true, moment);
    EXPECT_EQ(detail.loan.id, late);
    EXPECT_EQ(detail.loan.returnedAt, moment);
    EXPECT_EQ(detail.studentName, "Ada Lovelace");
    auto fine = desk.store->fineForLoan(late);
    ASSERT_TRUE(fine);
    EXPECT_EQ(fine->fine.amount, 100);
    EXPECT_EQ(fine->fine.daysLate, 5);
    EXPECT_EQ(fine->bookTitle, "Owl Hill");
    EXPECT_EQ(desk.store->fineBalance(desk.ada), 100);
    auto benRow = desk.reservationRow(ben);
    EXPECT_EQ(benRow.string("state"), "ready");
    // Ben reserved the other copy, so being first in line for the title counts for more than
    // having named the copy that came back.
    EXPECT_EQ(benRow.int_("book_id"), desk.copyA);
    EXPECT_EQ(desk.state(cyWaits), "waiting");

    // The first return closed the loan, so a repeat is refused by title. An id that matches no
    // book gets a different error.
    auto error = refusal([&] { desk.store->checkIn(desk.copyA, true, moment); });
    EXPECT_EQ(error, LibraryError::bookNotOnLoan("Owl Hill"));
    EXPECT_EQ(refusal([&] { desk.store->checkIn(999, true, moment); }), LibraryError::bookNotFound());

    // Without charging, even a late return leaves no fine.
    int64_t second = desk.lend(desk.copyB, desk.ada, desk.now - 20 * day, desk.now - 5 * day);
    desk.store->checkIn(desk.copyB, false, moment);
    EXPECT_FALSE(desk.store->fineForLoan(second));
}

// A return time earlier than the loan is raised to the loan's own time, and the fine and the next
// hold then work from that corrected date.
TEST(Returning, AReturnDatedBeforeItsLoanIsDatedAtTheLoan) {
    Desk desk;
    desk.settings([](LibrarySettings& s) {
        s.finesEnabled = true;
        s.finePerDay = 20;
    });
    int64_t cy = desk.addStudent("S3", "Cy", "");
    int64_t waits = desk.reserve(desk.copyA, cy, "waiting");
    desk.lend(desk.copyA, desk.ada, desk.now - 20 * day, desk.now - 5 * day);
    Date lent = Date::fromDatabase(desk.now - 20 * day);
    // The loan began 20 days before now, so this asks for a return 23 days before now.
    LoanDetail detail = desk.store->checkIn(desk.copyA, true, lent.adding(-3 * day));
    EXPECT_EQ(detail.loan.returnedAt, lent);
    EXPECT_EQ(desk.db->query("SELECT returned_at FROM loans")[0].int_("returned_at"), desk.now - 20 * day);
    // Charging is on, but a return at the moment of lending comes 15 days before the due date, so
    // nothing is owed.
    EXPECT_FALSE(desk.store->fineForLoan(detail.loan.id));
    // Cy's hold starts at the corrected time. Starting it at the time asked for would date it
    // three days earlier than the loan.
    EXPECT_EQ(desk.reservationRow(waits).int_("ready_at"), desk.now - 20 * day);
}

TEST(Fines, OutstandingOldestFirst) {
    Desk desk;
    int64_t l1 = desk.lend(desk.copyA, desk.ada, 0, 0, 10);
    int64_t l2 = desk.lend(desk.copyB, desk.ben, 0, 0, 10);
    int64_t l3 = desk.lend(desk.other, desk.ada, 0, 0, 10);
    // Writes the fine directly, so its creation time and state can be chosen freely. Amount and
    // days late are the same for all.
    auto fine = [&](int64_t loan, int64_t student, int64_t created, const char* state) {
        desk.db->query(
            "INSERT INTO fines(loan_id, student_id, amount, days_late, created_at, state) VALUES(?,?,50,5,?,?)",
            {loan, student, created, state});
    };
    // Creation times run against the order of the loans: 300, 100, 200. Sorting by loan would put
    // l1 first, but sorting by age puts l2 first, and the paid fine drops out.
    fine(l1, desk.ada, 300, "owed");
    fine(l2, desk.ben, 100, "owed");
    fine(l3, desk.ada, 200, "paid");
    std::vector<int64_t> loans;
    for (const auto& f : desk.store->outstandingFines()) loans.push_back(f.fine.loanID);
    EXPECT_EQ(loans, (std::vector<int64_t>{l2, l1}));
    auto ada = desk.store->outstandingFines(desk.ada);
    ASSERT_EQ(ada.size(), 1u);
    EXPECT_EQ(ada[0].studentName, "Ada Lovelace");
    EXPECT_EQ(ada[0].admissionNumber, "S1");
    // Only the owed 50 counts. Adding the paid fine would give 100.
    EXPECT_EQ(desk.store->fineBalance(desk.ada), 50);
    // Looking a fine up by its loan finds it even when paid, unlike the outstanding list.
    EXPECT_EQ(desk.store->fineForLoan(l3)->fine.state, FineState::paid);
    // A student id with no rows has a balance of zero and is no error.
    EXPECT_EQ(desk.store->fineBalance(12345), 0);
}

TEST(Renewing, CountsFromTheRenewalAndLeavesReturnedLoans) {
    Desk desk;
    int64_t open = desk.lend(desk.copyA, desk.ada, desk.now - 10 * day, desk.now + 4 * day);
    int64_t done = desk.lend(desk.copyB, desk.ada, desk.now - 10 * day, desk.now - 1, desk.now);
    desk.store->renew(open, moment);
    // A returned loan, or none, is no loan out to renew.
    EXPECT_THROW(desk.store->renew(done, moment), RowNotFound);
    EXPECT_THROW(desk.store->renew(999, moment), RowNotFound);
    // Fourteen days from the renewal. Adding them to the old due date, now plus 4 days, would have
    // given now plus 18.
    EXPECT_EQ(desk.db->query("SELECT due_at FROM loans WHERE id = ?", {open})[0].int_("due_at"), desk.now + 14 * day);
    // The refused renewal must leave the returned loan's due date as it was.
    EXPECT_EQ(desk.db->query("SELECT due_at FROM loans WHERE id = ?", {done})[0].int_("due_at"), desk.now - 1);
}

// Each case asks for copy A on Ada's behalf, yet the answer depends on both copies, because
// reserving works by title.
TEST(Reserving, Refusals) {
    struct Case {
        const char* what;
        std::function<void(Desk&)> setup;
        std::optional<LibraryError> refused;
    };
    // Leaves no copy on the shelf, which is what allows a reservation. Cases testing another
    // refusal start here so that an available copy cannot be the reason.
    auto bothOut = [](Desk& d) {
        d.lend(d.copyA, d.ben, d.now, d.now + day);
        d.lend(d.copyB, d.ben, d.now, d.now + day);
    };
    const Case cases[] = {
        {"a copy on the shelf", [](Desk& d) { d.lend(d.copyA, d.ben, d.now, d.now + day); },
         LibraryError::bookAvailable("Owl Hill")},
        {"one copy with the student, another on the shelf", [](Desk& d) { d.lend(d.copyB, d.ada, d.now, d.now + day); },
         LibraryError::alreadyHaveBook("Owl Hill")},
        {"already reserved through the other copy",
         [&](Desk& d) {
             // The earlier reservation names copy B while the request names copy A, so a check by
             // book id alone would miss it.
             bothOut(d);
             d.reserve(d.copyB, d.ada, "waiting");
         },
         LibraryError::alreadyReserved("Owl Hill")},
        {"a copy held for someone else is not on the shelf",
         [](Desk& d) {
             // Copy B is not on loan, but it is kept for Ben, so Ada may still join the queue.
             d.lend(d.copyA, d.ben, d.now, d.now + day);
             d.reserve(d.copyB, d.ben, "ready");
         },
         std::nullopt},
        {"a leaver", [&](Desk& d) { bothOut(d), d.db->query("UPDATE students SET left_at = 5 WHERE id = ?", {d.ada}); },
         LibraryError::studentHasLeft("Ada Lovelace")},
        {"every copy out", bothOut, std::nullopt},
    };
    for (const auto& c : cases) {
        Desk desk;
        c.setup(desk);
        // Stays empty when the call is refused, so it is tested below before being read.
        std::optional<Reservation> made;
        auto error = refusal([&] { made = desk.store->reserve(desk.copyA, desk.ada, moment); });
        EXPECT_EQ(error, c.refused) << c.what;
        if (!c.refused && made) {
            EXPECT_EQ(*made, (Reservation{.id = made->id,
                                          .bookID = desk.copyA,
                                          .studentID = desk.ada,
                                          .reservedAt = moment,
                                          .state = ReservationState::waiting}));
        }
    }
    Desk desk;
    EXPECT_EQ(refusal([&] { desk.store->reserve(999, desk.ada, moment); }), LibraryError::bookNotFound());
    EXPECT_EQ(refusal([&] { desk.store->reserve(desk.copyA, 999, moment); }), LibraryError::studentNotFound());
}

TEST(Reserving, CancellingAndExpiry) {
    Desk desk;
    int64_t cy = desk.addStudent("S3", "Cy", "");
    int64_t adaHold = desk.reserve(desk.copyA, desk.ada, "ready");
    int64_t benWaits = desk.reserve(desk.copyB, desk.ben, "waiting");
    int64_t cyWaits = desk.reserve(desk.copyB, cy, "waiting");
    int64_t done = desk.reserve(desk.copyB, cy, "fulfilled");
    // A fulfilled reservation is treated like one that does not exist: there is nothing left to
    // cancel. The cast gives both list elements one type, which the loop needs.
    for (int64_t id : {done, int64_t(999)})
        EXPECT_EQ(refusal([&] { desk.store->cancelReservation(id, moment); }), LibraryError::reservationNotFound());

    // Cancelled a minute after the shared moment, so Ben's hold has a start of its own, now plus
    // 60, and the expiry times below count from that.
    desk.store->cancelReservation(adaHold, moment.adding(60));
    EXPECT_EQ(desk.state(adaHold), "cancelled");
    EXPECT_EQ(refusal([&] { desk.store->cancelReservation(adaHold, moment); }), LibraryError::reservationNotFound());
    auto ben = desk.reservationRow(benWaits);
    EXPECT_EQ(ben.string("state"), "ready");
    EXPECT_EQ(ben.int_("book_id"), desk.copyA);
    EXPECT_EQ(ben.int_("ready_at"), desk.now + 60);

    // Ben's hold runs out after 7 days; Cy gets the copy.
    EXPECT_TRUE(desk.store->expireReservations(moment.adding(7 * day)).empty());
    // Ben's hold began at now plus 60. At 7 days it is still a minute short, and at 7 days and 60
    // seconds it is exactly 7 days old, which already counts as expired.
    auto expired = desk.store->expireReservations(moment.adding(7 * day + 60));
    ASSERT_EQ(expired.size(), 1u);
    EXPECT_EQ(expired[0].id(), benWaits);
    EXPECT_EQ(expired[0].reservation.state, ReservationState::expired);
    EXPECT_EQ(desk.state(benWaits), "expired");
    // The same call that ends Ben's hold passes the copy on, with no further step.
    EXPECT_EQ(desk.state(cyWaits), "ready");

    // With no hold time nothing expires.
    desk.settings([](LibrarySettings& s) { s.reservationHoldDays = 0; });
    // Cy's hold is ready and far older than a week, so only the zero setting keeps it.
    EXPECT_TRUE(desk.store->expireReservations(moment.adding(400 * day)).empty());

    // A student's reservations all go, the copy they held passing on.
    LibraryStore::Internals(*desk.store).cancelReservations(cy, moment);
    EXPECT_EQ(desk.state(cyWaits), "cancelled");
    EXPECT_EQ(desk.count("reservations WHERE state IN ('waiting','ready')"), 0);
}

TEST(Lending, UndoPutsEveryRowBack) {
    Desk desk;
    desk.settings([](LibrarySettings& s) {
        s.finesEnabled = true;
        s.fineGraceDays = 1;
    });
    // Undo entries belong to the staff member acting when they are made, so this must be in place
    // before the loan.
    LibraryStore::ActingAs acting(*desk.store, 4);
    int64_t adaHold = desk.reserve(desk.copyA, desk.ada, "ready");
    desk.reserve(desk.copyB, desk.ben, "waiting");
    // A finished loan that undo has no business with. It is part of the starting rows and must
    // come through unchanged.
    desk.lend(desk.copyB, desk.ben, desk.now - 30 * day, desk.now - 16 * day, desk.now - 15 * day);

    // Snapshots are compared whole, so side effects on reservations count as well as the loan
    // itself.
    std::string start = desk.circulationRows();
    Loan loan = desk.lendA(desk.ada);
    EXPECT_EQ(desk.state(adaHold), "fulfilled");
    std::string lent = desk.circulationRows();
    // With the 14-day loan the defaults give, this return is six days late, so undo also has a
    // fine to deal with.
    Date late = moment.adding(20 * day);
    desk.store->checkIn(desk.copyA, true, late);
    EXPECT_EQ(desk.store->fineForLoan(loan.id)->fine.amount, 50);

    auto items = desk.store->undoList(late);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].title, "Return “Owl Hill”");
    EXPECT_EQ(items[1].title, "Lend “Owl Hill” to Ada Lovelace");
    // Another staff member sees neither.
    {
        // Acts as someone else only inside this block. Staff member 4 is acting again by the time
        // of the undo calls below.
        LibraryStore::ActingAs other(*desk.store, 5);
        EXPECT_TRUE(desk.store->undoList(late).empty());
    }

    // Undone newest first: the return must go before the loan beneath it, and each step has to
    // land exactly on the snapshot taken before that change.
    desk.store->undo(items[0].id, late);
    EXPECT_EQ(desk.circulationRows(), lent);
    desk.store->undo(items[1].id, late);
    EXPECT_EQ(desk.circulationRows(), start);
}

TEST(Lending, UndoRefusedOnceTheBookMovedAgain) {
    Desk desk;
    desk.lendA(desk.ada);
    desk.store->checkIn(desk.copyA, false, moment.adding(60));
    // Suspended work records nothing.
    {
        // The guard must have a name so that it lasts to the end of the block. Undo recording
        // resumes when it goes.
        auto pause = LibraryStore::Internals(*desk.store).suspendUndo();
        desk.store->checkOut(desk.copyA, desk.ben, {}, moment.adding(120));
    }
    auto items = desk.store->undoList(moment.adding(120));
    ASSERT_EQ(items.size(), 2u);
    // The newest entry is the return, but the copy has since gone to Ben. Reopening Ada's loan
    // would put one copy on loan twice.
    EXPECT_EQ(refusal([&] { desk.store->undo(items[0].id, moment.adding(120)); }), LibraryError::undoUnavailable());
    // A refused undo drops its entry, so the list goes from two to one.
    EXPECT_EQ(desk.store->undoList(moment.adding(120)).size(), 1u);
}

// With a backend in place of a database file, calls become requests. The ids need no rows behind
// them, because the canned reply decides the outcome.
TEST(Lending, RemoteRoad) {
    auto backend = std::make_shared<vevuvez::testing::CannedBackend>();
    LibraryStore store(backend);
    Loan loan{.id = 3, .bookID = 1, .studentID = 2, .loanedAt = moment, .dueAt = moment.adding(day)};
    backend->reply("checkOut", loan.toJson());
    EXPECT_EQ(store.checkOut(1, 2, {.overrideLimit = true, .overrideFines = true}, moment), loan);
    // All four overrides are sent, the false ones too, and the time travels as the number
    // since2001 gives.
    EXPECT_EQ(backend->calls.back().body, (Json{{"bookID", 1},
                                                {"studentID", 2},
                                                {"overrideLimit", true},
                                                {"overrideReservation", false},
                                                {"overrideFines", true},
                                                {"overrideLevel", false},
                                                {"at", moment.since2001()}}));
    backend->reply("renew", Json::object());
    store.renew(3, moment);
    // The renewal time passed in is not sent; the request names only the loan. Reserving below
    // leaves its time out too.
    EXPECT_EQ(backend->calls.back().body, (Json{{"loanID", 3}}));
    backend->reply("reserve", Reservation{.id = 8, .bookID = 1, .studentID = 2, .reservedAt = moment}.toJson());
    store.reserve(1, 2, moment);
    EXPECT_EQ(backend->calls.back().body, (Json{{"bookID", 1}, {"studentID", 2}}));
    // Written as raw text to imitate a failed call. The library error inside must be rebuilt and
    // thrown, so callers see the same refusal as with a local store.
    backend->replies["checkIn"] =
        Json{{"error", {{"message", "no"}, {"library", LibraryError::bookNotOnLoan("Owl Hill").toJson()}}}}.dump();
    EXPECT_EQ(refusal([&] { store.checkIn(1, true, moment); }), LibraryError::bookNotOnLoan("Owl Hill"));
    EXPECT_EQ(backend->calls.back().body, (Json{{"bookID", 1}, {"chargeFines", true}, {"at", moment.since2001()}}));
    // The remote store keeps no undo entries of its own, even after a successful loan.
    EXPECT_TRUE(LibraryStore::Internals(store).undoJournal.entries.empty());
}

TEST(Fines, RemoteRoad) {
    auto backend = std::make_shared<vevuvez::testing::CannedBackend>();
    LibraryStore store(backend);
    backend->reply("fineBalance", 250);
    EXPECT_EQ(store.fineBalance(2), 250);
    EXPECT_EQ(backend->calls.back().body, (Json{{"studentID", 2}}));
    // A null reply means the loan has no fine and becomes an empty result, not an error.
    backend->reply("fineForLoan", nullptr);
    EXPECT_FALSE(store.fineForLoan(9));
    EXPECT_EQ(backend->calls.back().body, (Json{{"loanID", 9}}));
    FineDetail detail{.fine = {.id = 1, .loanID = 9, .studentID = 2, .amount = 250, .daysLate = 5, .createdAt = moment},
                      .bookTitle = "Owl Hill",
                      .studentName = "Ada Lovelace",
                      .admissionNumber = "S1"};
    backend->reply("outstandingFines", Json::array({detail.toJson()}));
    EXPECT_EQ(store.outstandingFines(), std::vector<FineDetail>{detail});
    // Asking for everyone's fines sends the student as an explicit null and does not leave the key
    // out.
    EXPECT_EQ(backend->calls.back().body, (Json{{"studentID", nullptr}}));
    backend->reply("expireReservations", Json::array());
    EXPECT_TRUE(store.expireReservations(moment).empty());
    // The time given to the call is not part of the request.
    EXPECT_EQ(backend->calls.back().body, Json::object());
}

// The desk's scanned lend (the copy read by bookToLend, the pupil by studentScanned, both passed to
// checkOut in one change) decides as checkOut by ids does, though it reads the copy's fields after
// its cover only for a level check, and names its undo entry from what it was given.
TEST(Lending, AScannedLendDecidesAsALendByIds) {
    using O = LibraryStore::LendingOverrides;
    struct Case {
        const char* what;
        std::function<void(Desk&)> setup;
        const char *book, *student;
        O overrides;
        // Only the kind of error is compared here; the full wording is covered by the lending
        // cases by id.
        std::optional<LibraryError::Case> refused;
    };
    auto aboveLevel = [](Desk& d) {
        d.settings([](LibrarySettings& s) { s.limitByReadingLevel = true; });
        // A cover stored before the age column, as in a library's file.
        d.db->query("UPDATE books SET cover = zeroblob(20000), age_from = 12 WHERE id = ?", {d.copyA});
        d.db->query("UPDATE students SET reading_age = 8 WHERE id = ?", {d.ada});
    };
    const Case cases[] = {
        {"lent", [](Desk&) {}, "A1", "S1", {}, std::nullopt},
        {"above the pupil's level", aboveLevel, "A1", "S1", {}, LibraryError::Case::aboveReadingLevel},
        {"above the level, overridden", aboveLevel, "A1", "S1", {.overrideLevel = true}, std::nullopt},
        {"a pupil who has left",
         [](Desk& d) {
             d.db->query("UPDATE students SET left_at = ? WHERE id = ?", {d.now, d.ada});
         },
         "A1",
         "S1",
         {},
         LibraryError::Case::studentHasLeft},
        {"a copy out",
         [](Desk& d) { d.lend(d.copyA, d.ben, d.now, d.now + day); },
         "A1",
         "S1",
         {},
         LibraryError::Case::bookOnLoan},
    };
    for (const auto& c : cases) {
        Desk desk;
        c.setup(desk);
        int64_t loansBefore = desk.count("loans");
        auto error = refusal([&] {
            // Both lookups and the loan run as one change. A refusal thrown inside has to pass
            // through it to reach the outer catch.
            desk.store->changeAsOne([&] {
                auto student = desk.store->studentScanned(c.student);
                auto book = desk.store->bookToLend(c.book, c.overrides);
                // Inside a lambda this leaves only the lambda, which is enough to keep an empty
                // lookup from being read on the next lines.
                ASSERT_TRUE(student && book) << c.what;
                EXPECT_EQ(book->title, "Owl Hill") << c.what;
                desk.store->checkOut(*book, *student, c.overrides, moment);
            });
        });
        EXPECT_EQ(error ? std::optional(error->kind()) : std::nullopt, c.refused)
            << c.what << (error ? ": " + error->caseName() : "");
        EXPECT_EQ(desk.count("loans"), loansBefore + (c.refused ? 0 : 1)) << c.what;
        if (!c.refused) {
            auto items = desk.store->undoList(moment);
            // Stops the test before front() is called on an empty list, which would be undefined
            // behaviour.
            ASSERT_FALSE(items.empty()) << c.what;
            EXPECT_EQ(items.front().title, "Lend “Owl Hill” to Ada Lovelace") << c.what;
        }
    }
}
