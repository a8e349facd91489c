/*
 * Puts together one pupil's reading journey and keeps the reading goals, each a target number of
 * returned loans between two dates. A store with a remote passes the call on; otherwise the work
 * is done on the local database. Neither a journey nor a goal's progress is stored here: both are
 * worked out afresh from the loans at each call, so a changed goal or a late return needs no other
 * update.
 */
#include <algorithm>
#include <map>
#include <set>

#include "VevuvezKit/Circulation/HolidayPeriod.hpp"
#include "VevuvezKit/Core/Calendar.hpp"
#include "VevuvezKit/Core/DateBounds.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Core/TextBounds.hpp"
#include "VevuvezKit/Store/Calls/ReadingJourney.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez {

ReadingJourney LibraryStore::readingJourney(int64_t studentID, Date now) {
    if (remote_) return remoteCall(calls::readingJourney, studentID);
    // Must outlive the loans: each loan points to its book's details without owning them, and this
    // keeps them alive until the journey is built.
    Internals::HeldCopies copies;
    auto loans = internals().pupilLoans(studentID, copies);
    return Internals::journeyFrom(loans, studentRatings(studentID), Internals::holidaySpans(settings()), now);
}

std::vector<GoalProgress> LibraryStore::readingGoals(bool includeEnded, Date now) {
    if (remote_) return remoteCall(calls::readingGoals, includeEnded);
    constexpr double listedAfterEnd = 1209600;  // two weeks
    std::vector<GoalProgress> goals;
    for (const auto& row : db_.query("SELECT * FROM reading_goals ORDER BY ends_at, id")) {
        ReadingGoal goal{.id = row.int_("id"),
                         .name = row.string("name"),
                         .target = row.int_("target"),
                         .group = row.string("group_name"),
                         .startsAt = row.date("starts_at"),
                         .endsAt = row.date("ends_at")};
        // With two weeks allowed, a goal is still listed at exactly 14 days after its end and
        // dropped after that.
        if (!includeEnded && now > goal.endsAt.adding(listedAfterEnd)) continue;
        // Both ends count. Loans are counted, not titles, so the same book brought back twice adds
        // 2. The join leaves out loans whose pupil is no longer in the table.
        std::string sql =
            "SELECT COUNT(*) AS n FROM loans JOIN students ON students.id = loans.student_id\n"
            "WHERE loans.returned_at >= ? AND loans.returned_at <= ?";
        std::vector<SQLiteValue> values{goal.startsAt.databaseValue(), goal.endsAt.databaseValue()};
        // A group is matched against form and year group alike; an empty one counts the whole
        // school.
        if (!goal.group.empty()) {
            sql += " AND (students.form = ? COLLATE NOCASE OR students.year_group = ? COLLATE NOCASE)";
            values.push_back(goal.group);
            values.push_back(goal.group);
        }
        auto counted = db_.query(sql, values);
        goals.push_back({.goal = goal, .count = counted.empty() ? 0 : counted.front().int_("n")});
    }
    return goals;
}

ReadingGoal LibraryStore::saveReadingGoal(const ReadingGoal& goal) {
    if (remote_) return remoteCall(calls::saveReadingGoal, goal);
    ReadingGoal saved = goal;
    saved.name = text::trimmed(goal.name);
    if (saved.name.empty()) throw LibraryError::missingField(tr("Name"));
    dateBounds::checkDate(goal.startsAt, "From", "startsAt");
    dateBounds::checkDate(goal.endsAt, "To", "endsAt");
    // Every caller, the API's too, meets this: a goal that ends first could never be reached.
    if (goal.endsAt < goal.startsAt)
        throw LibraryError::invalidCustomValue(tr("To"), HolidayPeriod::dayKey(Calendar::current().day(goal.endsAt)));
    // A target of 0 or less is raised to 1.
    saved.target = std::max<int64_t>(goal.target, 1);
    saved.group = text::trimmedSpacesAndTabs(goal.group);
    textBounds::check(saved.name, textBounds::name, "Name", "name");
    textBounds::check(saved.group, textBounds::name, "Class", "group");
    int64_t startsAt = goal.startsAt.databaseValue(), endsAt = goal.endsAt.databaseValue();
    // An id of 0 marks a goal not yet stored; its new id goes back to the caller in the result.
    if (goal.id != 0) {
        db_.query("UPDATE reading_goals SET name=?, target=?, group_name=?, starts_at=?, ends_at=? WHERE id=?",
                  {saved.name, saved.target, saved.group, startsAt, endsAt, goal.id});
        // An update that meets no row is no error to the database, so without this test a lost
        // goal would pass for a saved one.
        if (db_.changes() == 0) throw RowNotFound("id", tr("That reading goal isn't in the library."));
    } else {
        db_.query("INSERT INTO reading_goals(name, target, group_name, starts_at, ends_at) VALUES(?,?,?,?,?)",
                  {saved.name, saved.target, saved.group, startsAt, endsAt});
        saved.id = db_.lastInsertRowID();
    }
    return saved;
}

void LibraryStore::deleteReadingGoal(int64_t id) {
    if (remote_) return remoteCall(calls::deleteReadingGoal, id);
    // An unknown id deletes nothing and raises no error here.
    db_.query("DELETE FROM reading_goals WHERE id = ?", {id});
}

}  // namespace vevuvez
