#pragma once

// The reports' true floors: the cheapest plain SQL on a connection of the bench's own (and plain
// C++ over the books, read once) giving the rows a report's screen shows for a period. The screen
// shows 25 rows and the count for "Page 1 of N"; the ranked reports keep their top 50.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "VevuvezKit/Core/Date.hpp"
#include "VevuvezKit/Database/SQLiteDatabase.hpp"
#include "VevuvezKit/Reports/ReportKind.hpp"

namespace vevuvez::bench {

struct ReportFloors {
    static constexpr size_t page = 25;

    SQLiteDatabase& db;
    // Each copy's section, and the stock of each section, from the books read once.
    std::unordered_map<int64_t, int32_t> sectionOf;
    std::vector<int64_t> stockOf;
    // Each copy's title, by number, and the titles' keys.
    std::unordered_map<int64_t, int32_t> titleOf;
    std::vector<std::string> titleKeys;

    explicit ReportFloors(SQLiteDatabase& db) : db(db) {
        std::unordered_map<std::string, int32_t> byDewey;
        std::map<std::string, int32_t> byName;
        std::unordered_map<std::string, int32_t> byKey;
        for (const auto& row : db.query("SELECT id, dewey, title_key FROM books")) {
            auto [title, added] = byKey.try_emplace(row.string("title_key"), int32_t(byKey.size()));
            if (added) titleKeys.push_back(title->first);
            titleOf[row.int_("id")] = title->second;
            auto [at, fresh] = byDewey.try_emplace(row.string("dewey"), 0);
            if (fresh) {
                auto named = byName.try_emplace(CollectionSection::name(row.string("dewey")), int32_t(byName.size()));
                at->second = named.first->second;
            }
            sectionOf[row.int_("id")] = at->second;
        }
        stockOf.resize(byName.size());
        for (const auto& [id, section] : sectionOf) ++stockOf[size_t(section)];
    }

    static std::vector<SQLiteValue> bounds(std::optional<Date> start, std::optional<Date> end) {
        return {SQLiteValue(start ? start->databaseValue() : std::numeric_limits<int64_t>::min()),
                SQLiteValue(end ? end->databaseValue() : std::numeric_limits<int64_t>::max())};
    }

    // Counts the rows stepped and reads the columns of the first page only.
    size_t countAndPage(const std::string& sql, const std::vector<SQLiteValue>& values) {
        size_t seen = 0, bytes = 0;
        db.forEachRow(sql, values, [&](const SQLiteDatabase::RowView& row) {
            if (seen++ < page)
                for (int i = 0; i < 6; ++i) bytes += row.textView(i).size();
        });
        return seen + bytes;
    }

    // Loan History, or a custom loans report without rules: the count, then the page, latest first.
    size_t history(std::optional<Date> start, std::optional<Date> end, size_t rows = page) {
        // Over all time the count needs no range: SQLite counts the smallest index.
        const bool all = !start && !end;
        const std::vector<SQLiteValue> at = all ? std::vector<SQLiteValue>{} : bounds(start, end);
        const std::string where = all ? "" : " WHERE l.loaned_at BETWEEN ? AND ?";
        size_t seen = size_t(db.query("SELECT COUNT(*) AS n FROM loans l" + where, at).at(0).int_("n"));
        db.forEachRow(
            "SELECT s.first_name, s.last_name, s.admission_number, s.form, s.year_group, b.title, b.authors, "
            "b.barcode, l.loaned_at, l.due_at, l.returned_at "
            "FROM loans l JOIN books b ON b.id = l.book_id JOIN students s ON s.id = l.student_id" +
                where + " ORDER BY l.loaned_at DESC, l.id DESC LIMIT " + std::to_string(rows),
            at, [&seen](const SQLiteDatabase::RowView&) { ++seen; });
        return seen;
    }

