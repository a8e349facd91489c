/*
 * Checks which title the store features for a given moment, through which copy it is shown, and
 * how staff choose or clear it. Each test starts from a fresh Featured library, sets the mode,
 * adds books and loans at offsets from t0, then calls bookOfTheWeek. In popular mode the loans
 * decide; in chosen mode the stored key does, and loans are merely counted. Loans go in through
 * the fixture, except in the last test, which also uses the store's own checkOut and checkIn.
 */
#include <gtest/gtest.h>

#include "QueryFixture.hpp"

using namespace vevuvez;
using vevuvez::testing::QueryLibrary;
using vevuvez::testing::refusal;

namespace {

constexpr int64_t week = BookOfTheWeek::weekSeconds;
// The same moment the fixture dates its loans by, so that "seconds before the call" means the same
// in the rows and in the question asked.
const Date t0 = Date::fromDatabase(QueryLibrary::now);

struct Featured : QueryLibrary {
    int64_t pupil = addStudent("S1", "Ann", "Young");
    void mode(BookOfTheWeekMode m) {
        store->updateSettings([&](LibrarySettings& s) { s.bookOfTheWeek = m; });
    }
    // A loan begun `ago` seconds before t0, given back at once.
    void borrowed(int64_t book, int64_t ago) {
        // The last argument marks the loan as returned; calls to lend without it leave the copy
        // out. Returned loans let one pupil borrow the same copy several times and keep it on the
        // shelf.
        lend(book, pupil, QueryLibrary::now - ago, QueryLibrary::now, QueryLibrary::now);
    }
    std::string featuredTitle() {
        auto featured = store->bookOfTheWeek(t0);
        return featured ? featured->book.title : "none";
    }
};

}  // namespace

TEST(BookOfTheWeek, MostBorrowedInTheSevenDaysBeforeTheCall) {
    struct Case {
        const char* what;
        std::vector<std::pair<char, int64_t>> loans;  // title and seconds before the call
        const char* expected;
    };
    // The week includes its first second: a loan at exactly week counts, one at week + 1 does not.
    // In the fifth case both titles have two loans, and Title only wins because its latest is 40
    // seconds old against 50.
    const Case cases[] = {
        {"no loan in the week", {{'A', week + 1}, {'A', 30 * 86400}}, "none"},
        {"exactly a week before counts", {{'A', week}}, "Alpha"},
        {"a second more does not", {{'A', week + 1}, {'T', 10}}, "Title only"},
        {"more loans win", {{'A', 10}, {'T', 20}, {'T', 30}}, "Title only"},
        {"equal counts: the latest loan wins", {{'A', 50}, {'A', 60}, {'T', 40}, {'T', 900}}, "Title only"},
        // Equal in both: "isbn:…" sorts before "title:…" in byte order.
        {"equal in both: the smaller key", {{'T', 40}, {'A', 40}}, "Alpha"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Featured lib;
        lib.mode(BookOfTheWeekMode::popular);
        int64_t alpha = lib.addBook("B1", "Alpha", "9780141036144");
        int64_t titled = lib.addBook("B2", "Title only");
        for (auto [which, ago] : c.loans) lib.borrowed(which == 'A' ? alpha : titled, ago);
        EXPECT_EQ(lib.featuredTitle(), c.expected);
    }
}

TEST(BookOfTheWeek, ShownThroughTheFirstCopyOnTheShelf) {
    Featured lib;
    lib.mode(BookOfTheWeekMode::popular);
    // Catalogue order is by title ignoring case, then id: "owl hill" (id 1) and "Owl Hill" (ids 2, 3).
    int64_t first = lib.addBook("C1", "owl hill", "9780141036144");
    int64_t second = lib.addBook("C2", "Owl Hill", "9780141036144");
    int64_t third = lib.addBook("C3", "Owl Hill", "9780141036144");
    lib.borrowed(third, 100);
    // With the first two copies out, the third is the one left on the shelf, so it is shown
    // although it comes last in catalogue order. The shared ISBN makes the three one title, hence
    // three loans: one returned and two open.
    lib.lend(first, lib.pupil, QueryLibrary::now - 60, QueryLibrary::now + week);
    lib.lend(second, lib.pupil, QueryLibrary::now - 50, QueryLibrary::now + week);

    auto featured = lib.store->bookOfTheWeek(t0);
    ASSERT_TRUE(featured);
    EXPECT_EQ(featured->book.id, third);
    EXPECT_TRUE(featured->available);
    EXPECT_FALSE(featured->chosenByStaff);
    EXPECT_EQ(featured->borrowedThisWeek, 3);

    // Now no copy is on the shelf, so the first in catalogue order stands for the title and is
    // reported as not available.
    lib.lend(third, lib.pupil, QueryLibrary::now - 40, QueryLibrary::now + week);
    featured = lib.store->bookOfTheWeek(t0);
    ASSERT_TRUE(featured);
    EXPECT_EQ(featured->book.id, first);
    EXPECT_FALSE(featured->available);
    EXPECT_EQ(featured->borrowedThisWeek, 4);
}

TEST(BookOfTheWeek, ChoosingSwitchesToChosenAndClearingKeepsTheMode) {
    Featured lib;
    lib.mode(BookOfTheWeekMode::popular);
    int64_t owl = lib.addBook("B1", "Owl Hill");
    int64_t owlAgain = lib.addBook("B2", "  OWL hill ");  // same title key, ignoring case and spaces
    int64_t fox = lib.addBook("B3", "Fox Wood");
    lib.borrowed(fox, 10);
    lib.borrowed(fox, 20);

    auto unknown = refusal([&] { lib.store->chooseBookOfTheWeek(9999); });
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->kind(), LibraryError::Case::bookNotFound);
    EXPECT_EQ(lib.store->settings().bookOfTheWeek, BookOfTheWeekMode::popular);
    EXPECT_EQ(lib.store->settings().bookOfTheWeekKey, "");

    lib.store->chooseBookOfTheWeek(owlAgain);
    LibrarySettings s = lib.store->settings();
    EXPECT_EQ(s.bookOfTheWeek, BookOfTheWeekMode::chosen);
    EXPECT_EQ(s.bookOfTheWeekKey, "title:owl hill|");
    auto featured = lib.store->bookOfTheWeek(t0);
    ASSERT_TRUE(featured);
    EXPECT_TRUE(featured->chosenByStaff);
    EXPECT_EQ(featured->borrowedThisWeek, 0);  // chosen, though nobody borrowed it
    EXPECT_EQ(featured->book.id, owlAgain);    // "  OWL hill " sorts before "Owl Hill"

    // Every copy's loans of the week count, returned ones too.
    lib.borrowed(owl, 100);
    lib.lend(owlAgain, lib.pupil, QueryLibrary::now - 200, QueryLibrary::now + week);
    lib.borrowed(owl, week + 5);
    featured = lib.store->bookOfTheWeek(t0);
    EXPECT_EQ(featured->borrowedThisWeek, 2);
    EXPECT_EQ(featured->book.id, owl);

    // Staff see what is stored whatever the mode.
    lib.mode(BookOfTheWeekMode::off);
    EXPECT_EQ(lib.store->bookOfTheWeek(t0), std::nullopt);
    // Unlike bookOfTheWeek, this names owlAgain while it is on loan.
    EXPECT_EQ(lib.store->chosenBookOfTheWeek()->id, owlAgain);

    lib.mode(BookOfTheWeekMode::chosen);
    lib.store->chooseBookOfTheWeek(std::nullopt);
    EXPECT_EQ(lib.store->settings().bookOfTheWeek, BookOfTheWeekMode::chosen);
    EXPECT_EQ(lib.store->settings().bookOfTheWeekKey, "");
    // Fox Wood has two loans in the week, yet chosen mode with an empty key does not fall back to
    // the popular title.
    EXPECT_EQ(lib.store->bookOfTheWeek(t0), std::nullopt);
    EXPECT_EQ(lib.store->chosenBookOfTheWeek(), std::nullopt);
}

