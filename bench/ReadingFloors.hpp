#pragma once

// The reading programme's floors, for every bench that sets a pupil page beside one: plain SQL on
// a connection of the bench's own, and plain C++ over rows read once when it is made.

#include <sqlcipher/sqlite3.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "VevuvezKit/Database/SQLiteDatabase.hpp"
#include "VevuvezKit/Records/BookListing.hpp"

namespace vevuvez::bench {

inline sqlite3_stmt* prepare(SQLiteDatabase& db, const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db.handle(), sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db.handle()));
    return statement;
}

// Steps the statement to its end, reading every column.
inline size_t stepAll(SQLiteDatabase& db, const std::string& sql, std::initializer_list<int64_t> parameters = {}) {
    sqlite3_stmt* statement = prepare(db, sql);
    int at = 1;
    for (int64_t p : parameters) sqlite3_bind_int64(statement, at++, p);
    size_t bytes = 0;
    int columns = sqlite3_column_count(statement);
    while (sqlite3_step(statement) == SQLITE_ROW)
        for (int i = 0; i < columns; ++i) bytes += size_t(sqlite3_column_bytes(statement, i));
    sqlite3_finalize(statement);
    return bytes;
}

// A desk's lend as plain SQL: the reads a lend's checks need, then the loan and its activity line.
inline void lendFloor(SQLiteDatabase& db, int64_t bookID, int64_t studentID, double now) {
    constexpr int64_t fortnight = 14 * 86'400;
    db.transaction([&] {
        db.query("SELECT id, title FROM books WHERE id = ?", {bookID});
        db.query("SELECT id, left_at FROM students WHERE id = ?", {studentID});
        db.query("SELECT id FROM loans WHERE book_id = ? AND returned_at IS NULL", {bookID});
        db.query("SELECT id FROM reservations WHERE book_id = ? AND state = 'ready'", {bookID});
        db.query("SELECT count(*) FROM loans WHERE returned_at IS NULL AND +student_id = ?", {studentID});
        db.query("INSERT INTO loans(book_id, student_id, loaned_at, due_at) VALUES(?,?,?,?)",
                 {bookID, studentID, now, now + fortnight});
        db.query("INSERT INTO activity(at, who, action, detail) VALUES(?,?,?,?)",
                 {now, "Bench Desk", "Lent a book", "a title to a pupil"});
    });
}

struct ReadingFloors {
    static constexpr int64_t day = 86'400;

    SQLiteDatabase& db;
    std::unordered_map<std::string, int32_t> titleIndex;
    std::vector<int32_t> shelfTitles;
    std::unordered_map<int64_t, std::vector<int32_t>> titlesOf;  // every pupil's titles, one per loan
    struct Copy {
        int32_t title;
        int64_t pages;
        std::string text;  // title, authors, subjects and Dewey, as a pupil's journey reads them
    };
    std::unordered_map<int64_t, Copy> copies;
    std::unordered_set<int64_t> current;  // pupils who have not left
    std::vector<std::string> keys;        // by title number
    // The 20 titles lent most of all, as the store keeps them while the library stays as it is.
    std::vector<std::string> mostLent;
    // Each title's borrowers once, by pupil number, for the co-readers' share of a pupil's picks.
    std::unordered_map<int64_t, int32_t> pupilNumber;
    std::vector<std::vector<int32_t>> readersOf;

    // `shelf`: the titles on the shelf, as the store lists them.
    ReadingFloors(SQLiteDatabase& db, const std::vector<BookListing>& shelf) : db(db) {
        for (const auto& row : db.query("SELECT id, title_key, page_count, title, authors, subjects, dewey FROM books"))
            copies[row.int_("id")] = {
                title(row.string("title_key")), row.int_("page_count"),
                row.string("title") + row.string("authors") + row.string("subjects") + row.string("dewey")};
        for (const auto& listing : shelf) shelfTitles.push_back(title(listing.book.titleKey()));
        for (const auto& row : db.query("SELECT student_id, book_id FROM loans"))
            if (auto copy = copies.find(row.int_("book_id")); copy != copies.end())
                titlesOf[row.int_("student_id")].push_back(copy->second.title);
        for (const auto& row : db.query("SELECT id FROM students WHERE left_at IS NULL"))
            current.insert(row.int_("id"));
        keys.resize(titleIndex.size());
        for (const auto& [key, t] : titleIndex) keys[size_t(t)] = key;
        std::vector<std::pair<int64_t, int32_t>> lent(titleIndex.size());
        for (size_t t = 0; t < lent.size(); ++t) lent[t].second = int32_t(t);
        for (const auto& [pupil, titles] : titlesOf)
            for (int32_t t : titles) --lent[size_t(t)].first;
        size_t top = std::min<size_t>(20, lent.size());
        std::partial_sort(lent.begin(), lent.begin() + ptrdiff_t(top), lent.end(), [&](const auto& a, const auto& b) {
            return a.first != b.first ? a.first < b.first : keys[size_t(a.second)] < keys[size_t(b.second)];
        });
        for (size_t i = 0; i < top; ++i) mostLent.push_back(keys[size_t(lent[i].second)]);
        readersOf.resize(titleIndex.size());
        for (const auto& [pupil, titles] : titlesOf) {
            const int32_t number = pupilNumber.try_emplace(pupil, int32_t(pupilNumber.size())).first->second;
            std::vector<int32_t> distinct = titles;
            std::sort(distinct.begin(), distinct.end());
            distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
            for (int32_t t : distinct) readersOf[size_t(t)].push_back(number);
        }
    }

