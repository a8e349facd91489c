/*
 * Checks that a desk sees the same library whichever way it is connected. The fixture builds a
 * ServedLibrary, lets the Road under test open a DeskStore on it, and keeps both: store() is the
 * desk's side, library.store the served side. Scenarios act on one side and compare with the
 * other, or with fixed values, so a change has to reach the real records to pass. Expected errors
 * are caught by refusal, which hands them back as values to compare.
 */
#pragma once

// One set of desk scenarios, run on every road to a library: the library's own store, and stores
// over a backend. Both roads must give the same records and raise the same errors.
//
// A test program includes this header in exactly one .cpp and instantiates the suites with its
// roads:
//     INSTANTIATE_TEST_SUITE_P(Web, LibraryRoads, ::testing::Values(Road{"web", true, openOverWeb}),
//                              roadName);
// `RemoteRoads` holds the scenarios only a library on a server has (its revision).

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezKit/tests/Store/QueryFixture.hpp"
#include "VevuvezKit/tests/Support/HomeFeedPrinter.hpp"

namespace vevuvez::testing {

// The library every road reaches: an administrator and a librarian, two books, one pupil, and a
// loan limit of one book.
struct ServedLibrary : QueryLibrary {
    // Public so that a road's open function can sign in with the same name and password the
    // constructor registers.
    static constexpr const char* librarian = "desk";
    static constexpr const char* librarianPassword = "battery staple";

    // The served store, shared with the roads without being owned by them.
    std::shared_ptr<LibraryStore> shared{std::shared_ptr<LibraryStore>(), store.get()};
    // These initialisers run in declaration order, after the QueryLibrary base has its store and
    // before the constructor body. The books and the pupil therefore exist before the limit is set
    // and the staff are added.
    int64_t owlHill = addBook("B1", "Owl Hill");
    int64_t foxWood = addBook("B2", "Fox Wood");
    int64_t ada = addStudent("S1", "Ada", "Lovelace");

