#pragma once

// The true floor of the lists the desktop's first screens show once a library is in use: plain SQL
// on a connection of the bench's own giving the same rows (the settings, the open loans with their
// titles and pupils, the reservations and fines waiting, the last returns, the first pages of
// books and pupils). Returns the rows read.

#include <string>
#include <vector>

#include "VevuvezKit/Database/SQLiteDatabase.hpp"

namespace vevuvez::bench {

inline size_t rowsOf(SQLiteDatabase& db, const std::string& sql, std::vector<SQLiteValue> parameters = {}) {
    return db.query(sql, parameters).size();
}

// One statement a list: the settings, the open loans with their titles and pupils, the holds and
// fines waiting, the last returns, the first pages of books and pupils.
inline const std::vector<std::string>& firstScreensStatements() {
    static const std::vector<std::string> statements{
        "SELECT * FROM settings",
        "SELECT loans.*, books.title, books.barcode, students.first_name, students.last_name, "
        "students.admission_number FROM loans JOIN books ON books.id = loans.book_id JOIN students ON "
        "students.id = loans.student_id WHERE loans.returned_at IS NULL ORDER BY loans.due_at, loans.id",
        "SELECT reservations.*, books.title, students.first_name FROM reservations JOIN books ON books.id "
        "= reservations.book_id JOIN students ON students.id = reservations.student_id WHERE "
        "reservations.state IN ('waiting','ready') ORDER BY reservations.id",
        "SELECT fines.*, students.first_name FROM fines JOIN students ON students.id = fines.student_id "
        "WHERE fines.state = 'owed' ORDER BY fines.created_at, fines.id",
        "SELECT loans.*, books.title, students.first_name FROM (SELECT id FROM loans WHERE returned_at IS "
        "NOT NULL ORDER BY returned_at DESC LIMIT 8) AS recent JOIN loans ON loans.id = recent.id JOIN "
        "books ON books.id = loans.book_id JOIN students ON students.id = loans.student_id",
        "SELECT * FROM books ORDER BY title COLLATE NOCASE LIMIT 50",
        "SELECT * FROM students WHERE left_at IS NULL ORDER BY last_name, first_name LIMIT 50",
    };
    return statements;
}

inline size_t firstScreensRows(SQLiteDatabase& db) {
    size_t rows = 0;
    for (const std::string& sql : firstScreensStatements()) rows += rowsOf(db, sql);
    return rows;
}

}  // namespace vevuvez::bench
