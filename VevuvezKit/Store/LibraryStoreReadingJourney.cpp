#include <algorithm>
#include <map>
#include <set>

#include "VevuvezKit/Circulation/HolidayPeriod.hpp"
#include "VevuvezKit/Core/Calendar.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Core/TextBounds.hpp"
#include "VevuvezKit/Store/Calls/ReadingJourney.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez {

namespace {

// The school holidays as day spans, or none to test when there are none.
std::vector<HolidayPeriod::Days> holidaySpans(const LibrarySettings& settings) {
    std::vector<HolidayPeriod::Days> spans;
    if (settings.holidaysJSON == "[]") return spans;
    for (const auto& period : settings.holidays())
        if (auto days = period.days()) spans.push_back(*days);
    return spans;
}

}  // namespace

ReadingJourney LibraryStore::readingJourney(int64_t studentID, Date now) {
    if (remote_) return remoteCall(calls::readingJourney, studentID);
    // In loan order, so the copy whose pages count for a title is the one lent last.
    auto rows = db_.query(
        "SELECT loans.loaned_at, loans.returned_at, books.id AS book_id, books.title, books.subjects, books.dewey, "
        "books.page_count, books.title_key\n"
        "FROM loans JOIN books ON books.id = loans.book_id WHERE loans.student_id = ? "
        "ORDER BY loans.loaned_at, loans.id",
        {studentID});

    std::set<int64_t> activeWeeks;
    std::map<std::string, const SQLiteRow*> finished;  // by title key
    ReadingJourney journey;
    for (const auto& row : rows) {
        activeWeeks.insert(readingWeek(row.int_("loaned_at")));
        auto returnedAt = row.optionalInt("returned_at");
        if (!returnedAt) {
            ++journey.booksOut;
            continue;
        }
        activeWeeks.insert(readingWeek(*returnedAt));
        finished[row.string("title_key")] = &row;
    }
    journey.booksRead = int64_t(finished.size());
    for (const auto& [key, row] : finished) journey.pagesRead += row->int_("page_count");
    journey.level = ReadingLevel::forBooks(journey.booksRead);

    auto spans = holidaySpans(settings());
    Calendar calendar = Calendar::current();
    auto streaks = readingStreaks(activeWeeks, readingWeek(now.databaseValue()),
                                  [&](int64_t week) { return isHolidayWeek(week, spans, calendar); });
    journey.streakWeeks = streaks.current;
    journey.bestStreakWeeks = streaks.best;

    std::set<ReadingGenre> met;
    for (const auto& [key, row] : finished) {
        Book book;
        book.title = row->string("title");
        book.subjects = row->string("subjects");
        book.dewey = row->string("dewey");
        for (ReadingGenre genre : genres(book)) met.insert(genre);
    }
    journey.genresTried.assign(met.begin(), met.end());

    int64_t loved = 0;
    for (const auto& [key, rating] : studentRatings(studentID)) {
        if (rating != BookRating::loved) continue;
        ++loved;
        if (auto found = finished.find(key); found != finished.end())
            journey.lovedTitles.push_back(found->second->string("title"));
    }
    std::sort(journey.lovedTitles.begin(), journey.lovedTitles.end());

    journey.stickers = ReadingSticker::all({.booksRead = journey.booksRead,
                                            .bestStreakWeeks = journey.bestStreakWeeks,
                                            .lovedTitles = loved,
                                            .pagesRead = journey.pagesRead,
                                            .genresTried = journey.genresTried});
    return journey;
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
        if (!includeEnded && now > goal.endsAt.adding(listedAfterEnd)) continue;
        std::string sql =
            "SELECT COUNT(*) AS n FROM loans JOIN students ON students.id = loans.student_id\n"
            "WHERE loans.returned_at >= ? AND loans.returned_at <= ?";
        std::vector<SQLiteValue> values{goal.startsAt.databaseValue(), goal.endsAt.databaseValue()};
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
    // Every caller, the API's too, meets this: a goal that ends first could never be reached.
    if (goal.endsAt < goal.startsAt)
        throw LibraryError::invalidCustomValue(tr("To"), HolidayPeriod::dayKey(Calendar::current().day(goal.endsAt)));
    saved.target = std::max<int64_t>(goal.target, 1);
    saved.group = text::trimmedSpacesAndTabs(goal.group);
    textBounds::check(saved.name, textBounds::name, "Name", "name");
    textBounds::check(saved.group, textBounds::name, "Class", "group");
    int64_t startsAt = goal.startsAt.databaseValue(), endsAt = goal.endsAt.databaseValue();
    if (goal.id != 0) {
        db_.query("UPDATE reading_goals SET name=?, target=?, group_name=?, starts_at=?, ends_at=? WHERE id=?",
                  {saved.name, saved.target, saved.group, startsAt, endsAt, goal.id});
    } else {
        db_.query("INSERT INTO reading_goals(name, target, group_name, starts_at, ends_at) VALUES(?,?,?,?,?)",
                  {saved.name, saved.target, saved.group, startsAt, endsAt});
        saved.id = db_.lastInsertRowID();
    }
    return saved;
}

void LibraryStore::deleteReadingGoal(int64_t id) {
    if (remote_) return remoteCall(calls::deleteReadingGoal, id);
    db_.query("DELETE FROM reading_goals WHERE id = ?", {id});
}

}  // namespace vevuvez
