#pragma once

// The true floor of a page of the Books list: plain SQL on a connection of the bench's own giving
// the rows the list shows (in the list's order, the columns a row draws) and the copy counts of
// those rows' titles only.

#include <string>
#include <vector>

#include "VevuvezKit/Database/SQLiteDatabase.hpp"

namespace vevuvez::bench {

// `where` picks the books (with `values` bound to it); the page is the first `limit` in the list's
// order. Returns the rows read.
inline size_t bookListPage(SQLiteDatabase& db, const std::string& where, const std::vector<SQLiteValue>& values,
                           int64_t limit) {
    std::vector<SQLiteValue> bound = values;
    bound.emplace_back(limit);
    auto rows = db.query(
        "SELECT id, barcode, isbn, title, authors, reading_level, title_key, cover IS NOT NULL AS has_cover "
        "FROM books WHERE " +
            where + " ORDER BY title COLLATE NOCASE, id LIMIT ?",
        bound);
    std::string keys;
    std::vector<SQLiteValue> titles;
    for (const auto& row : rows) {
        keys += keys.empty() ? "?" : ",?";
        titles.emplace_back(row.string("title_key"));
    }
    if (!titles.empty())
        db.query("SELECT title_key, COUNT(*) AS n FROM books WHERE title_key IN (" + keys + ") GROUP BY title_key",
                 titles);
    return rows.size();
}

}  // namespace vevuvez::bench
