#pragma once

// The floor of the reading summaries' list: the cheapest plain SQL and C++ on a connection of the
// bench's own giving what the list shows: every current pupil (name, class, parent e-mail, whether
// they stopped the e-mails) in class and name order, with the number of titles each finished in
// the period and the books each has out. Checked once against the store's list.

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "VevuvezKit/Database/SQLiteDatabase.hpp"
#include "VevuvezKit/Mail/ReadingSummary.hpp"

namespace vevuvez::bench {

struct SummaryListFloor {
    struct Line {
        int64_t id;
        std::string group, name, email;
        bool optedOut;
        int64_t finished = 0, out = 0;
    };

    SQLiteDatabase& db;
    std::unordered_map<int64_t, int64_t> titleOf;  // each copy's title, numbered

    explicit SummaryListFloor(SQLiteDatabase& on) : db(on) {
        std::unordered_map<std::string, int64_t> numbered;
        for (const auto& row : db.query("SELECT id, title_key FROM books"))
            titleOf[row.int_("id")] =
                numbered.try_emplace(row.string("title_key"), int64_t(numbered.size())).first->second;
    }

    // The period's finished titles and the open loans counted by pupil through their indexes, the
    // current pupils read and put in order. Each copy's title is known from the books read once.
    std::vector<Line> lines(const SummaryPeriod& period) {
        std::unordered_map<int64_t, std::pair<int64_t, int64_t>> counts;  // finished, out now
        std::unordered_set<uint64_t> finished;
        db.forEachRow(
            "SELECT student_id, book_id FROM loans INDEXED BY perf_loans_by_return WHERE returned_at BETWEEN ? AND ?",
            {SQLiteValue(period.from ? period.from->secondsSince1970 : -std::numeric_limits<double>::max()),
             SQLiteValue(period.to.secondsSince1970)},
            [&](const SQLiteDatabase::RowView& row) {
                auto title = titleOf.find(row.int_(1));
                if (title != titleOf.end() &&
                    finished.insert(uint64_t(row.int_(0)) << 32 | uint64_t(title->second)).second)
                    ++counts[row.int_(0)].first;
            });
        // Left to itself the planner walks every loan in pupil order to spare the grouping a sort.
        db.forEachRow(
            "SELECT student_id FROM loans INDEXED BY perf_pupils_open_loans WHERE returned_at IS NULL AND "
            "loaned_at <= ?",
            {SQLiteValue(period.to.secondsSince1970)},
            [&](const SQLiteDatabase::RowView& row) { ++counts[row.int_(0)].second; });
        std::vector<Line> out;
        db.forEachRow(
            "SELECT s.id, CASE WHEN s.form != '' THEN s.form ELSE s.year_group END, "
            "TRIM(s.first_name || ' ' || s.last_name), s.parent_email, o.student_id IS NOT NULL "
            "FROM students s LEFT JOIN summary_optouts o ON o.student_id = s.id WHERE s.left_at IS NULL",
            {}, [&](const SQLiteDatabase::RowView& row) {
                auto found = counts.find(row.int_(0));
                auto [done, reading] = found == counts.end() ? std::pair<int64_t, int64_t>{} : found->second;
                out.push_back({row.int_(0), row.text(1), row.text(2), row.text(3), row.int_(4) != 0, done, reading});
            });
        std::sort(out.begin(), out.end(),
                  [](const Line& a, const Line& b) { return std::tie(a.group, a.name) < std::tie(b.group, b.name); });
        return out;
    }

    // Throws unless the store's list holds the same pupils with the same counts.
    static void check(std::vector<Line> floor, std::vector<SummaryCounts> ours) {
        std::sort(floor.begin(), floor.end(), [](const Line& a, const Line& b) { return a.id < b.id; });
        std::sort(ours.begin(), ours.end(),
                  [](const SummaryCounts& a, const SummaryCounts& b) { return a.studentID < b.studentID; });
        bool same = floor.size() == ours.size();
        for (size_t i = 0; same && i < floor.size(); ++i)
            same = floor[i].id == ours[i].studentID && floor[i].finished == ours[i].finished &&
                   floor[i].out == ours[i].readingNow && floor[i].optedOut == ours[i].optedOut;
        if (!same) throw std::runtime_error("the floor's summary list differs from the store's");
    }
};

}  // namespace vevuvez::bench