    // Most Borrowed Books: the period's loans counted by title in C++ (each copy's title known
    // already), with their different readers; the top 50 then read by title.
    size_t popularBooks(std::optional<Date> start, std::optional<Date> end) {
        std::vector<int64_t> lent(titleKeys.size());
        std::unordered_set<uint64_t> readers;
        db.forEachRow("SELECT book_id, student_id FROM loans WHERE loaned_at BETWEEN ? AND ?", bounds(start, end),
                      [&](const SQLiteDatabase::RowView& row) {
                          auto found = titleOf.find(row.int_(0));
                          if (found == titleOf.end()) return;
                          ++lent[size_t(found->second)];
                          readers.insert(uint64_t(row.int_(1)) << 32 | uint32_t(found->second));
                      });
        std::vector<int64_t> different(titleKeys.size());
        for (uint64_t pair : readers) ++different[pair & 0xffffffffu];
        std::vector<int32_t> order;
        for (size_t t = 0; t < lent.size(); ++t)
            if (lent[t]) order.push_back(int32_t(t));
        const size_t top = std::min<size_t>(50, order.size());
        std::partial_sort(order.begin(), order.begin() + ptrdiff_t(top), order.end(), [&](int32_t a, int32_t b) {
            return lent[size_t(a)] != lent[size_t(b)] ? lent[size_t(a)] > lent[size_t(b)]
                                                      : titleKeys[size_t(a)] < titleKeys[size_t(b)];
        });
        std::string keys;
        std::vector<SQLiteValue> shown;
        for (size_t i = 0; i < top; ++i) {
            keys += keys.empty() ? "?" : ",?";
            shown.emplace_back(titleKeys[size_t(order[i])]);
        }
        if (!shown.empty())
            db.query("SELECT title_key, title, authors FROM books WHERE title_key IN (" + keys + ") GROUP BY title_key",
                     shown);
        return top + size_t(different.empty());
    }

    // Top Readers: the period's loans counted by pupil first, the 1,500 pupils joined after.
    size_t topReaders(std::optional<Date> start, std::optional<Date> end) {
        return countAndPage(
            "SELECT s.first_name, s.last_name, s.form, s.year_group, t.n, t.titles FROM "
            "(SELECT student_id, COUNT(*) AS n, COUNT(DISTINCT book_id) AS titles FROM loans "
            "WHERE loaned_at BETWEEN ? AND ? GROUP BY student_id) t JOIN students s ON s.id = t.student_id "
            "ORDER BY t.n DESC, TRIM(s.first_name || ' ' || s.last_name) LIMIT 50",
            bounds(start, end));
    }

    // Borrowing by Class: each current pupil's loans in the period, summed by year and form in C++.
    size_t byClass(std::optional<Date> start, std::optional<Date> end) {
        std::unordered_map<int64_t, int64_t> lent;
        db.forEachRow(
            "SELECT student_id, COUNT(*) FROM loans INDEXED BY perf_loans_by_time WHERE loaned_at BETWEEN ? AND ? "
            "GROUP BY student_id",
            bounds(start, end), [&](const SQLiteDatabase::RowView& row) { lent[row.int_(0)] = row.int_(1); });
        struct Line {
            int64_t students = 0, borrowers = 0, loans = 0;
        };
        std::map<std::pair<std::string, std::string>, Line> lines;
        db.forEachRow("SELECT id, year_group, form FROM students WHERE left_at IS NULL", {},
                      [&](const SQLiteDatabase::RowView& row) {
                          Line& line = lines[{row.text(1), row.text(2)}];
                          ++line.students;
                          if (auto found = lent.find(row.int_(0)); found != lent.end()) {
                              ++line.borrowers;
                              line.loans += found->second;
                          }
                      });
        return lines.size();
    }

    // Books Not Borrowed: the copies lent in the period or out now, then every other book by title,
    // counted, the first page read.
    size_t unborrowed(std::optional<Date> start, std::optional<Date> end) {
        return countAndPage(
            "SELECT title, authors, barcode, added_at, '', '' FROM books "
            "WHERE id NOT IN (SELECT book_id FROM loans WHERE loaned_at BETWEEN ? AND ?) "
            "AND NOT EXISTS (SELECT 1 FROM loans WHERE loans.book_id = books.id AND returned_at IS NULL) "
            "ORDER BY title",
            bounds(start, end));
    }

    // Collection Balance: the period's loans counted by copy, each copy's section known already.
    size_t collectionBalance(std::optional<Date> start, std::optional<Date> end) {
        std::vector<int64_t> lent(stockOf.size());
        db.forEachRow(
            "SELECT book_id, COUNT(*) FROM loans INDEXED BY perf_loans_by_time WHERE loaned_at BETWEEN ? AND ? "
            "GROUP BY book_id",
            bounds(start, end), [&](const SQLiteDatabase::RowView& row) {
                if (auto found = sectionOf.find(row.int_(0)); found != sectionOf.end())
                    lent[size_t(found->second)] += row.int_(1);
            });
        std::vector<size_t> order(lent.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return lent[a] > lent[b]; });
        return order.size();
    }
};

}  // namespace vevuvez::bench
