#include "VevuvezKit/Database/LibrarySchema.hpp"

#include <string>
#include <vector>

#include "VevuvezKit/Records/TitleKey.hpp"

namespace vevuvez::LibrarySchema {

namespace {

// Each text runs as one execute(); step 10 is code.
const std::vector<std::vector<const char*>> steps = {
    // 1
    {"CREATE TABLE books(id INTEGER PRIMARY KEY AUTOINCREMENT, barcode TEXT NOT NULL UNIQUE, "
     "isbn TEXT NOT NULL DEFAULT '', title TEXT NOT NULL, authors TEXT NOT NULL DEFAULT '', "
     "publisher TEXT NOT NULL DEFAULT '', publish_date TEXT NOT NULL DEFAULT '', page_count INTEGER NOT NULL DEFAULT "
     "0, "
     "dewey TEXT NOT NULL DEFAULT '', subjects TEXT NOT NULL DEFAULT '', price TEXT NOT NULL DEFAULT '', "
     "image_url TEXT NOT NULL DEFAULT '', notes TEXT NOT NULL DEFAULT '', added_at INTEGER NOT NULL);\n"
     "CREATE TABLE students(id INTEGER PRIMARY KEY AUTOINCREMENT, admission_number TEXT NOT NULL UNIQUE, "
     "first_name TEXT NOT NULL, last_name TEXT NOT NULL DEFAULT '', year_group TEXT NOT NULL DEFAULT '', "
     "form TEXT NOT NULL DEFAULT '', email TEXT NOT NULL DEFAULT '', notes TEXT NOT NULL DEFAULT '', "
     "added_at INTEGER NOT NULL);\n"
     "CREATE TABLE loans(id INTEGER PRIMARY KEY AUTOINCREMENT, book_id INTEGER NOT NULL REFERENCES books(id), "
     "student_id INTEGER NOT NULL REFERENCES students(id), loaned_at INTEGER NOT NULL, due_at INTEGER NOT NULL, "
     "returned_at INTEGER);\n"
     "CREATE UNIQUE INDEX one_active_loan_per_book ON loans(book_id) WHERE returned_at IS NULL;\n"
     "CREATE INDEX loans_by_student ON loans(student_id);\n"
     "CREATE TABLE settings(key TEXT PRIMARY KEY, value TEXT NOT NULL)"},
    // 2
    {"ALTER TABLE books ADD COLUMN cover BLOB"},
    // 3
    {"CREATE TABLE reservations(id INTEGER PRIMARY KEY AUTOINCREMENT, book_id INTEGER NOT NULL REFERENCES books(id), "
     "student_id INTEGER NOT NULL REFERENCES students(id), reserved_at INTEGER NOT NULL, state TEXT NOT NULL, "
     "ready_at INTEGER);\n"
     "CREATE INDEX reservations_by_book ON reservations(book_id, state);\n"
     "CREATE INDEX reservations_by_student ON reservations(student_id, state)"},
    // 4
    {"CREATE TABLE assets(key TEXT PRIMARY KEY, data BLOB NOT NULL)"},
    // 5
    {"CREATE TABLE custom_fields(id INTEGER PRIMARY KEY AUTOINCREMENT, entity TEXT NOT NULL, name TEXT NOT NULL, "
     "kind TEXT NOT NULL, choices TEXT NOT NULL DEFAULT '', position INTEGER NOT NULL DEFAULT 0);\n"
     "CREATE UNIQUE INDEX custom_field_names ON custom_fields(entity, name COLLATE NOCASE);\n"
     "CREATE TABLE custom_values(field_id INTEGER NOT NULL REFERENCES custom_fields(id) ON DELETE CASCADE, "
     "record_id INTEGER NOT NULL, value TEXT NOT NULL, PRIMARY KEY(field_id, record_id));\n"
     "CREATE INDEX custom_values_by_record ON custom_values(record_id)"},
    // 6
    {"CREATE TABLE fines(id INTEGER PRIMARY KEY AUTOINCREMENT, loan_id INTEGER NOT NULL UNIQUE REFERENCES loans(id), "
     "student_id INTEGER NOT NULL REFERENCES students(id), amount INTEGER NOT NULL, days_late INTEGER NOT NULL, "
     "created_at INTEGER NOT NULL, state TEXT NOT NULL, settled_at INTEGER);\n"
     "CREATE INDEX fines_by_student ON fines(student_id, state)"},
    // 7
    {"ALTER TABLE students ADD COLUMN left_at INTEGER"},
    // 8
    {"CREATE TABLE reminders(id INTEGER PRIMARY KEY AUTOINCREMENT, kind TEXT NOT NULL, ref_id INTEGER NOT NULL, "
     "student_id INTEGER NOT NULL, title TEXT NOT NULL DEFAULT '', sent_at INTEGER NOT NULL, error TEXT);\n"
     "CREATE INDEX reminders_by_ref ON reminders(kind, ref_id)"},
    // 9
    {"ALTER TABLE students ADD COLUMN photo BLOB"},
    // 10: migrateTitleKeys
    {},
    // 11
    {"CREATE TABLE staff(id INTEGER PRIMARY KEY AUTOINCREMENT, username TEXT NOT NULL UNIQUE COLLATE NOCASE, "
     "display_name TEXT NOT NULL, role TEXT NOT NULL, password_salt TEXT NOT NULL, password_hash TEXT NOT NULL, "
     "iterations INTEGER NOT NULL, disabled INTEGER NOT NULL DEFAULT 0, failed_attempts INTEGER NOT NULL DEFAULT 0, "
     "locked_until INTEGER, created_at INTEGER NOT NULL);\n"
     "CREATE TABLE activity(id INTEGER PRIMARY KEY AUTOINCREMENT, at INTEGER NOT NULL, who TEXT NOT NULL, "
     "action TEXT NOT NULL, detail TEXT NOT NULL DEFAULT '')"},
    // 12
    {"ALTER TABLE students ADD COLUMN external_source TEXT NOT NULL DEFAULT ''",
     "ALTER TABLE students ADD COLUMN external_id TEXT NOT NULL DEFAULT ''",
     "CREATE UNIQUE INDEX students_by_external ON students(external_source, external_id) WHERE external_id != ''"},
    // 13
    {"ALTER TABLE books ADD COLUMN reading_level TEXT NOT NULL DEFAULT ''",
     "ALTER TABLE books ADD COLUMN age_from INTEGER NOT NULL DEFAULT 0",
     "ALTER TABLE books ADD COLUMN age_to INTEGER NOT NULL DEFAULT 0",
     "CREATE TABLE stocktakes(id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, scope TEXT NOT NULL DEFAULT "
     "'', "
     "started_at INTEGER NOT NULL, finished_at INTEGER);\n"
     "CREATE TABLE stocktake_scans(stocktake_id INTEGER NOT NULL REFERENCES stocktakes(id), "
     "book_id INTEGER NOT NULL REFERENCES books(id), scanned_at INTEGER NOT NULL, "
     "was_on_loan INTEGER NOT NULL DEFAULT 0, in_scope INTEGER NOT NULL DEFAULT 1, PRIMARY KEY(stocktake_id, book_id))",
     "CREATE TABLE book_ratings(id INTEGER PRIMARY KEY AUTOINCREMENT, book_id INTEGER NOT NULL REFERENCES books(id), "
     "student_id INTEGER NOT NULL REFERENCES students(id), title_key TEXT NOT NULL, rating INTEGER NOT NULL, "
     "rated_at INTEGER NOT NULL, UNIQUE(student_id, title_key));\n"
     "CREATE INDEX book_ratings_by_title ON book_ratings(title_key);\n"
     "CREATE TABLE book_requests(id INTEGER PRIMARY KEY AUTOINCREMENT, student_id INTEGER REFERENCES students(id), "
     "title TEXT NOT NULL, authors TEXT NOT NULL DEFAULT '', isbn TEXT NOT NULL DEFAULT '', "
     "note TEXT NOT NULL DEFAULT '', state TEXT NOT NULL DEFAULT 'open', requested_at INTEGER NOT NULL, "
     "updated_at INTEGER NOT NULL);\n"
     "CREATE TABLE request_supporters(request_id INTEGER NOT NULL REFERENCES book_requests(id), "
     "student_id INTEGER NOT NULL REFERENCES students(id), PRIMARY KEY(request_id, student_id));\n"
     "CREATE TABLE reading_goals(id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, target INTEGER NOT NULL, "
     "group_name TEXT NOT NULL DEFAULT '', starts_at INTEGER NOT NULL, ends_at INTEGER NOT NULL);\n"
     "CREATE TABLE class_contacts(group_name TEXT PRIMARY KEY COLLATE NOCASE, name TEXT NOT NULL DEFAULT '', "
     "email TEXT NOT NULL DEFAULT '')"},
    // 14
    {"ALTER TABLE students ADD COLUMN parent_email TEXT NOT NULL DEFAULT ''",
     "ALTER TABLE students ADD COLUMN reading_level TEXT NOT NULL DEFAULT ''",
     "ALTER TABLE students ADD COLUMN reading_age INTEGER NOT NULL DEFAULT 0"},
    // 15
    {"ALTER TABLE books ADD COLUMN synopsis TEXT NOT NULL DEFAULT ''",
     "CREATE TABLE reading_lists(id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, "
     "details TEXT NOT NULL DEFAULT '', created_at INTEGER NOT NULL);\n"
     "CREATE TABLE reading_list_books(list_id INTEGER NOT NULL REFERENCES reading_lists(id) ON DELETE CASCADE, "
     "title_key TEXT NOT NULL, position INTEGER NOT NULL, PRIMARY KEY(list_id, title_key));\n"
     "CREATE TABLE library_news(id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT NOT NULL, "
     "body TEXT NOT NULL DEFAULT '', posted_at INTEGER NOT NULL, expires_at INTEGER)"},
    // 16
    {"ALTER TABLE reading_lists ADD COLUMN audience TEXT NOT NULL DEFAULT ''"},
    // 17
    {"CREATE TABLE record_history(id INTEGER PRIMARY KEY AUTOINCREMENT, at INTEGER NOT NULL, "
     "who TEXT NOT NULL DEFAULT '', kind TEXT NOT NULL, record_id INTEGER NOT NULL, summary TEXT NOT NULL, "
     "changes TEXT NOT NULL DEFAULT '');\n"
     "CREATE INDEX record_history_by_record ON record_history(kind, record_id, id)"},
    // 18
    {"CREATE TABLE summary_optouts(student_id INTEGER PRIMARY KEY, at INTEGER NOT NULL)"},
};

static_assert(schemaVersion == 18);

// The desk's hot paths: a copy's loan history (undo snapshots, fines of a copy's loans), ISBN and
// case-blind barcode and card scans, the open loans every listing reads, a pupil's open loans by
// their start (what a resent offline lend is recognised by), and one index holding
// every column listings and searches read, so that they never walk a cover's overflow pages. The
// reading programme's: loans since a moment (book of the week, the popular shelf) and given back
// since one (leaderboards), each carrying the ids those counts group by; the books added since a
// moment (the new books shelf) with their titles, so that the shelf never walks the catalogue; a
// pupil's loans in their order with all a pupil's page reads of them, so that a page read cold
// after a commit reads a few index pages, not one table page a loan.
const std::vector<std::pair<const char*, const char*>> speedIndexes = {
    {"perf_loans_by_book", "CREATE INDEX IF NOT EXISTS perf_loans_by_book ON loans(book_id, returned_at)"},
    {"perf_open_loans",
     "CREATE INDEX IF NOT EXISTS perf_open_loans ON loans(book_id, student_id, due_at) WHERE returned_at IS NULL"},
    {"perf_books_by_isbn", "CREATE INDEX IF NOT EXISTS perf_books_by_isbn ON books(isbn)"},
    {"perf_books_by_barcode", "CREATE INDEX IF NOT EXISTS perf_books_by_barcode ON books(barcode COLLATE NOCASE)"},
    {"perf_students_by_admission",
     "CREATE INDEX IF NOT EXISTS perf_students_by_admission ON students(admission_number COLLATE NOCASE)"},
    {"perf_books_listing",
     "CREATE INDEX IF NOT EXISTS perf_books_listing ON books(title COLLATE NOCASE, id, barcode, isbn, authors, "
     "publisher, publish_date, page_count, dewey, subjects, price, notes, reading_level, age_from, age_to, synopsis, "
     "added_at, title_key, cover IS NOT NULL)"},
    {"perf_books_by_added", "CREATE INDEX IF NOT EXISTS perf_books_by_added ON books(added_at, title_key)"},
    {"perf_loans_by_time", "CREATE INDEX IF NOT EXISTS perf_loans_by_time ON loans(loaned_at, book_id)"},
    {"perf_pupils_open_loans",
     "CREATE INDEX IF NOT EXISTS perf_pupils_open_loans ON loans(student_id, loaned_at) WHERE returned_at IS NULL"},
    {"perf_loans_by_return",
     "CREATE INDEX IF NOT EXISTS perf_loans_by_return ON loans(returned_at, student_id, book_id) "
     "WHERE returned_at IS NOT NULL"},
    {"perf_pupils_loans",
     "CREATE INDEX IF NOT EXISTS perf_pupils_loans ON loans(student_id, loaned_at, id, returned_at, book_id)"},
};

}  // namespace

std::vector<std::string> speedIndexNames() {
    std::vector<std::string> names;
    for (const auto& [name, sql] : speedIndexes) names.emplace_back(name);
    return names;
}

void addSpeedIndexes(SQLiteDatabase& db) noexcept {
    try {
        if (db.isReadOnly() || db.userVersion() < schemaVersion) return;
        auto missing = [&] {
            std::vector<const char*> out;
            for (const auto& [name, sql] : speedIndexes) {
                if (db.query("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?", {SQLiteValue(name)})
                        .empty())
                    out.push_back(sql);
            }
            return out;
        };
        // Looked up first, so that an open of a library that has them all takes no write lock.
        if (missing().empty()) return;
        db.transaction([&] {
            for (const char* sql : missing()) db.execute(sql);
        });
    } catch (...) {
        // They only make the library faster; the next open tries again.
    }
}

void migrateTitleKeys(SQLiteDatabase& db) {
    db.execute("ALTER TABLE books ADD COLUMN title_key TEXT NOT NULL DEFAULT ''");
    for (const auto& row : db.query("SELECT id, isbn, title, authors FROM books")) {
        db.query("UPDATE books SET title_key = ? WHERE id = ?",
                 {titleKey(row.string("isbn"), row.string("title"), row.string("authors")), row.int_("id")});
    }
    db.execute("CREATE INDEX books_by_title_key ON books(title_key)");
}

void migrate(SQLiteDatabase& db) {
    for (int64_t n = 1; n <= schemaVersion; ++n) {
        if (db.userVersion() >= n) continue;
        db.transaction([&] {
            // Read again under the write lock: another connection opening the same new file may
            // have run the step since.
            if (db.userVersion() >= n) return;
            if (n == 10) {
                migrateTitleKeys(db);
            } else {
                for (const char* text : steps[size_t(n - 1)]) db.execute(text);
            }
            // Inside the step's transaction: a version that failed to be written after a committed
            // step would make every later open run the step again and fail on it.
            db.execute("PRAGMA user_version = " + std::to_string(n));
        });
    }
}

}  // namespace vevuvez::LibrarySchema