    ServedLibrary() {
        store->updateSettings([](LibrarySettings& s) {
            s.schoolName = "Hill School";
            // With a limit of one, a pupil's second open loan is refused. A scenario that needs
            // two books out must use two pupils or the override.
            s.maxLoansPerStudent = 1;
        });
        store->addStaff("head", "Head Teacher", "correct horse", StaffRole::admin);
        store->addStaff(librarian, "Desk Librarian", librarianPassword, StaffRole::librarian);
    }
};

// A desk's store, and whatever keeps its road open (a backend, a server) while it is used.
struct DeskStore {
    // A road straight into the library can hand out ServedLibrary::shared here. That pointer
    // deletes nothing, so it must not be used after the library is gone.
    std::shared_ptr<LibraryStore> store;
    // A shared_ptr to void still runs the deleter of the real type, so a road can keep any kind of
    // object here without this header knowing it.
    std::shared_ptr<void> road;
};

struct Road {
    std::string name;
    // Opens a store on the served library, signed in as its librarian.
    std::function<DeskStore(ServedLibrary&)> open;
};

// googletest appends this to the test name, as in ALoanLimitRefusalIsTheSameError/web. It accepts
// only letters, digits and underscores, and the names within one instantiation must differ.
inline std::string roadName(const ::testing::TestParamInfo<Road>& info) { return info.param.name; }

class LibraryRoads : public ::testing::TestWithParam<Road> {
protected:
    // Must stay declared before desk: open takes a reference to the library, and reverse
    // destruction closes the desk first.
    ServedLibrary library;
    DeskStore desk = GetParam().open(library);
    LibraryStore& store() { return *desk.store; }
};

// Inherits the fixture but not its tests, since TEST_P registers a scenario under the class it
// names. A remote road has to be instantiated for both suites.
class RemoteRoads : public LibraryRoads {};

TEST_P(LibraryRoads, ALoanLimitRefusalIsTheSameError) {
    Date at = Date::now();
    store().checkOut(library.owlHill, library.ada, {}, at);
    auto refused = refusal([&] { store().checkOut(library.foxWood, library.ada, {}, at); });
    EXPECT_EQ(refused, LibraryError::loanLimitReached("Ada Lovelace", 1));
    // The refusal must come before anything is written, so Ada still has just the first loan.
    EXPECT_EQ(store().currentLoans(library.ada).size(), 1u);

    // The override the desk offers then lends it.
    Loan overridden = store().checkOut(library.foxWood, library.ada, {.overrideLimit = true}, at);
    EXPECT_EQ(overridden.bookID, library.foxWood);
}

TEST_P(LibraryRoads, ALookUpMissIsNoneNotAFailure) {
    EXPECT_EQ(store().bookByBarcode("NOPE"), std::nullopt);
    EXPECT_EQ(store().book(9999), std::nullopt);
    EXPECT_EQ(store().studentScanned("S404"), std::nullopt);
    // This book exists and simply isn't lent, which gives the same empty answer as an unknown id.
    EXPECT_EQ(store().activeLoan(library.owlHill), std::nullopt);
    EXPECT_EQ(store().fineForLoan(9999), std::nullopt);
    // Barcodes match whatever their case: "b1" finds the book stored as "B1". The assertion stops
    // the test before the next line would dereference an empty optional.
    ASSERT_TRUE(store().bookByBarcode("b1"));
    EXPECT_EQ(store().bookByBarcode("b1")->id, library.owlHill);
}

TEST_P(LibraryRoads, ALoanAndItsReturnComeBackAsTheSameRecordsAndUndo) {
    // Cut to whole seconds, because a stored time keeps no fraction and the records are compared
    // for equality. An hour back leaves room for the return a minute later to lie in the past as
    // well.
    Date lent = Date::fromDatabase(int64_t(Date::now().secondsSince1970) - 3600);
    Loan loan = store().checkOut(library.owlHill, library.ada, {}, lent);
    EXPECT_EQ(loan.loanedAt, lent);
    EXPECT_EQ(store().activeLoan(library.owlHill)->loan, loan);
    // Read from the served side too, to show that the desk's loan reached the real library and not
    // just its own view.
    EXPECT_EQ(library.store->activeLoan(library.owlHill)->loan, loan);

    LoanDetail returned = store().checkIn(library.owlHill, true, lent.adding(60));
    EXPECT_EQ(returned.loan.id, loan.id);
    EXPECT_EQ(returned.loan.returnedAt, lent.adding(60));
    EXPECT_EQ(returned.studentName, "Ada Lovelace");
    EXPECT_EQ(returned.bookTitle, "Owl Hill");

    auto undoable = store().undoList();
    ASSERT_FALSE(undoable.empty());
    EXPECT_EQ(undoable.front().title, "Return “Owl Hill”");
    store().undo(undoable.front().id);
    // Undoing the return reopens the original loan: the same id, the same times and no return
    // date, not a fresh loan of the same book.
    EXPECT_EQ(store().activeLoan(library.owlHill)->loan, loan);
}

TEST_P(LibraryRoads, AStocktakeCountsTheSameOnEveryRoad) {
    Date at = Date::now();
    store().checkOut(library.foxWood, library.ada, {}, at);
    Stocktake counted = store().startStocktake(" Autumn ", "", at);
    // The spaces around the name are trimmed, and so are those around a scanned barcode below.
    EXPECT_EQ(counted.name, "Autumn");
    using Outcome = StocktakeScan::Outcome;
    EXPECT_EQ(store().scanForStocktake(counted.id, " B1 ", at).outcome, Outcome::found);
    StocktakeScan lent = store().scanForStocktake(counted.id, "B2", at);
    EXPECT_EQ(lent.outcome, Outcome::wasOnLoan);
    EXPECT_EQ(lent.borrower, "Ada Lovelace");
    // The count includes the lent book, so B1 and B2 make two.
    EXPECT_EQ(lent.scanned, 2);
    EXPECT_EQ(store().scanForStocktake(counted.id, "B1", at).outcome, Outcome::alreadyScanned);
    EXPECT_EQ(store().scanForStocktake(counted.id, "nope", at).outcome, Outcome::notInLibrary);

    StocktakeResult result = store().stocktakeResult(counted.id);
    EXPECT_EQ(result, library.store->stocktakeResult(counted.id));
    // Both of the library's books were scanned, two of two. A book recorded as out still counts as
    // found when it turns up on the shelf.
    EXPECT_EQ(result.percentFound(), 100);
    // The sheet lists only what needs attention. Owl Hill was found as expected and has no row.
    EXPECT_EQ(store().stocktakeSheet(counted.id, at).rows,
              (std::vector<std::vector<std::string>>{
                  {"On the shelf but recorded as out", "Fox Wood", "", "B2", "Ada Lovelace"}}));
    EXPECT_EQ(store().returnShelvedBooks(counted.id, at), (ShelvedReturns{.returned = 1}));
    EXPECT_EQ(store().activeLoan(library.foxWood), std::nullopt);
    store().finishStocktake(counted.id, at);
    EXPECT_EQ(refusal([&] { store().scanForStocktake(counted.id, "B1", at); }), LibraryError::stocktakeFinished());
    // No stocktake with the next id was ever started, so this must be reported as unknown and not
    // as finished.
    EXPECT_EQ(refusal([&] { store().stocktakeResult(counted.id + 1); }), LibraryError::stocktakeNotFound());
}

TEST_P(LibraryRoads, BookingInShelvedBooksClosesOnlyTheLoansSeenAtTheScan) {
    int64_t ben = library.addStudent("S2", "Ben", "Okri");
    int64_t cy = library.addStudent("S3", "Cy", "Twombly");
    Date now = Date::fromDatabase(int64_t(Date::now().secondsSince1970));
    store().checkOut(library.owlHill, library.ada, {}, now.adding(-3600));
    // Fox Wood goes to Ben because Ada has already reached the limit of one loan.
    store().checkOut(library.foxWood, ben, {}, now.adding(-3600));
    Stocktake counted = store().startStocktake("Spring", "", now);
    store().scanForStocktake(counted.id, "B1", now);
    store().scanForStocktake(counted.id, "B2", now);
    // Owl Hill comes back at the desk after the count and goes out to Cy. A server takes no time
    // later than its own, and times are whole seconds: the desk waits for the next second.
    int64_t scannedAt =
        library.db->query("SELECT MAX(scanned_at) AS t FROM stocktake_scans WHERE stocktake_id = ?", {counted.id})[0]
            .int_("t");
    // Waits until the clock has passed the second of the last scan, for at most 40 × 50 ms = 2 s.
    // Otherwise Cy's loan could carry the same second as the scan and be indistinguishable from
    // one the count had seen.
    for (int i = 0; i < 40 && int64_t(Date::now().secondsSince1970) <= scannedAt; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    store().checkIn(library.owlHill, true, now.adding(60));
    Loan cys = store().checkOut(library.owlHill, cy, {}, now.adding(120));

    // Ben's loan of Fox Wood was open at the scan and is closed. Owl Hill was scanned while lent
    // to Ada, but its open loan is now Cy's, so it is reported as changed and left alone.
    EXPECT_EQ(store().returnShelvedBooks(counted.id, now.adding(180)),
              (ShelvedReturns{.returned = 1, .loanChanged = 1}));
    auto open = library.store->activeLoan(library.owlHill);
    ASSERT_TRUE(open);
    EXPECT_EQ(open->loan.id, cys.id);
    EXPECT_EQ(library.store->activeLoan(library.foxWood), std::nullopt);
    // Asked again, only the later loan is left, and it stays.
    EXPECT_EQ(store().returnShelvedBooks(counted.id, now.adding(240)),
              (ShelvedReturns{.returned = 0, .loanChanged = 1}));
    EXPECT_EQ(library.store->activeLoan(library.owlHill)->loan.id, cys.id);
}

TEST_P(LibraryRoads, OwedIsNoSettlementInTheSameWordsOnEveryRoad) {
    // Compares only the words of the error. An attempt that throws nothing yields "settled", which
    // can't match the expected sentence.
    auto said = [](auto&& attempt) -> std::string {
        try {
            attempt();
        } catch (const Error& e) {
            return e.description();
        }
        return "settled";
    };
    const std::string expected = "A fine is settled as paid or waived, never as owed.";
    // No fine was created here, so getting this message and not one about a missing fine shows
    // that the state is checked first.
    EXPECT_EQ(said([&] { store().settleFine(1, FineState::owed, Date::now()); }), expected);
    EXPECT_EQ(said([&] { store().settleAllFines(library.ada, FineState::owed, Date::now()); }), expected);
}

TEST_P(LibraryRoads, AnEditOfABookDeletedMeanwhileSaysItIsGone) {
    // A copy, as an edit form would hold it. The deletion then goes through the served side, so
    // the desk isn't told, and saving must neither succeed nor bring the book back.
    Book open = *store().book(library.foxWood);
    library.store->deleteBook(library.foxWood);
    open.title = "Fox Wood, revised";
    auto refused = refusal([&] { store().saveBook(open); });
    ASSERT_TRUE(refused);
    EXPECT_EQ(*refused, LibraryError::bookNotFound());
    EXPECT_EQ(refused->descriptionForSavedBook(), "That book no longer exists. It may have been deleted meanwhile.");
    // The description itself keeps the wording of a scan that matched nothing.
    EXPECT_EQ(refused->description(), "No book matches that barcode.");
    // Only the wording for a missing book differs after a save; an error such as this one reads
    // the same either way.
    EXPECT_EQ(LibraryError::bookOnLoan("Owl Hill", "Ada").descriptionForSavedBook(),
              LibraryError::bookOnLoan("Owl Hill", "Ada").description());
}

TEST_P(LibraryRoads, LookAlikesAndBulkEditsAreTheSameOnEveryRoad) {
    int64_t twin = library.addStudent("S2", "Ada", "Lovelace");
    // The comparison ignores case. The candidate is not a saved record, so Ada and her twin both
    // match, in the order they were added.
    auto alike = store().possibleStudentDuplicates(Student{.firstName = "ada", .lastName = "LOVELACE"});
    EXPECT_EQ(alike, library.store->possibleStudentDuplicates(Student{.firstName = "ada", .lastName = "LOVELACE"}));
    ASSERT_EQ(alike.size(), 2u);
    EXPECT_EQ(alike[1].id, twin);
    // The two look-alikes form one group, hence one result and not two.
    EXPECT_EQ(store().findDuplicates(BulkTarget::students).size(), 1u);

    auto fields = store().bulkFields(BulkTarget::students);
    ASSERT_FALSE(fields.empty());
    // Fields are picked by position: the first is the year group and the fourth, used below, is
    // the reading age. Reordering them changes what this scenario tests.
    BulkField year = fields.front();
    EXPECT_EQ(refusal([&] { store().bulkPreview(BulkTarget::students, fields[3], "20", {library.ada}); }),
              LibraryError::invalidCustomValue("Reading age", "20"));
    // The preview counts without writing. If it had already set the year, the apply below would
    // find nothing left to change and wouldn't report 2.
    EXPECT_EQ(store().bulkPreview(BulkTarget::students, year, "Year 9", {library.ada, twin}).changing, 2);
    EXPECT_EQ(store().bulkApply(BulkTarget::students, year, "Year 9", {library.ada, twin}, Date::now()), 2);
    EXPECT_EQ(library.store->student(twin)->yearGroup, "Year 9");
    auto undoable = store().undoList();
    ASSERT_FALSE(undoable.empty());
    // A bulk edit is one undo entry, however many records it touched.
    EXPECT_EQ(undoable.front().title, "Change Year group for 2");
}

TEST_P(LibraryRoads, RatingsAreOneAnswerPerPupilAndTitleOnEveryRoad) {
    // A second copy with the same title, which makes it share a title key with the first.
    int64_t copy = library.addBook("B3", "Owl Hill");
    std::string key = library.store->book(library.owlHill)->titleKey();
    store().rateBook(library.ada, library.owlHill, BookRating::okay);
    // Replaces Ada's earlier answer instead of adding one, since both copies are the same title.
    // The single row left names the copy rated last.
    store().rateBook(library.ada, copy, BookRating::loved);
    auto rows = library.db->query("SELECT book_id, rating FROM book_ratings");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].int_("book_id"), copy);