    int32_t title(const std::string& key) {
        return titleIndex.try_emplace(key, int32_t(titleIndex.size())).first->second;
    }

    sqlite3_stmt* prepare(const std::string& sql) { return bench::prepare(db, sql); }
    size_t stepAll(const std::string& sql, std::initializer_list<int64_t> parameters = {}) {
        return bench::stepAll(db, sql, parameters);
    }

    // The month's new titles, latest first, grouped in C++ (in SQL the grouping walks every book).
    std::vector<std::string> newBooks(int64_t since) {
        sqlite3_stmt* statement = prepare("SELECT title_key, added_at FROM books WHERE added_at >= ?");
        sqlite3_bind_int64(statement, 1, since);
        std::unordered_map<std::string, int64_t> newest;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            auto [at, fresh] = newest.try_emplace(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)),
                                                  sqlite3_column_int64(statement, 1));
            if (!fresh) at->second = std::max<int64_t>(at->second, sqlite3_column_int64(statement, 1));
        }
        sqlite3_finalize(statement);
        std::vector<std::pair<int64_t, std::string>> byAdded;
        for (auto& [key, at] : newest) byAdded.emplace_back(-at, key);
        std::sort(byAdded.begin(), byAdded.end());
        std::vector<std::string> shown;
        for (size_t i = 0; i < std::min<size_t>(byAdded.size(), 20); ++i) shown.push_back(byAdded[i].second);
        return shown;
    }

    // Every copy of the shelves' titles, with the columns a tile shows.
    size_t shelfCopies(const std::vector<std::string>& titles) {
        if (titles.empty()) return 0;
        std::string sql =
            "SELECT id, title, authors, isbn, barcode, reading_level, age_from, age_to, cover IS NOT NULL FROM books "
            "WHERE title_key IN (";
        for (size_t i = 0; i < titles.size(); ++i) sql += i ? ",?" : "?";
        sqlite3_stmt* statement = prepare(sql + ")");
        for (size_t i = 0; i < titles.size(); ++i)
            sqlite3_bind_text(statement, int(i + 1), titles[i].c_str(), int(titles[i].size()), SQLITE_STATIC);
        size_t bytes = 0;
        while (sqlite3_step(statement) == SQLITE_ROW)
            for (int i = 0; i < 9; ++i) bytes += size_t(sqlite3_column_bytes(statement, i)) + 1;
        sqlite3_finalize(statement);
        return bytes;
    }

    // The counts the home feed shows (the week's and the last 90 days' loans by copy), the open
    // loans, the month's new titles, and every copy of those and of the titles lent most.
    size_t feed(int64_t now) {
        // Left to itself the planner walks every loan in copy order to spare the grouping a sort.
        const char* byCopy =
            "SELECT book_id, COUNT(*) FROM loans INDEXED BY perf_loans_by_time WHERE loaned_at >= ? GROUP BY book_id";
        size_t bytes = stepAll(byCopy, {now - 7 * day}) + stepAll(byCopy, {now - 90 * day});
        bytes += stepAll("SELECT book_id, student_id, due_at FROM loans WHERE returned_at IS NULL");
        std::vector<std::string> shown = newBooks(now - 30 * day);
        shown.insert(shown.end(), mostLent.begin(), mostLent.end());
        return bytes + shown.size() + shelfCopies(shown);
    }

    // The matching books (custom values too) in the listing's order until `limit` titles are met, every
    // copy of those titles by title key, the waiting and ready reservations by title, and the open loans.
    size_t search(const std::string& typed, size_t limit) {
        sqlite3_stmt* statement = prepare(
            "SELECT id, title, authors, isbn, barcode, reading_level, age_from, age_to, cover IS NOT NULL, title_key "
            "FROM books WHERE title LIKE ?1 OR authors LIKE ?1 OR isbn LIKE ?1 OR barcode LIKE ?1 OR dewey LIKE ?1 OR "
            "reading_level LIKE ?1 OR id IN (SELECT v.record_id FROM custom_values v JOIN custom_fields f ON f.id = "
            "v.field_id WHERE f.entity = 'book' AND v.value LIKE ?1) ORDER BY title COLLATE NOCASE, id");
        const std::string pattern = "%" + typed + "%";
        sqlite3_bind_text(statement, 1, pattern.c_str(), int(pattern.size()), SQLITE_TRANSIENT);
        std::unordered_map<std::string, int64_t> copies;
        std::vector<std::string> keys;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            std::string key = reinterpret_cast<const char*>(sqlite3_column_text(statement, 9));
            if (copies.contains(key)) continue;
            if (keys.size() == limit) break;
            copies.emplace(key, 0);
            keys.push_back(std::move(key));
        }
        sqlite3_finalize(statement);
        std::string sql = "SELECT id, title_key FROM books WHERE title_key IN (";
        for (size_t i = 0; i < keys.size(); ++i) sql += i ? ",?" : "?";
        statement = prepare(sql + ")");
        for (size_t i = 0; i < keys.size(); ++i)
            sqlite3_bind_text(statement, int(i + 1), keys[i].c_str(), int(keys[i].size()), SQLITE_STATIC);
        while (sqlite3_step(statement) == SQLITE_ROW)
            ++copies[reinterpret_cast<const char*>(sqlite3_column_text(statement, 1))];
        sqlite3_finalize(statement);
        return copies.size() +
               stepAll(
                   "SELECT books.title_key, reservations.state FROM reservations JOIN books ON books.id = "
                   "reservations.book_id WHERE reservations.state IN ('waiting','ready')") +
               stepAll("SELECT book_id, student_id, due_at FROM loans WHERE returned_at IS NULL");
    }

    // The book of the week, most borrowed: the week's loans counted by title, the first taken.
    size_t bookOfTheWeek(int64_t now) {
        return stepAll(
            "SELECT books.title_key, COUNT(*) AS n, MAX(loans.loaned_at) AS latest FROM loans CROSS JOIN books ON "
            "books.id = loans.book_id WHERE loans.loaned_at >= ? GROUP BY books.title_key ORDER BY n DESC, "
            "latest DESC, books.title_key LIMIT 1",
            {now - 7 * day});
    }

    // The pupil's titles marked, then one look at every title on the shelf: the least any scoring
    // of the shelf does.
    size_t suggestion(int64_t pupil) {
        std::vector<char> seen(titleIndex.size());
        for (int32_t t : titlesOf[pupil]) seen[size_t(t)] = 1;
        size_t unseen = 0;
        for (int32_t t : shelfTitles) unseen += !seen[size_t(t)];
        return unseen;
    }

    // What a pupil's picks can't be had without: the pupil's titles marked, each co-reader weighed
    // by the titles they share with the pupil, then every unseen title on the shelf summed over its
    // borrowers' weights and the best six kept.
    // Reads only what is made: several threads may ask at once.
    size_t suggestionWithCoReaders(int64_t pupil) const {
        std::vector<char> seen(titleIndex.size());
        std::vector<int32_t> own;
        if (auto titles = titlesOf.find(pupil); titles != titlesOf.end())
            for (int32_t t : titles->second)
                if (!seen[size_t(t)]) seen[size_t(t)] = 1, own.push_back(t);
        const auto self = pupilNumber.find(pupil);
        const int32_t me = self == pupilNumber.end() ? -1 : self->second;
        std::vector<double> weight(pupilNumber.size());
        for (int32_t t : own)
            for (int32_t p : readersOf[size_t(t)])
                if (p != me) weight[size_t(p)] += 1;
        std::vector<std::pair<double, int32_t>> best;
        for (int32_t t : shelfTitles) {
            if (seen[size_t(t)]) continue;
            double sum = 0;
            for (int32_t p : readersOf[size_t(t)]) sum += weight[size_t(p)];
            best.emplace_back(-sum, t);
        }
        const size_t picks = std::min<size_t>(6, best.size());
        std::partial_sort(best.begin(), best.begin() + ptrdiff_t(picks), best.end());
        return best.size() + picks;
    }

    // My reading's true floor on `on` (this one's connection when none): the pupil by card, their
    // loans in order from the index of a pupil's loans with their copies as read when the floor was
    // made, their ratings by index, the settings and the goals, and the picks' floor. False when
    // the pupil isn't found. Several threads may ask at once, each on a connection of its own.
    bool myReading(const std::string& admissionNumber, SQLiteDatabase* on = nullptr) const {
        SQLiteDatabase& at = on ? *on : db;
        auto pupil = at.query("SELECT id FROM students WHERE admission_number = ? COLLATE NOCASE", {admissionNumber});
        if (pupil.empty()) return false;
        const int64_t id = pupil.front().int_("id");
        size_t bytes = bench::stepAll(at, "SELECT key, value FROM settings");
        sqlite3_stmt* loans = bench::prepare(
            at, "SELECT id, loaned_at, returned_at, book_id FROM loans WHERE student_id = ? ORDER BY loaned_at, id");
        sqlite3_bind_int64(loans, 1, id);
        while (sqlite3_step(loans) == SQLITE_ROW) {
            bytes += size_t(sqlite3_column_int64(loans, 0) + sqlite3_column_int64(loans, 1) +
                            sqlite3_column_int64(loans, 2));
            if (auto copy = copies.find(sqlite3_column_int64(loans, 3)); copy != copies.end())
                bytes += copy->second.text.size() + size_t(copy->second.pages);
        }
        sqlite3_finalize(loans);
        bytes += bench::stepAll(at, "SELECT title_key, rating FROM book_ratings WHERE student_id = ?", {id});
        bytes += bench::stepAll(at, "SELECT * FROM reading_goals");
        volatile size_t kept = bytes + suggestionWithCoReaders(id);
        (void)kept;
        return true;
    }

    // The whole school's board over all time: one pass over the returns' pupil and copy ids, each
    // given back title a packed 64-bit pupil×title key with its pages, the keys radix-sorted and
    // counted, the ten with most books found. `all` gets every pupil's (id, books, pages) in id
    // order, for the check against the store's board.
    size_t leaderboard(std::vector<std::tuple<int64_t, int64_t, int64_t>>* all = nullptr) {
        if (pupilNumbers.empty()) {
            std::vector<int64_t> ids(current.begin(), current.end());
            std::sort(ids.begin(), ids.end());
            for (int64_t id : ids) pupilNumbers.emplace(id, uint32_t(pupilIDs.size())), pupilIDs.push_back(id);
        }
        std::vector<std::pair<uint64_t, int64_t>> keys;
        sqlite3_stmt* statement = prepare("SELECT student_id, book_id FROM loans WHERE returned_at IS NOT NULL");
        while (sqlite3_step(statement) == SQLITE_ROW) {
            auto pupil = pupilNumbers.find(sqlite3_column_int64(statement, 0));
            if (pupil == pupilNumbers.end()) continue;
            auto copy = copies.find(sqlite3_column_int64(statement, 1));
            if (copy == copies.end()) continue;
            keys.emplace_back((uint64_t(pupil->second) << 32) | uint32_t(copy->second.title), copy->second.pages);
        }
        sqlite3_finalize(statement);
        uint64_t used = 0;
        for (const auto& [key, pages] : keys) used |= key;
        std::vector<std::pair<uint64_t, int64_t>> other(keys.size());
        for (int shift = 0; shift < 64; shift += 8) {
            if (((used >> shift) & 0xFF) == 0) continue;
            std::array<size_t, 257> at{};
            for (const auto& [key, pages] : keys) ++at[((key >> shift) & 0xFF) + 1];
            for (size_t d = 1; d < at.size(); ++d) at[d] += at[d - 1];
            for (const auto& entry : keys) other[at[(entry.first >> shift) & 0xFF]++] = entry;
            keys.swap(other);
        }
        std::vector<std::tuple<int64_t, int64_t, int64_t>> counted;  // pupil number, books, pages
        for (size_t i = 0; i < keys.size();) {
            size_t j = i;
            int64_t most = 0;
            for (; j < keys.size() && keys[j].first == keys[i].first; ++j) most = std::max(most, keys[j].second);
            const auto pupil = int64_t(keys[i].first >> 32);
            if (counted.empty() || std::get<0>(counted.back()) != pupil) counted.emplace_back(pupil, 0, 0);
            ++std::get<1>(counted.back());
            std::get<2>(counted.back()) += most;
            i = j;
        }
        if (all) {
            all->clear();
            for (const auto& [pupil, books, pages] : counted) all->emplace_back(pupilIDs[size_t(pupil)], books, pages);
        }
        std::partial_sort(counted.begin(), counted.begin() + std::min<ptrdiff_t>(10, ptrdiff_t(counted.size())),
                          counted.end(), [](const auto& a, const auto& b) { return std::get<1>(a) > std::get<1>(b); });
        return counted.size();
    }
    std::unordered_map<int64_t, uint32_t> pupilNumbers;  // current pupils by id order, made on first need
    std::vector<int64_t> pupilIDs;
};

}  // namespace vevuvez::bench
