#pragma once

// The floor of the reading summaries' list: the cheapest plain SQL and C++ on a connection of the
// bench's own giving what the list shows: every current pupil (name, class, parent e-mail, whether
// they stopped the e-mails) in class and name order, with the number of titles each finished in
// the period and the books each has out. Checked once against the store's list.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <tuple>
#include <unordered_map>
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
    std::vector<uint32_t> titleOf;  // each copy's title, numbered, by the copy's id
    std::string written;            // the last list's rows, written out as a page writes its cells

    explicit SummaryListFloor(SQLiteDatabase& on) : db(on) {
        std::unordered_map<std::string, uint32_t> numbered;
        for (const auto& row : db.query("SELECT id, title_key FROM books")) {
            const auto id = size_t(row.int_("id"));
            if (id >= titleOf.size()) titleOf.resize(id + 1, unnumbered);
            titleOf[id] = numbered.try_emplace(row.string("title_key"), uint32_t(numbered.size())).first->second;
        }
    }

    // The period's returns through the return index as packed pupil×title keys, radix-sorted and
    // counted once each; the open loans counted by pupil through their index; the current pupils
    // read, put in order and their rows written. Each copy's title is known from the books read once.
    std::vector<Line> lines(const SummaryPeriod& period) {
        keys.clear();
        db.forEachRow(
            "SELECT student_id, book_id FROM loans INDEXED BY perf_loans_by_return WHERE returned_at BETWEEN ? AND ?",
            {SQLiteValue(period.from ? period.from->secondsSince1970 : -std::numeric_limits<double>::max()),
             SQLiteValue(period.to.secondsSince1970)},
            [&](const SQLiteDatabase::RowView& row) {
                const auto copy = size_t(row.int_(1));
                if (copy < titleOf.size() && titleOf[copy] != unnumbered)
                    keys.push_back(uint64_t(row.int_(0)) << 32 | titleOf[copy]);
            });
        radixSort(keys, scratch);
        std::vector<std::pair<int64_t, int64_t>> counts;  // finished, out now, by the pupil's id
        auto countOf = [&](int64_t pupil) -> std::pair<int64_t, int64_t>& {
            if (size_t(pupil) >= counts.size()) counts.resize(size_t(pupil) + 1);
            return counts[size_t(pupil)];
        };
        for (size_t i = 0; i < keys.size(); ++i)
            if (i == 0 || keys[i] != keys[i - 1]) ++countOf(int64_t(keys[i] >> 32)).first;
        // Left to itself the planner walks every loan in pupil order to spare the grouping a sort.
        db.forEachRow(
            "SELECT student_id FROM loans INDEXED BY perf_pupils_open_loans WHERE returned_at IS NULL AND "
            "loaned_at <= ?",
            {SQLiteValue(period.to.secondsSince1970)},
            [&](const SQLiteDatabase::RowView& row) { ++countOf(row.int_(0)).second; });
        std::vector<Line> out;
        db.forEachRow(
            "SELECT s.id, CASE WHEN s.form != '' THEN s.form ELSE s.year_group END, "
            "TRIM(s.first_name || ' ' || s.last_name), s.parent_email, o.student_id IS NOT NULL "
            "FROM students s LEFT JOIN summary_optouts o ON o.student_id = s.id WHERE s.left_at IS NULL",
            {}, [&](const SQLiteDatabase::RowView& row) {
                const int64_t id = row.int_(0);
                auto [done, reading] = size_t(id) < counts.size() ? counts[size_t(id)] : std::pair<int64_t, int64_t>{};
                out.push_back({id, row.text(1), row.text(2), row.text(3), row.int_(4) != 0, done, reading});
            });
        std::sort(out.begin(), out.end(),
                  [](const Line& a, const Line& b) { return std::tie(a.group, a.name) < std::tie(b.group, b.name); });
        written.clear();
        for (const Line& line : out) {
            written += line.name;
            written += '\t';
            written += line.group;
            written += '\t';
            written += line.email;
            written += '\t';
            written += std::to_string(line.finished);
            written += '\t';
            written += std::to_string(line.out);
            written += line.optedOut ? "\tno\n" : "\tyes\n";
        }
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

private:
    static constexpr uint32_t unnumbered = std::numeric_limits<uint32_t>::max();
    std::vector<uint64_t> keys, scratch;

    // Least significant digit first, 16 bits a pass, skipping the digits no key has.
    static void radixSort(std::vector<uint64_t>& values, std::vector<uint64_t>& spare) {
        uint64_t any = 0;
        for (uint64_t v : values) any |= v;
        spare.resize(values.size());
        std::vector<size_t> starts(65536 + 1);
        for (int shift = 0; shift < 64; shift += 16) {
            if (((any >> shift) & 0xFFFF) == 0) continue;
            std::fill(starts.begin(), starts.end(), 0);
            for (uint64_t v : values) ++starts[((v >> shift) & 0xFFFF) + 1];
            for (size_t d = 1; d < starts.size(); ++d) starts[d] += starts[d - 1];
            for (uint64_t v : values) spare[starts[(v >> shift) & 0xFFFF]++] = v;
            values.swap(spare);
        }
    }
};

}  // namespace vevuvez::bench
