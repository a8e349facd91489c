/*
 * Checks the two views a parent sees of one pupil: the summary, with books out, reservations,
 * fines and the reading journey, and the shelf, with loans and running goals. Each test writes
 * loans, fines or goals around one fixed instant, asks the store for the page at that instant and
 * compares the result. Both views are also sent through JSON and back, where an absent value has
 * to be left out and still read as absent. Which parts appear depends on the library settings, so
 * tests that need those parts set them first.
 */
#include <gtest/gtest.h>

#include "QueryFixture.hpp"
#include "VevuvezKit/Core/Json.hpp"

using namespace vevuvez;
using vevuvez::testing::QueryLibrary;

namespace {

constexpr int64_t day = QueryLibrary::day;
constexpr int64_t t = QueryLibrary::now;
// The same instant as t in the store's own type: t goes into database rows and now into the calls
// under test, so a loan due at t is due exactly now.
const Date now = Date::fromDatabase(t);

// Ann's initialiser calls pupil(), which uses the database of the base class. That works because a
// base is constructed before the members of the derived struct.
struct FamilyLibrary : QueryLibrary {
    int64_t owl = addBook("B1", "Owl Hill");
    int64_t fox = addBook("B2", "Fox Wood");
    int64_t kite = addBook("B3", "The Lost Kite");
    int64_t ann = pupil("S1", "Ann", "5B", "Year 5");

    int64_t pupil(const std::string& admission, const std::string& first, const std::string& form,
                  const std::string& yearGroup) {
        int64_t id = addStudent(admission, first, "Young");
        // addStudent is given no class or year, yet the goals are matched on both, so they are
        // filled in directly.
        db->query("UPDATE students SET form = ?, year_group = ? WHERE id = ?", {form, yearGroup, id});
        return id;
    }
    // The fine needs a loan to point to: due 30 days ago and returned 20 days ago, which gives the
    // 10 days late stored below. As the book is back, it does not appear among the books out.
    void owes(int64_t student, int64_t amount) {
        int64_t loan = lend(owl, student, t - 40 * day, t - 30 * day, t - 20 * day);
        db->query("INSERT INTO fines(loan_id, student_id, amount, days_late, created_at, state) VALUES(?,?,?,?,?,?)",
                  {loan, student, amount, 10, t - 20 * day, "owed"});
    }
    void settings(bool fines, bool journey) {
        store->updateSettings([&](LibrarySettings& s) {
            s.finesEnabled = fines;
            s.readingJourney = journey;
            s.schoolName = "Hill School";
        });
    }
};

}  // namespace

TEST(FamilySummary, BooksOutOverdueOnlyWhenDueBeforeNowAndReadyReservations) {
    FamilyLibrary lib;
    lib.settings(false, true);
    // Due at this very second is not yet overdue; the next loan, due one second earlier, is.
    lib.lend(lib.owl, lib.ann, t - 14 * day, t);
    lib.lend(lib.fox, lib.ann, t - 14 * day, t - 1);
    int64_t bob = lib.pupil("S2", "Bob", "5B", "Year 5");
    // One reservation still waiting, one ready, and one ready for another pupil. Only Ann's ready
    // one may be offered for collection.
    lib.reserve(lib.kite, lib.ann, "waiting");
    lib.reserve(lib.fox, lib.ann, "ready");
    lib.reserve(lib.owl, bob, "ready");

    auto summary = lib.store->familySummary(lib.ann, now);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->books, (std::vector<FamilySummary::Item>{
                                  {.title = "Fox Wood", .dueAt = now.adding(-1), .isOverdue = true},
                                  {.title = "Owl Hill", .dueAt = now, .isOverdue = false},
                              }));
    EXPECT_EQ(summary->readyToCollect, std::vector<std::string>{"Fox Wood"});
    EXPECT_EQ(summary->firstName, "Ann");
    EXPECT_EQ(summary->schoolName, "Hill School");
    EXPECT_FALSE(lib.store->familySummary(9999, now));
}

TEST(FamilySummary, FinesCountOnlyWhileFinesAreOn) {
    struct Case {
        // The fine row exists even while fines are off, and the page must then show 0. Switching
        // the setting hides the debt and does not delete it.
        bool finesOn;
        int64_t owed, shown;
    } cases[] = {{false, 250, 0}, {true, 0, 0}, {true, 250, 250}};
    for (const auto& c : cases) {
        FamilyLibrary lib;
        lib.settings(c.finesOn, true);
        if (c.owed) lib.owes(lib.ann, c.owed);
        EXPECT_EQ(lib.store->familySummary(lib.ann, now)->finesOwed, c.shown) << c.finesOn << " " << c.owed;
    }
}

