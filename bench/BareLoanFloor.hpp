#pragma once

// The true floor of sending a queue of offline lends or returns: each loan written (or closed)
// with its activity row in plain SQL on a bare connection, all in one transaction or each pair in
// one of its own. Returns the milliseconds taken.

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "VevuvezKit/Core/Date.hpp"
#include "VevuvezKit/Database/SQLiteDatabase.hpp"

namespace vevuvez::bench {

// The ids of (copy, pupil) pairs for the floor, by barcode and admission number.
inline std::vector<std::pair<int64_t, int64_t>> bareLoanPairs(SQLiteDatabase& db,
                                                              const std::vector<std::string>& copies,
                                                              const std::vector<std::string>& pupils) {
    std::vector<std::pair<int64_t, int64_t>> pairs;
    for (size_t i = 0; i < copies.size() && i < pupils.size(); ++i) {
        auto book = db.query("SELECT id FROM books WHERE barcode = ?", {copies[i]});
        auto student = db.query("SELECT id FROM students WHERE admission_number = ?", {pupils[i]});
        pairs.emplace_back(book.at(0).int_("id"), student.at(0).int_("id"));
    }
    return pairs;
}

inline double bareLoanFloor(SQLiteDatabase& db, const std::vector<std::pair<int64_t, int64_t>>& pairs, bool lend,
                            bool eachOnItsOwn) {
    auto start = std::chrono::steady_clock::now();
    const double now = Date::now().databaseValue();
    const std::string action = lend ? "Lent a book (offline)" : "Returned a book (offline)";
    auto write = [&](int64_t book, int64_t student) {
        if (lend)
            db.query("INSERT INTO loans(book_id, student_id, loaned_at, due_at) VALUES(?,?,?,?)",
                     {book, student, now, now + 14 * 86400});
        else
            db.query("UPDATE loans SET returned_at = ? WHERE book_id = ? AND returned_at IS NULL", {now, book});
        db.query("INSERT INTO activity(at, who, action, detail) VALUES(?,?,?,?)",
                 {now, std::string("Desk"), action, std::string("A title · to A Pupil")});
    };
    if (eachOnItsOwn) {
        for (const auto& [book, student] : pairs) db.transaction([&] { write(book, student); });
    } else {
        db.transaction([&] {
            for (const auto& [book, student] : pairs) write(book, student);
        });
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace vevuvez::bench
