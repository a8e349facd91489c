/*
 * Checks reading goals from saving to progress: how input is cleaned or refused, which goals are
 * listed, which returns they count, and the sums and JSON made from the result. GoalLibrary saves
 * goals through the store and writes loans beside them, and readingGoals joins the two as of a
 * fixed time. The last three tests build their values directly and need no library.
 */
#include <gtest/gtest.h>

#include "QueryFixture.hpp"
#include "VevuvezKit/Circulation/HolidayPeriod.hpp"
#include "VevuvezKit/Core/Calendar.hpp"
#include "VevuvezKit/Core/Json.hpp"

using namespace vevuvez;
using vevuvez::testing::QueryLibrary;
using vevuvez::testing::refusal;

namespace {

constexpr int64_t day = QueryLibrary::day;
const Date now = Date::fromDatabase(QueryLibrary::now);

struct GoalLibrary : QueryLibrary {
    int64_t book = addBook("B1", "Owl Hill");

    int64_t goal(const std::string& name, int64_t startsAt, int64_t endsAt, const std::string& group = "",
                 int64_t target = 5) {
        return store
            ->saveReadingGoal({.name = name,
                               .target = target,
                               .group = group,
                               .startsAt = Date::fromDatabase(startsAt),
                               .endsAt = Date::fromDatabase(endsAt)})
            .id;
    }
    // Form and year group are set by an UPDATE after the pupil is added, because the group tests
    // need to control both columns separately.
    int64_t pupil(const std::string& admission, const std::string& form, const std::string& yearGroup) {
        int64_t id = addStudent(admission, "Pupil", admission);
        db->query("UPDATE students SET form = ?, year_group = ? WHERE id = ?", {form, yearGroup, id});
        return id;
    }
    // Makes a fourteen-day loan that was lent a day before it came back, so a return at the very
    // start of a goal belongs to a loan made before the goal began.
    void returned(int64_t student, int64_t at) { lend(book, student, at - day, at + 13 * day, at); }
    std::vector<std::string> names(const std::vector<GoalProgress>& goals) {
        std::vector<std::string> out;
        for (const auto& g : goals) out.push_back(g.goal.name);
        return out;
    }
};

}  // namespace

TEST(ReadingGoals, StayListedForFourteenDaysAfterTheyEnd) {
    GoalLibrary lib;
    int64_t t = QueryLibrary::now;
    // Gone ended one second past the fourteen days and drops out, while Edge ended exactly
    // fourteen days ago and stays.
    lib.goal("Gone", t - 40 * day, t - 14 * day - 1);
    lib.goal("Edge", t - 40 * day, t - 14 * day);
    lib.goal("Later", t + day, t + 30 * day);
    // This goal ends together with Later but starts eleven days before it, and is still listed
    // second, so a tie on the end is not settled by the start.
    lib.goal("Same end, second", t - 10 * day, t + 30 * day);
    EXPECT_EQ(lib.names(lib.store->readingGoals(false, now)),
              (std::vector<std::string>{"Edge", "Later", "Same end, second"}));
    EXPECT_EQ(lib.names(lib.store->readingGoals(true, now)),
              (std::vector<std::string>{"Gone", "Edge", "Later", "Same end, second"}));
}

TEST(ReadingGoals, CountReturnsInsideTheWindowBothEndsIncluded) {
    GoalLibrary lib;
    int64_t ann = lib.pupil("S1", "5B", "Year 5");
    int64_t start = QueryLibrary::now - 20 * day, end = QueryLibrary::now - day;
    lib.goal("Autumn", start, end);
    // Of these five returns, those at start, start + day and end count, which gives 3. One second
    // outside at either side is too far, and the loan still out adds nothing although it was lent
    // inside the window.
    for (int64_t at : {start - 1, start, start + day, end, end + 1}) lib.returned(ann, at);
    lib.lend(lib.book, ann, start + day, start + 15 * day);  // still out
    auto goals = lib.store->readingGoals(false, now);
    ASSERT_EQ(goals.size(), 1u);
    EXPECT_EQ(goals[0].count, 3);
}

TEST(ReadingGoals, AGroupMatchesFormOrYearGroupWithoutCase) {
    GoalLibrary lib;
    int64_t start = QueryLibrary::now - 20 * day, end = QueryLibrary::now + day;
    lib.returned(lib.pupil("S1", "7A", "Y7"), start + day);
    lib.returned(lib.pupil("S2", "y7", "Year 8"), start + day);
    lib.returned(lib.pupil("S3", "7B", "Year 7"), start + day);
    // S1 matches by year group and S2 by form, both without regard to case. S3's "Year 7" is not
    // taken for "y7", so the count is 2.
    lib.goal("Class", start, end, "y7");
    // An empty group counts all three pupils. The end is one second later so that this goal sorts
    // after Class and the indexes below hold.
    lib.goal("Everyone", start, end + 1, "");
    auto goals = lib.store->readingGoals(false, now);
    ASSERT_EQ(goals.size(), 2u);
    EXPECT_EQ(goals[0].count, 2);
    EXPECT_EQ(goals[1].count, 3);
}

