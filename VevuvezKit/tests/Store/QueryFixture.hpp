#pragma once

// A library file written row by row through a second connection, as the saving operations would
// leave it, for the tests of the read-only store operations. Times are whole seconds since 1970.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "../Support/Refusal.hpp"
#include "../Support/TestSupport.hpp"
#include "VevuvezKit/Records/TitleKey.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez::testing {

struct QueryLibrary {
    static constexpr int64_t day = 86400;
    static constexpr int64_t now = 1'700'000'000;

    // The key of every fixture file made from now on; none writes plain files. A program whose
    // tests hand the file to another process that encrypts plain libraries sets one.
    static inline std::optional<Bytes> fileKey;

    TempFolder folder;
    std::string path = folder.file("Library.sqlite");
    std::unique_ptr<LibraryStore> store;
    std::unique_ptr<SQLiteDatabase> db;

    QueryLibrary() {
        store = std::make_unique<LibraryStore>(path, fileKey);
        db = std::make_unique<SQLiteDatabase>(path, fileKey);
    }

    int64_t addBook(const Book& b) {
        db->query(
            "INSERT INTO books(barcode, isbn, title, authors, publisher, publish_date, page_count, dewey, subjects, "
            "price, notes, reading_level, age_from, age_to, synopsis, added_at, cover, title_key) "
            "VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
            {b.barcode, b.isbn, b.title, b.authors, b.publisher, b.publishDate, b.pageCount, b.dewey, b.subjects,
             b.price, b.notes, b.readingLevel, b.ageFrom, b.ageTo, b.synopsis, b.addedAt.databaseValue(), b.cover,
             titleKey(b.isbn, b.title, b.authors)});
        return db->lastInsertRowID();
    }
    int64_t addBook(const std::string& barcode, const std::string& title, const std::string& isbn = "") {
        return addBook(Book{.barcode = barcode, .isbn = isbn, .title = title, .addedAt = Date::fromDatabase(now)});
    }

    int64_t addStudent(const std::string& admission, const std::string& first, const std::string& last,
                       std::optional<int64_t> leftAt = std::nullopt) {
        db->query("INSERT INTO students(admission_number, first_name, last_name, added_at, left_at) VALUES(?,?,?,?,?)",
                  {admission, first, last, now, leftAt});
        return db->lastInsertRowID();
    }

    int64_t lend(int64_t book, int64_t student, int64_t loanedAt, int64_t dueAt,
                 std::optional<int64_t> returnedAt = std::nullopt) {
        db->query("INSERT INTO loans(book_id, student_id, loaned_at, due_at, returned_at) VALUES(?,?,?,?,?)",
                  {book, student, loanedAt, dueAt, returnedAt});
        return db->lastInsertRowID();
    }

    // With id 0 the database picks the id.
    int64_t reserve(int64_t book, int64_t student, const std::string& state, int64_t id = 0) {
        db->query("INSERT INTO reservations(id, book_id, student_id, reserved_at, state, ready_at) VALUES(?,?,?,?,?,?)",
                  {id ? SQLiteValue(id) : SQLiteValue(), book, student, now, state,
                   state == "ready" ? SQLiteValue(now) : SQLiteValue()});
        return db->lastInsertRowID();
    }

    int64_t count(const std::string& from) { return db->query("SELECT COUNT(*) AS n FROM " + from)[0].int_("n"); }
    // Every row of the tables lending and returning touch, to compare before and after.
    std::string circulationRows() { return tableRows({"loans", "reservations", "fines"}); }
    // Every row of the tables, each with its columns in name order.
    std::string tableRows(std::initializer_list<const char*> tables) {
        std::string out;
        for (const char* table : tables) {
            for (const auto& row : db->query(std::string("SELECT * FROM ") + table + " ORDER BY rowid")) {
                out += table;
                std::map<std::string, std::string> sorted;
                for (const auto& [k, v] : row.values) sorted[k] = v.isNull() ? "NULL" : row.string(k);
                for (const auto& [k, v] : sorted) out += " " + k + "=" + v;
                out += "\n";
            }
        }
        return out;
    }

    int64_t addCustomField(CustomFieldEntity entity, const std::string& name) {
        return store->saveCustomField(CustomField{.entity = entity, .name = name, .kind = CustomFieldKind::text}).id;
    }
    void setCustomValue(int64_t field, int64_t record, const std::string& value) {
        db->query(
            "INSERT INTO custom_values(field_id, record_id, value) VALUES(?,?,?)\n"
            "ON CONFLICT(field_id, record_id) DO UPDATE SET value = excluded.value",
            {field, record, value});
    }
};

}  // namespace vevuvez::testing