TEST(BookOfTheWeek, AStoredTitleWithNoCopyLeftIsNone) {
    Featured lib;
    // Writes the key straight into the settings, because chooseBookOfTheWeek refuses an id that
    // has no book.
    lib.store->updateSettings([](LibrarySettings& s) {
        s.bookOfTheWeek = BookOfTheWeekMode::chosen;
        s.bookOfTheWeekKey = "isbn:9780000000002";
    });
    EXPECT_EQ(lib.store->bookOfTheWeek(t0), std::nullopt);
    EXPECT_EQ(lib.store->chosenBookOfTheWeek(), std::nullopt);
}

TEST(BookOfTheWeek, EachCallCountsItsOwnWeekOfTheLoansKeptFromAnother) {
    Featured lib;
    lib.mode(BookOfTheWeekMode::popular);
    int64_t alpha = lib.addBook("B1", "Alpha", "9780141036144");
    int64_t titled = lib.addBook("B2", "Title only");
    for (int i = 0; i < 3; ++i) lib.borrowed(alpha, 10 * 86400);
    lib.borrowed(titled, 2 * 86400);
    auto title = [&](Date now) {
        auto featured = lib.store->bookOfTheWeek(now);
        return featured ? featured->book.title : "none";
    };
    EXPECT_EQ(title(t0), "Title only");
    // A week that starts earlier than the loans read for the last one; then the later week again.
    EXPECT_EQ(title(t0.adding(-9.0 * 86400)), "Alpha");
    EXPECT_EQ(title(t0), "Title only");
    // Two checkouts join the earlier loan, making three for each title. The tie goes to Title
    // only, whose latest loan is newer. Loans later than the moment asked about count as well;
    // otherwise Alpha would win. The checkIn between them frees the copy for the second checkout.
    lib.store->checkOut(titled, lib.pupil, {}, t0);
    lib.store->checkIn(titled, true, t0);
    lib.store->checkOut(titled, lib.pupil, {}, t0);
    EXPECT_EQ(title(t0.adding(-9.0 * 86400)), "Title only");  // this store's own loans count at once
}