    const std::map<std::string, RatingTally> tallies{{key, {.loved = 1}}};
    EXPECT_EQ(store().ratingTallies(), tallies);
    // Asked through the first copy although the row holds the second: tallies are gathered by
    // title key.
    EXPECT_EQ(store().ratingTally(library.owlHill), (RatingTally{.loved = 1}));
    EXPECT_EQ(store().ratingTally(library.foxWood), RatingTally{});
    EXPECT_EQ(store().ratingTally(9999), RatingTally{});
    EXPECT_EQ(store().studentRatings(library.ada), (std::map<std::string, BookRating>{{key, BookRating::loved}}));
    EXPECT_EQ(store().studentRatings(9999), (std::map<std::string, BookRating>{}));

    // Pupil and book are both unknown here, and the book is what gets reported. The next check
    // uses a real book to reach the error about the pupil.
    EXPECT_EQ(refusal([&] { store().rateBook(9999, 9999, BookRating::okay); }), LibraryError::bookNotFound());
    EXPECT_EQ(refusal([&] { store().rateBook(9999, library.foxWood, BookRating::okay); }),
              LibraryError::studentNotFound());
    EXPECT_EQ(library.store->ratingTallies(), tallies);
}

TEST_P(LibraryRoads, TheReadingFeedIsTheSameOnEveryRoad) {
    int64_t now = int64_t(Date::now().secondsSince1970);
    // Lent an hour ago, due in a day and returned a minute ago. It is the only loan, so it decides
    // the popular book, the leaderboard and the totals below.
    library.lend(library.owlHill, library.ada, now - 3600, now + 86400, now - 60);
    library.store->updateSettings([](LibrarySettings& s) {
        s.bookOfTheWeek = BookOfTheWeekMode::popular;
        s.leaderboard = LeaderboardMode::school;
        s.leaderboardPeriod = LeaderboardPeriod::allTime;
    });
    ReadingList list = store().saveReadingList(
        {.name = " Picks ", .entries = {{.key = library.store->book(library.owlHill)->titleKey()}}});
    EXPECT_EQ(list.name, "Picks");
    store().addToReadingList(list.id, library.foxWood);
    store().saveNews({.title = "Book fair", .postedAt = Date::fromDatabase(now)});

    EXPECT_EQ(store().readingLists(), library.store->readingLists());
    // One entry was saved by title key and one added by book id; both kinds end up in the same
    // list.
    EXPECT_EQ(store().readingLists().front().entries.size(), 2u);
    HomeFeed feed = store().homeFeed(library.ada);
    EXPECT_EQ(feed, library.store->homeFeed(library.ada));
    ASSERT_TRUE(feed.featured);
    EXPECT_EQ(feed.featured->book.id, library.owlHill);
    EXPECT_EQ(feed.news.size(), 1u);
    EXPECT_EQ(store().leaderboardSections(), library.store->leaderboardSections());
    // The leaderboard shortens the surname to its initial.
    EXPECT_EQ(store().leaderboardSections().front().rows.front().name, "Ada L.");
    EXPECT_EQ(store().challengeTotals(Date(0), Date::now()), (ChallengeTotals{.books = 1, .students = 1}));

    EXPECT_EQ(refusal([&] { store().chooseBookOfTheWeek(9999); }), LibraryError::bookNotFound());
    EXPECT_EQ(refusal([&] { store().saveReadingList({.name = " "}); }), LibraryError::missingField("Name"));
    // The refused choice of book 9999 must not have switched the setting away from popular.
    EXPECT_EQ(library.store->settings().bookOfTheWeek, BookOfTheWeekMode::popular);
}

