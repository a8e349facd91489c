#pragma once

// The true floors of the desktop's screens: plain SQL on a connection of the bench's own giving
// the rows a screen shows or the rows a desk action writes, for every bench that sets a drawn
// screen beside one. Each call answers how many rows it read.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "LibraryGenerator.hpp"
#include "VevuvezKit/Database/SQLiteDatabase.hpp"

// "CROSS JOIN" keeps the first table outermost, as the cheapest plan has it: left to choose, the
// planner may walk every book and probe its loans to find a pupil's few open ones.

namespace vevuvez::bench {

struct ScreenFloors {
    static constexpr int64_t day = 86'400;

    SQLiteDatabase db;
    explicit ScreenFloors(const GeneratedLibrary& library) : db(library.path.string(), library.key) {}

    size_t rows(const std::string& sql, const std::vector<SQLiteValue>& parameters = {}) {
        auto read = db.query(sql, parameters);
        benchmark::DoNotOptimize(read.data());
        return read.size();
    }

    // The open loans with their titles and borrowers, the whole list or one pupil's.
    size_t openLoans(std::optional<int64_t> pupil = std::nullopt) {
        std::string sql =
            "SELECT loans.*, books.title, books.barcode, students.first_name, students.last_name, "
            "students.admission_number FROM loans CROSS JOIN books ON books.id = loans.book_id CROSS JOIN students ON "
            "students.id = loans.student_id WHERE loans.returned_at IS NULL";
        if (!pupil) return rows(sql + " ORDER BY loans.due_at, loans.id");
        // "+" keeps the planner off the pupil's index, which holds their whole history: the few
        // hundred open loans are in a small index of their own.
        return rows(sql + " AND +loans.student_id = ? ORDER BY loans.due_at, loans.id", {SQLiteValue(*pupil)});
    }
    // The last returns: the few picked from the return-time index before any join.
    size_t recentReturns(int64_t shown) {
        return rows(
            "SELECT loans.*, books.title, books.barcode, students.first_name, students.last_name FROM (SELECT id "
            "FROM loans WHERE returned_at IS NOT NULL ORDER BY returned_at DESC LIMIT ?) AS recent CROSS JOIN loans ON "
            "loans.id = recent.id CROSS JOIN books ON books.id = loans.book_id CROSS JOIN students ON students.id = "
            "loans.student_id ORDER BY loans.returned_at DESC",
            {SQLiteValue(shown)});
    }
    size_t queue() {
        return rows(
            "SELECT reservations.*, books.title, books.barcode, books.title_key, students.first_name, "
            "students.last_name FROM reservations CROSS JOIN books ON books.id = reservations.book_id CROSS JOIN "
            "students ON "
            "students.id = reservations.student_id WHERE reservations.state IN ('waiting','ready') ORDER BY "
            "reservations.id");
    }
    size_t owedFines(std::optional<int64_t> pupil = std::nullopt) {
        std::string sql =
            "SELECT fines.*, books.title, students.first_name, students.last_name FROM fines CROSS JOIN loans ON "
            "loans.id "
            "= fines.loan_id CROSS JOIN books ON books.id = loans.book_id CROSS JOIN students ON students.id = "
            "fines.student_id "
            "WHERE fines.state = 'owed'";
        if (!pupil) return rows(sql + " ORDER BY fines.created_at, fines.id");
        return rows(sql + " AND fines.student_id = ? ORDER BY fines.created_at, fines.id", {SQLiteValue(*pupil)});
    }
    size_t settledFines(int64_t shown) {
        return rows(
            "SELECT fines.*, books.title, students.first_name, students.last_name FROM fines CROSS JOIN loans ON "
            "loans.id "
            "= fines.loan_id CROSS JOIN books ON books.id = loans.book_id CROSS JOIN students ON students.id = "
            "fines.student_id "
            "WHERE fines.state IN ('paid','waived') ORDER BY fines.settled_at DESC, fines.id DESC LIMIT ?",
            {SQLiteValue(shown)});
    }
    // Every circulation list the desk, On Loan, Reservations and Fines show.
    size_t circulation(int64_t returnsShown, int64_t settledShown) {
        return openLoans() + recentReturns(returnsShown) + queue() + owedFines() + settledFines(settledShown);
    }

    // What every screen reads besides its list: the custom fields and the pupils' book requests.
    size_t everyScreen() {
        return rows("SELECT * FROM custom_fields ORDER BY position, id") + rows("SELECT * FROM book_requests");
    }

    // A pupil's record: the pupil, their open loans, owed fines and latest loans.
    size_t pupilRecord(int64_t pupil, int64_t loansShown) {
        const SQLiteValue id(pupil);
        return rows("SELECT * FROM students WHERE id = ?", {id}) +
               rows(
                   "SELECT loans.*, books.title, books.barcode FROM loans CROSS JOIN books ON books.id = loans.book_id "
                   "WHERE +loans.student_id = ? AND loans.returned_at IS NULL ORDER BY loans.due_at",
                   {id}) +
               rows("SELECT * FROM fines WHERE student_id = ? AND state = 'owed'", {id}) +
               rows(
                   "SELECT loans.*, books.title, books.barcode FROM loans CROSS JOIN books ON books.id = loans.book_id "
                   "WHERE loans.student_id = ? ORDER BY loans.loaned_at DESC, loans.id DESC LIMIT ?",
                   {id, SQLiteValue(loansShown)});
    }