TEST(ReadingGoals, SavingCleansTheGoalAndRefusesABlankName) {
    GoalLibrary lib;
    ReadingGoal typed{.name = "  Spring reads\n",
                      .target = 0,
                      .group = " 5B ",
                      .startsAt = now.adding(0.75),
                      .endsAt = now.adding(day)};
    ReadingGoal saved = lib.store->saveReadingGoal(typed);
    EXPECT_GT(saved.id, 0);
    EXPECT_EQ(saved.name, "Spring reads");
    EXPECT_EQ(saved.target, 1);
    EXPECT_EQ(saved.group, "5B");
    // The returned goal keeps the 0.75 of a second it was given, but the row further down holds
    // whole seconds.
    EXPECT_EQ(saved.startsAt, typed.startsAt);
    auto row = lib.db->query("SELECT * FROM reading_goals")[0];
    EXPECT_EQ(row.string("name"), "Spring reads");
    EXPECT_EQ(row.string("group_name"), "5B");
    EXPECT_EQ(row.int_("starts_at"), QueryLibrary::now);

    // typed never received an id, so saving it again adds a second goal, even with the same name
    // and dates. saved carries its id and is updated in place below.
    EXPECT_NE(lib.store->saveReadingGoal(typed).id, saved.id);
    EXPECT_EQ(lib.count("reading_goals"), 2);

    saved.name = "Summer reads";
    EXPECT_EQ(lib.store->saveReadingGoal(saved), saved);
    EXPECT_EQ(lib.db->query("SELECT name FROM reading_goals WHERE id = ?", {saved.id})[0].string("name"),
              "Summer reads");

    typed.name = " ";
    EXPECT_EQ(refusal([&] { lib.store->saveReadingGoal(typed); }), LibraryError::missingField("Name"));
    EXPECT_EQ(lib.count("reading_goals"), 2);

    // A goal may last one moment, never less.
    typed.name = "Backwards";
    typed.endsAt = typed.startsAt.adding(-1);
    // The error names the end field and carries the refused day as text, worked out in the current
    // calendar.
    EXPECT_EQ(refusal([&] { lib.store->saveReadingGoal(typed); }),
              LibraryError::invalidCustomValue("To", HolidayPeriod::dayKey(Calendar::current().day(typed.endsAt))));
    saved.endsAt = saved.startsAt.adding(-day);
    // If nothing were refused, bookNotFound would stand in, so the comparison fails instead of
    // reading an empty optional.
    EXPECT_EQ(refusal([&] { lib.store->saveReadingGoal(saved); }).value_or(LibraryError::bookNotFound()).kind(),
              LibraryError::Case::invalidCustomValue);
    EXPECT_EQ(lib.count("reading_goals"), 2);
    saved.endsAt = saved.startsAt;
    saved = lib.store->saveReadingGoal(saved);

    lib.store->deleteReadingGoal(saved.id);
    // Deleting an id that is already gone is no error and leaves the other goal alone.
    lib.store->deleteReadingGoal(saved.id);
    EXPECT_EQ(lib.count("reading_goals"), 1);
}

TEST(ReadingGoals, DaysLeftRoundUpAndNeverGoBelowZero) {
    struct Case {
        double endsIn;
        int64_t days;
    } cases[] = {{1, 1}, {86400, 1}, {86401, 2}, {0, 0}, {-86400 * 3, 0}};
    for (const auto& c : cases) {
        ReadingGoal goal{.startsAt = now, .endsAt = now.adding(c.endsIn)};
        EXPECT_EQ(goal.daysLeft(now), c.days) << c.endsIn;
    }
}

TEST(ReadingGoals, FractionAndReached) {
    struct Case {
        int64_t target, count;
        double fraction;
        bool reached;
    } cases[] = {{200, 50, 0.25, false}, {200, 300, 1, true}, {0, 0, 1, true}, {5, 5, 1, true}};
    for (const auto& c : cases) {
        GoalProgress p{.goal = {.target = c.target}, .count = c.count};
        EXPECT_DOUBLE_EQ(p.fraction(), c.fraction) << c.target << "/" << c.count;
        EXPECT_EQ(p.reached(), c.reached) << c.target << "/" << c.count;
    }
}

TEST(ReadingGoals, JSONFormReadsBackAndNeedsEveryKey) {
    GoalProgress p{.goal = {.id = 4, .name = "Spring", .target = 10, .group = "5B", .startsAt = now, .endsAt = now},
                   .count = 3};
    Json j = p.toJson();
    EXPECT_EQ(j["goal"]["startsAt"], now.since2001());
    EXPECT_EQ(GoalProgress::fromJson(j), p);
    // A missing key is an error even for group, which may itself be empty.
    j["goal"].erase("group");
    EXPECT_THROW(GoalProgress::fromJson(j), DecodingError);
}