TEST_P(LibraryRoads, DueRemindersAndTheirLogAreTheSameOnEveryRoad) {
    library.store->updateSettings([](LibrarySettings& s) {
        s.remindOverdueAfterDays = 1;
        s.remindTeachers = true;
    });
    // Both messages need this row: the address is for the pupil's own reminder, and the form links
    // Ada to the contact for 7B set next.
    library.db->query("UPDATE students SET email = 'ada@school.example', form = '7B' WHERE id = ?", {library.ada});
    library.store->setClassContact({"7B", "Ms Reed", "reed@school.example"});
    const int64_t now = int64_t(Date::now().secondsSince1970);
    // Two days late, which is past the one day set above.
    library.lend(library.owlHill, library.ada, now - 20 * QueryLibrary::day, now - 2 * QueryLibrary::day);

    auto due = store().pendingReminders();
    ASSERT_EQ(due.size(), 2u);
    EXPECT_EQ(due[0].id(), "overdue-" + std::to_string(library.ada));
    EXPECT_EQ(due[1].id(), "teacherDigest--1");
    EXPECT_EQ(due, library.store->pendingReminders());

    store().recordReminder(due[0], std::nullopt);
    // The second argument is the error of a failed attempt; std::nullopt records one without an
    // error.
    store().recordReminder(due[1], "451 try later");
    // A failed attempt is recorded like any other, so neither reminder stays pending.
    EXPECT_EQ(store().pendingReminders(), std::vector<PendingReminder>{});
    auto history = store().reminderHistory(40);
    ASSERT_EQ(history.size(), 2u);
    // The newest attempt comes first, so the failure recorded second is at index 0.
    EXPECT_EQ(history[0].error, "451 try later");
    EXPECT_EQ(history[1].studentName, "Ada Lovelace");
    EXPECT_EQ(history, library.store->reminderHistory(40));
}

TEST_P(RemoteRoads, AChangingCallRaisesTheRevision) {
    int64_t before = store().remoteRevision();
    store().bookByBarcode("B1");
    store().currentLoans();
    EXPECT_EQ(store().remoteRevision(), before);

    store().checkOut(library.owlHill, library.ada, {}, Date::now());
    int64_t lent = store().remoteRevision();
    // Only growth is required, not a step of one, so a call may raise the revision by more.
    EXPECT_GT(lent, before);

    // A refused change changes nothing.
    EXPECT_TRUE(refusal([&] { store().checkOut(library.foxWood, library.ada, {}, Date::now()); }));
    EXPECT_EQ(store().remoteRevision(), lent);
    // The first refresh has the loan's change to take in and answers true. The second finds
    // nothing new and answers false.
    EXPECT_TRUE(store().refreshRemoteCache());
    EXPECT_FALSE(store().refreshRemoteCache());
}

}  // namespace vevuvez::testing