    // What a pupil's reading journey is drawn from: their loans with each copy's title and pages,
    // and their ratings.
    size_t journey(int64_t pupil) {
        const SQLiteValue id(pupil);
        return rows(
                   "SELECT loans.id, loans.loaned_at, loans.returned_at, books.title, books.authors, books.subjects, "
                   "books.dewey, books.page_count, books.title_key FROM loans CROSS JOIN books ON books.id = "
                   "loans.book_id "
                   "WHERE loans.student_id = ? ORDER BY loans.loaned_at, loans.id",
                   {id}) +
               rows("SELECT title_key, rating FROM book_ratings WHERE student_id = ?", {id});
    }

    // The pupils a search shows, in the list's order ("" for the first page).
    size_t pupils(const std::string& typed, int64_t shown) {
        if (typed.empty())
            return rows(
                "SELECT * FROM students WHERE left_at IS NULL ORDER BY last_name COLLATE NOCASE, first_name "
                "COLLATE NOCASE, id LIMIT ?",
                {SQLiteValue(shown)});
        return rows(
            "SELECT * FROM students WHERE left_at IS NULL AND (first_name LIKE ?1 OR last_name LIKE ?1 OR "
            "(first_name || ' ' || last_name) LIKE ?1 OR admission_number LIKE ?1 OR form LIKE ?1 OR year_group "
            "LIKE ?1) ORDER BY last_name COLLATE NOCASE, first_name COLLATE NOCASE, id LIMIT ?2",
            {SQLiteValue("%" + typed + "%"), SQLiteValue(shown)});
    }

    // The copies a search shows ("" for the first page), and with `counted` their titles' copy counts
    // and rating tallies.
    size_t books(const std::string& typed, int64_t shown, bool counted) {
        const std::string columns =
            "SELECT id, barcode, isbn, title, authors, reading_level, title_key, cover IS NOT NULL AS has_cover "
            "FROM books ";
        auto found = typed.empty()
                         ? db.query(columns + "ORDER BY title COLLATE NOCASE, id LIMIT ?", {SQLiteValue(shown)})
                         : db.query(columns +
                                        "WHERE title LIKE ?1 OR authors LIKE ?1 OR isbn LIKE ?1 OR barcode LIKE ?1 "
                                        "ORDER BY title COLLATE NOCASE, id LIMIT ?2",
                                    {SQLiteValue("%" + typed + "%"), SQLiteValue(shown)});
        if (!counted || found.empty()) return found.size();
        std::string keys;
        std::vector<SQLiteValue> values;
        for (const auto& row : found) {
            keys += keys.empty() ? "?" : ",?";
            values.emplace_back(row.string("title_key"));
        }
        return found.size() +
               rows("SELECT title_key, COUNT(*) AS n FROM books WHERE title_key IN (" + keys + ") GROUP BY title_key",
                    values) +
               rows("SELECT title_key, rating, COUNT(*) AS n FROM book_ratings WHERE title_key IN (" + keys +
                        ") GROUP BY title_key, rating",
                    values);
    }
    // The reading levels the Books filter offers.
    size_t levels() {
        return rows("SELECT DISTINCT reading_level FROM books WHERE reading_level != '' ORDER BY reading_level");
    }

    std::optional<int64_t> id(const char* sql, const std::string& code) {
        auto found = db.query(sql, {SQLiteValue(code)});
        if (found.empty()) return std::nullopt;
        return found.front().int_("id");
    }
    std::optional<int64_t> pupilByCard(const std::string& card) {
        return id("SELECT id FROM students WHERE admission_number = ? COLLATE NOCASE AND left_at IS NULL", card);
    }
    std::optional<int64_t> copyByBarcode(const std::string& barcode) {
        return id("SELECT id FROM books WHERE barcode = ? COLLATE NOCASE", barcode);
    }

    // A lend at the desk: the pupil and the copy found by their codes, the loan written, and the
    // pupil's open loans the desk then shows.
    bool lend(const std::string& pupil, const std::string& copy, int64_t now) {
        auto student = pupilByCard(pupil);
        auto book = copyByBarcode(copy);
        if (!student || !book) return false;
        db.execute("BEGIN IMMEDIATE");
        db.query("INSERT INTO loans(book_id, student_id, loaned_at, due_at) VALUES(?, ?, ?, ?)",
                 {SQLiteValue(*book), SQLiteValue(*student), SQLiteValue(now), SQLiteValue(now + 14 * day)});
        db.execute("COMMIT");
        return openLoans(*student) > 0;
    }
    // A return: the copy found, its loan closed, and then the last returns Check In shows or, with
    // `pupil`, that pupil's open loans (the card a fast scan keeps up).
    bool giveBack(const std::string& copy, int64_t now, std::optional<int64_t> pupil = std::nullopt) {
        auto book = copyByBarcode(copy);
        if (!book) return false;
        db.execute("BEGIN IMMEDIATE");
        db.query("UPDATE loans SET returned_at = ? WHERE book_id = ? AND returned_at IS NULL",
                 {SQLiteValue(now), SQLiteValue(*book)});
        const bool closed = db.changes() == 1;
        db.execute("COMMIT");
        if (pupil) {
            openLoans(*pupil);
            return closed;
        }
        return recentReturns(8) > 0 && closed;
    }
};

}  // namespace vevuvez::bench