TEST(FamilySummary, TheJourneyIsLeftOutWhileJourneysAreOff) {
    FamilyLibrary lib;
    // Returned a day ago, so it counts as the one book read when the journey is switched on.
    lib.lend(lib.owl, lib.ann, t - 14 * day, t + day, t - day);
    lib.settings(false, false);
    auto off = lib.store->familySummary(lib.ann, now);
    EXPECT_FALSE(off->journey);
    // The key is missing altogether, not null, and fromJson must turn that back into no journey
    // for the comparison to hold.
    EXPECT_FALSE(off->toJson().contains("journey"));
    EXPECT_EQ(FamilySummary::fromJson(off->toJson()), *off);

    lib.settings(false, true);
    auto on = lib.store->familySummary(lib.ann, now);
    ASSERT_TRUE(on->journey);
    EXPECT_EQ(on->journey->booksRead, 1);
    EXPECT_EQ(FamilySummary::fromJson(on->toJson()), *on);
}

TEST(FamilySummary, AnEmptyFirstNameGivesTheFullName) {
    FamilyLibrary lib;
    int64_t id = lib.pupil("S9", "", "5B", "Year 5");
    // The empty first name must not leave a space in front of the surname.
    EXPECT_EQ(lib.store->familySummary(id, now)->firstName, "Young");
    EXPECT_EQ(lib.store->familyShelf(id, now)->firstName, "Young");
}

TEST(FamilyShelf, EveryLoanOldestFirstWithReturnedAndDueTimes) {
    FamilyLibrary lib;
    lib.settings(false, true);
    // The newer loan is written first, so the expected order cannot come from the order of
    // insertion. Bob's loan of the same period must stay off Ann's shelf.
    lib.lend(lib.fox, lib.ann, t - day, t + 13 * day);
    lib.lend(lib.owl, lib.ann, t - 30 * day, t - 16 * day, t - 20 * day);
    lib.lend(lib.kite, lib.pupil("S2", "Bob", "5B", "Year 5"), t - 30 * day, t - 16 * day);
    auto shelf = lib.store->familyShelf(lib.ann, now);
    ASSERT_TRUE(shelf);
    ASSERT_EQ(shelf->books.size(), 2u);
    EXPECT_EQ(shelf->books[0].title, "Owl Hill");
    EXPECT_EQ(shelf->books[0].returnedAt, Date::fromDatabase(t - 20 * day));
    EXPECT_EQ(shelf->books[0].dueAt, Date::fromDatabase(t - 16 * day));
    EXPECT_EQ(shelf->books[1].title, "Fox Wood");
    EXPECT_FALSE(shelf->books[1].returnedAt);
    EXPECT_EQ(shelf->schoolName, "Hill School");
    Json j = shelf->toJson();
    // A book still out carries no return time in the JSON, which is how the reader tells it from a
    // returned one.
    EXPECT_FALSE(j["books"][1].contains("returnedAt"));
    EXPECT_EQ(FamilyShelf::fromJson(j), *shelf);
    EXPECT_FALSE(lib.store->familyShelf(9999, now));
}

TEST(FamilyShelf, OnlyRunningGoalsForThePupilsClassOrEveryone) {
    FamilyLibrary lib;
    // All goals began 30 days ago, so whether one is running depends on its end alone.
    auto goal = [&](const std::string& name, const std::string& group, int64_t endsAt) {
        lib.store->saveReadingGoal({.name = name,
                                    .target = 5,
                                    .group = group,
                                    .startsAt = Date::fromDatabase(t - 30 * day),
                                    .endsAt = Date::fromDatabase(endsAt)});
    };
    // Ann is in form 5B and Year 5, so "5b" and "YEAR 5" match without regard to case, and an
    // empty group means everyone. A goal ending at t still runs. The results come by end time,
    // which puts "Ends now" first although it is saved last.
    goal("Whole school", "", t + 10 * day);
    goal("Our form", "5b", t + 11 * day);
    goal("Our year", "YEAR 5", t + 12 * day);
    goal("Another class", "6A", t + 13 * day);
    goal("Ended yesterday", "", t - day);
    goal("Ends now", "", t);
    std::vector<std::string> names;
    // Kept in a variable because the loop walks a member of it; looping straight over the call's
    // result could leave the goals dangling once the temporary is gone.
    auto shelf = lib.store->familyShelf(lib.ann, now);
    for (const auto& g : shelf->goals) names.push_back(g.goal.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Ends now", "Whole school", "Our form", "Our year"}));
}
