/*
 * Describes the library's schema a second time, as data, and checks what LibrarySchema::migrate
 * builds against that description. The tables and indexes each carry the migration step that
 * introduces them, so the same data yields both the schema expected at a version and the script
 * that builds an older database for a test to upgrade. Schemas are compared as the SQL text SQLite
 * stores, which makes spacing and column order part of the check. CommitCounter watches a
 * connection's commits and can make one fail, which lets the tests show that a step and its
 * version number land together or not at all. The command-line shells stand in as independent
 * readers and writers of the file.
 */
#include <gtest/gtest.h>

#include <sqlcipher/sqlite3.h>

#include <map>
#include <string>
#include <vector>

#include "../Support/TestSupport.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Database/LibrarySchema.hpp"
#include "VevuvezKit/Security/Hashes.hpp"

using namespace vevuvez;
using vevuvez::testing::runProgram;
using vevuvez::testing::TempFolder;

namespace {

// The library's format as it is documented: each table's columns in their final order with the
// step that brings each, then the table's own constraints; and the indexes.
struct Column {
    const char* name;
    const char* declaration;
    // The first schema version that has this column; createTable leaves the column out for lower
    // versions.
    int step;
};
// The step of the first column doubles as the step of the whole table, so the first entry must be
// a column the table was created with.
struct Table {
    const char* name;
    std::vector<Column> columns;
    // Constraints carry no step: they appear in whatever version of the table is built. A
    // constraint added to a table by a later migration could not be expressed here.
    std::vector<const char*> constraints = {};
};
struct Index {
    const char* name;
    int step;
    // Compared character for character with the text in sqlite_master, so a change of spacing
    // alone makes the tests fail.
    const char* sql;
};

// Column order is significant, table order is not, because the tables end up in a sorted map. A
// column added by a later step belongs after the older ones: books ends with cover at version 9,
// with title_key at 10 and with synopsis from 15. A new migration step needs its columns entered
// here with the new number, and the literal 18s and commit counts in the tests raised to match.
const std::vector<Table> tables = {
    {"books",
     {{"id", "INTEGER PRIMARY KEY AUTOINCREMENT", 1},
      {"barcode", "TEXT NOT NULL UNIQUE", 1},
      {"isbn", "TEXT NOT NULL DEFAULT ''", 1},
      {"title", "TEXT NOT NULL", 1},
      {"authors", "TEXT NOT NULL DEFAULT ''", 1},
      {"publisher", "TEXT NOT NULL DEFAULT ''", 1},
      {"publish_date", "TEXT NOT NULL DEFAULT ''", 1},
      {"page_count", "INTEGER NOT NULL DEFAULT 0", 1},
      {"dewey", "TEXT NOT NULL DEFAULT ''", 1},
      {"subjects", "TEXT NOT NULL DEFAULT ''", 1},
      {"price", "TEXT NOT NULL DEFAULT ''", 1},
      {"image_url", "TEXT NOT NULL DEFAULT ''", 1},
      {"notes", "TEXT NOT NULL DEFAULT ''", 1},
      {"added_at", "INTEGER NOT NULL", 1},
      {"cover", "BLOB", 2},
      {"title_key", "TEXT NOT NULL DEFAULT ''", 10},
      {"reading_level", "TEXT NOT NULL DEFAULT ''", 13},
      {"age_from", "INTEGER NOT NULL DEFAULT 0", 13},
      {"age_to", "INTEGER NOT NULL DEFAULT 0", 13},
      {"synopsis", "TEXT NOT NULL DEFAULT ''", 15}}},
    {"students",
     {{"id", "INTEGER PRIMARY KEY AUTOINCREMENT", 1},
      {"admission_number", "TEXT NOT NULL UNIQUE", 1},
      {"first_name", "TEXT NOT NULL", 1},
      {"last_name", "TEXT NOT NULL DEFAULT ''", 1},
      {"year_group", "TEXT NOT NULL DEFAULT ''", 1},
      {"form", "TEXT NOT NULL DEFAULT ''", 1},
      {"email", "TEXT NOT NULL DEFAULT ''", 1},
      {"notes", "TEXT NOT NULL DEFAULT ''", 1},
      {"added_at", "INTEGER NOT NULL", 1},
      {"left_at", "INTEGER", 7},
      {"photo", "BLOB", 9},
      {"external_source", "TEXT NOT NULL DEFAULT ''", 12},
      {"external_id", "TEXT NOT NULL DEFAULT ''", 12},
      {"parent_email", "TEXT NOT NULL DEFAULT ''", 14},
      {"reading_level", "TEXT NOT NULL DEFAULT ''", 14},
      {"reading_age", "INTEGER NOT NULL DEFAULT 0", 14}}},
    {"loans",
     {{"id", "INTEGER PRIMARY KEY AUTOINCREMENT", 1},
      {"book_id", "INTEGER NOT NULL REFERENCES books(id)", 1},
      {"student_id", "INTEGER NOT NULL REFERENCES students(id)", 1},
      {"loaned_at", "INTEGER NOT NULL", 1},
      {"due_at", "INTEGER NOT NULL", 1},
      {"returned_at", "INTEGER", 1}}},
    {"settings", {{"key", "TEXT PRIMARY KEY", 1}, {"value", "TEXT NOT NULL", 1}}},
    {"reservations",
     {{"id", "INTEGER PRIMARY KEY AUTOINCREMENT", 3},
      {"book_id", "INTEGER NOT NULL REFERENCES books(id)", 3},
      {"student_id", "INTEGER NOT NULL REFERENCES students(id)", 3},
      {"reserved_at", "INTEGER NOT NULL", 3},
      {"state", "TEXT NOT NULL", 3},
      {"ready_at", "INTEGER", 3}}},
    {"assets", {{"key", "TEXT PRIMARY KEY", 4}, {"data", "BLOB NOT NULL", 4}}},
    {"custom_fields",
     {{"id", "INTEGER PRIMARY KEY AUTOINCREMENT", 5},
      {"entity", "TEXT NOT NULL", 5},
      {"name", "TEXT NOT NULL", 5},
      {"kind", "TEXT NOT NULL", 5},
      {"choices", "TEXT NOT NULL DEFAULT ''", 5},
      {"position", "INTEGER NOT NULL DEFAULT 0", 5}}},
    {"custom_values",
     {{"field_id", "INTEGER NOT NULL REFERENCES custom_fields(id) ON DELETE CASCADE", 5},
      {"record_id", "INTEGER NOT NULL", 5},
      {"value", "TEXT NOT NULL", 5}},
     {"PRIMARY KEY(field_id, record_id)"}},
    {"fines",
     {{"id", "INTEGER PRIMARY KEY AUTOINCREMENT", 6},
      {"loan_id", "INTEGER NOT NULL UNIQUE REFERENCES loans(id)", 6},
      {"student_id", "INTEGER NOT NULL REFERENCES students(id)", 6},
      {"amount", "INTEGER NOT NULL", 6},
      {"days_late", "INTEGER NOT NULL", 6},
      {"created_at", "INTEGER NOT NULL", 6},
      {"state", "TEXT NOT NULL", 6},
      {"settled_at", "INTEGER", 6}}},
    {"reminders",
     {{"id", "INTEGER PRIMARY KEY AUTOINCREMENT", 8},
      {"kind", "TEXT NOT NULL", 8},
      {"ref_id", "INTEGER NOT NULL", 8},
      {"student_id", "INTEGER NOT NULL", 8},
      {"title", "TEXT NOT NULL DEFAULT ''", 8},
      {"sent_at", "INTEGER NOT NULL", 8},
      {"error", "TEXT", 8}}},
    {"staff",
     {{"id", "INTEGER PRIMARY KEY AUTOINCREMENT", 11},
      {"username", "TEXT NOT NULL UNIQUE COLLATE NOCASE", 11},
      {"display_name", "TEXT NOT NULL", 11},
      {"role", "TEXT NOT NULL", 11},
      {"password_salt", "TEXT NOT NULL", 11},
      {"password_hash", "TEXT NOT NULL", 11},
      {"iterations", "INTEGER NOT NULL", 11},
      {"disabled", "INTEGER NOT NULL DEFAULT 0", 11},
      {"failed_attempts", "INTEGER NOT NULL DEFAULT 0", 11},
      {"locked_until", "INTEGER", 11},
      {"created_at", "INTEGER NOT NULL", 11}}},
    {"activity",
     {{"id", "INTEGER PRIMARY KEY AUTOINCREMENT", 11},
      {"at", "INTEGER NOT NULL", 11},
      {"who", "TEXT NOT NULL", 11},
      {"action", "TEXT NOT NULL", 11},
      {"detail", "TEXT NOT NULL DEFAULT ''", 11}}},
    {"stocktakes",
     {{"id", "INTEGER PRIMARY KEY AUTOINCREMENT", 13},
      {"name", "TEXT NOT NULL", 13},
      {"scope", "TEXT NOT NULL DEFAULT ''", 13},
      {"started_at", "INTEGER NOT NULL", 13},
      {"finished_at", "INTEGER", 13}}},
    {"stocktake_scans",
     {{"stocktake_id", "INTEGER NOT NULL REFERENCES stocktakes(id)", 13},
      {"book_id", "INTEGER NOT NULL REFERENCES books(id)", 13},
      {"scanned_at", "INTEGER NOT NULL", 13},
      {"was_on_loan", "INTEGER NOT NULL DEFAULT 0", 13},
      {"in_scope", "INTEGER NOT NULL DEFAULT 1", 13}},
     {"PRIMARY KEY(stocktake_id, book_id)"}},
    {"book_ratings",
     {{"id", "INTEGER PRIMARY KEY AUTOINCREMENT", 13},
      {"book_id", "INTEGER NOT NULL REFERENCES books(id)", 13},
      {"student_id", "INTEGER NOT NULL REFERENCES students(id)", 13},
      {"title_key", "TEXT NOT NULL", 13},
      {"rating", "INTEGER NOT NULL", 13},
      {"rated_at", "INTEGER NOT NULL", 13}},
     {"UNIQUE(student_id, title_key)"}},
    {"book_requests",
     {{"id", "INTEGER PRIMARY KEY AUTOINCREMENT", 13},
      {"student_id", "INTEGER REFERENCES students(id)", 13},
      {"title", "TEXT NOT NULL", 13},
      {"authors", "TEXT NOT NULL DEFAULT ''", 13},
      {"isbn", "TEXT NOT NULL DEFAULT ''", 13},
      {"note", "TEXT NOT NULL DEFAULT ''", 13},
      {"state", "TEXT NOT NULL DEFAULT 'open'", 13},
      {"requested_at", "INTEGER NOT NULL", 13},
      {"updated_at", "INTEGER NOT NULL", 13}}},
    {"request_supporters",
     {{"request_id", "INTEGER NOT NULL REFERENCES book_requests(id)", 13},
      {"student_id", "INTEGER NOT NULL REFERENCES students(id)", 13}},
     {"PRIMARY KEY(request_id, student_id)"}},
    {"reading_goals",
     {{"id", "INTEGER PRIMARY KEY AUTOINCREMENT", 13},
      {"name", "TEXT NOT NULL", 13},
      {"target", "INTEGER NOT NULL", 13},
      {"group_name", "TEXT NOT NULL DEFAULT ''", 13},
      {"starts_at", "INTEGER NOT NULL", 13},
      {"ends_at", "INTEGER NOT NULL", 13}}},
    {"class_contacts",
     {{"group_name", "TEXT PRIMARY KEY COLLATE NOCASE", 13},
      {"name", "TEXT NOT NULL DEFAULT ''", 13},
      {"email", "TEXT NOT NULL DEFAULT ''", 13}}},
    {"reading_lists",
     {{"id", "INTEGER PRIMARY KEY AUTOINCREMENT", 15},
      {"name", "TEXT NOT NULL", 15},
      {"details", "TEXT NOT NULL DEFAULT ''", 15},
      {"created_at", "INTEGER NOT NULL", 15},
      {"audience", "TEXT NOT NULL DEFAULT ''", 16}}},
    {"reading_list_books",
     {{"list_id", "INTEGER NOT NULL REFERENCES reading_lists(id) ON DELETE CASCADE", 15},
      {"title_key", "TEXT NOT NULL", 15},
      {"position", "INTEGER NOT NULL", 15}},
     {"PRIMARY KEY(list_id, title_key)"}},
    {"library_news",
     {{"id", "INTEGER PRIMARY KEY AUTOINCREMENT", 15},
      {"title", "TEXT NOT NULL", 15},
      {"body", "TEXT NOT NULL DEFAULT ''", 15},
      {"posted_at", "INTEGER NOT NULL", 15},
      {"expires_at", "INTEGER", 15}}},
    {"record_history",
     {{"id", "INTEGER PRIMARY KEY AUTOINCREMENT", 17},
      {"at", "INTEGER NOT NULL", 17},
      {"who", "TEXT NOT NULL DEFAULT ''", 17},
      {"kind", "TEXT NOT NULL", 17},
      {"record_id", "INTEGER NOT NULL", 17},
      {"summary", "TEXT NOT NULL", 17},
      {"changes", "TEXT NOT NULL DEFAULT ''", 17}}},
    {"summary_optouts", {{"student_id", "INTEGER PRIMARY KEY", 18}, {"at", "INTEGER NOT NULL", 18}}},
};

// An index can be younger than its table: books dates from step 1, but books_by_title_key from
// step 10, when the column it covers arrives. Its step must not be lower than that of a column it
// names, or the script for an older version would fail. The two indexes with a WHERE clause
// enforce uniqueness only among the rows that match it, such as loans not yet returned.
const std::vector<Index> indexes = {
    {"one_active_loan_per_book", 1,
     "CREATE UNIQUE INDEX one_active_loan_per_book ON loans(book_id) WHERE returned_at IS NULL"},
    {"loans_by_student", 1, "CREATE INDEX loans_by_student ON loans(student_id)"},
    {"reservations_by_book", 3, "CREATE INDEX reservations_by_book ON reservations(book_id, state)"},
    {"reservations_by_student", 3, "CREATE INDEX reservations_by_student ON reservations(student_id, state)"},
    {"custom_field_names", 5, "CREATE UNIQUE INDEX custom_field_names ON custom_fields(entity, name COLLATE NOCASE)"},
    {"custom_values_by_record", 5, "CREATE INDEX custom_values_by_record ON custom_values(record_id)"},
    {"fines_by_student", 6, "CREATE INDEX fines_by_student ON fines(student_id, state)"},
    {"reminders_by_ref", 8, "CREATE INDEX reminders_by_ref ON reminders(kind, ref_id)"},
    {"books_by_title_key", 10, "CREATE INDEX books_by_title_key ON books(title_key)"},
    {"students_by_external", 12,
     "CREATE UNIQUE INDEX students_by_external ON students(external_source, external_id) WHERE external_id != ''"},
    {"book_ratings_by_title", 13, "CREATE INDEX book_ratings_by_title ON book_ratings(title_key)"},
    {"record_history_by_record", 17, "CREATE INDEX record_history_by_record ON record_history(kind, record_id, id)"},
};

// The CREATE TABLE of a table as a database at `version` holds it: the columns it had then, in order.
std::string createTable(const Table& t, int version) {
    // For reading_lists at version 15 this yields id, name, details and created_at; at version 16
    // audience follows them.
    std::string sql = std::string("CREATE TABLE ") + t.name + "(";
    bool first = true;
    for (const auto& c : t.columns) {
        if (c.step > version) continue;
        // `first` changes only when a column is written, so skipped columns leave no stray comma.
        sql += (first ? "" : ", ") + std::string(c.name) + " " + c.declaration;
        first = false;
    }
    // Each constraint begins with a comma, so at least one column must already be written.
    // expectedSchema ensures this by asking only for tables whose first column exists at the
    // version.
    for (const char* constraint : t.constraints) sql += std::string(", ") + constraint;
    return sql + ")";
}

// type|name → sql, the library's own objects only (SQLite's internal tables and automatic indexes
// are left out).
using Schema = std::map<std::string, std::string>;

// Builds the same kind of map that schemaOf reads from a live database, so the two can be compared
// directly. Objects younger than `version` are absent rather than empty, and the type in the key
// keeps a table and an index of one name apart.
Schema expectedSchema(int version) {
    Schema schema;
    for (const auto& t : tables) {
        if (t.columns.front().step <= version) schema["table|" + std::string(t.name)] = createTable(t, version);
    }
    for (const auto& i : indexes) {
        if (i.step <= version) schema["index|" + std::string(i.name)] = i.sql;
    }
    return schema;
}

// A database as an earlier release left it at `version`, built from the documented format alone.
std::string earlierDDL(int version) {
    std::string ddl;
    // Two passes are needed because the map is sorted and "index|" comes before "table|"; a single
    // pass would create indexes on tables that do not exist yet. Within this pass loans is created
    // before students, which it refers to, and SQLite accepts that because it does not look up the
    // parent table at creation.
    for (const auto& [key, sql] : expectedSchema(version)) {
        if (key.starts_with("table|")) ddl += sql + ";\n";
    }
    for (const auto& [key, sql] : expectedSchema(version)) {
        if (key.starts_with("index|")) ddl += sql + ";\n";
    }
    // The version stamp makes the script a database of that age: without it the file would report
    // version 0, and a migration would start from the first step on tables already there.
    return ddl + "PRAGMA user_version = " + std::to_string(version) + ";\n";
}

Schema schemaOf(SQLiteDatabase& db) {
    Schema schema;
    // SQLite adds sqlite_sequence for AUTOINCREMENT columns and automatic indexes for UNIQUE and
    // PRIMARY KEY constraints. Left in, they would be reported as unexpected objects.
    for (const auto& row : db.query("SELECT type, name, sql FROM sqlite_master WHERE name NOT LIKE 'sqlite_%'")) {
        schema[row.string("type") + "|" + row.string("name")] = row.string("sql");
    }
    return schema;
}

// Entry by entry, so a difference names the object.
void expectSchema(const Schema& found, const Schema& expected) {
    // This loop finds missing and differing objects, the one below finds extra ones; neither alone
    // proves the maps equal. Failures here do not end the test, so one run lists all the
    // differences.
    for (const auto& [key, sql] : expected) {
        auto it = found.find(key);
        if (it == found.end()) {
            ADD_FAILURE() << "missing " << key;
        } else {
            EXPECT_EQ(it->second, sql) << key;
        }
    }
    for (const auto& [key, sql] : found) {
        if (!expected.count(key)) ADD_FAILURE() << "unexpected " << key << ": " << sql;
    }
}

// The x'...' form hands SQLCipher the raw key as hex digits, 64 of them for 32 bytes, instead of a
// passphrase to derive a key from. The statement has to come before any other that reads the
// database.
std::string keyPragma(const Bytes& key) { return "PRAGMA key = \"x'" + hexString(key) + "'\";\n"; }

// Counts the commits of a connection; with `failAt` set, the commit of that number is turned into
// a rollback, as a failing COMMIT is.
struct CommitCounter {
    // Counts attempts, including the one that is turned into a rollback.
    int commits = 0;
    // Zero lets all commits through, because the count is already 1 at the first comparison.
    int failAt = 0;
    // SQLite keeps the bare pointer to this object, so the counter must stay where it is while
    // registered. A connection has one commit hook, so a second counter on the same connection
    // would displace the first.
    explicit CommitCounter(SQLiteDatabase& db) : db_(db) { sqlite3_commit_hook(db.handle(), &hook, this); }
    // Removes the hook before its pointer goes stale. The counter must be declared after the
    // database, so that it is destroyed while the connection is still open.
    ~CommitCounter() { sqlite3_commit_hook(db_.handle(), nullptr, nullptr); }
    // SQLite calls this just before a writing transaction commits; a non-zero result makes it roll
    // back instead and report an error to whoever issued the COMMIT.
    static int hook(void* self) {
        auto* counter = static_cast<CommitCounter*>(self);
        return ++counter->commits == counter->failAt ? 1 : 0;
    }

private:
    SQLiteDatabase& db_;
};

}  // namespace

TEST(LibrarySchema, ANewLibraryIsWhatTheSqlcipherShellReads) {
    TempFolder folder;
    std::string path = folder.file("Library.sqlite");
    Bytes key = randomBytes(32);
    {
        // The inner scope closes the connection before the shell opens the same file, so the shell
        // sees only what was really written.
        SQLiteDatabase db(path, key);
        LibrarySchema::migrate(db);
    }
    std::string script = keyPragma(key) +
                         "PRAGMA user_version;\n"
                         "SELECT type, name, sql FROM sqlite_master WHERE name NOT LIKE 'sqlite_%';\n";
    auto shell = runProgram({"sqlcipher", "-json", "-bail", path}, script);
    ASSERT_EQ(shell.status, 0) << shell.err;
    // One JSON array per statement: the key's "ok", the user version, the objects.
    std::vector<Json> results;
    // Each array ends in a bracket followed by a line break. Line breaks inside strings are
    // escaped in JSON, so that pair can't occur within one. For `[{"ok":"ok"}]` the bracket is at
    // index 12: 13 characters are parsed, and the next array starts at 14.
    for (size_t start = 0; start < shell.out.size();) {
        size_t end = shell.out.find("]\n", start);
        if (end == std::string::npos) break;
        results.push_back(parseJson(shell.out.substr(start, end + 1 - start)));
        start = end + 2;
    }
    // Stops here if the count is off, since the lines below index into the results.
    ASSERT_EQ(results.size(), 3u) << shell.out;
    EXPECT_EQ(results[1][0]["user_version"], 18);
    Schema found;
    for (const auto& object : results[2]) {
        found[object["type"].get<std::string>() + "|" + object["name"].get<std::string>()] = object["sql"];
    }
    expectSchema(found, expectedSchema(18));
    // Literal totals, 24 tables and 12 indexes, so that the lists above can't shrink together with
    // the schema unnoticed.
    EXPECT_EQ(found.size(), 24u + 12u);

    // First without a key statement, then with a different random key. Both must end in an error,
    // because an encrypted file has no header that SQLite recognises, and no table name may reach
    // the output.
    for (const std::string& wrong : {std::string(), keyPragma(randomBytes(32))}) {
        auto refused = runProgram({"sqlcipher", "-json", "-bail", path}, wrong + "SELECT name FROM sqlite_master;\n");
        EXPECT_NE(refused.status, 0);
        EXPECT_EQ(refused.out.find("books"), std::string::npos) << refused.out;
        EXPECT_NE(refused.err.find("file is not a database"), std::string::npos) << refused.err;
    }
}

TEST(LibrarySchema, MigratesAnEarlyLibraryKeepingItsRows) {
    TempFolder folder;
    std::string path = folder.file("old.sqlite");
    // Version 9 is the last one without title_key, so the migration must compute keys for existing
    // rows. B1 has white space around its ISBN, B2 has no ISBN and needs trimming and lowercasing,
    // and B3 needs a lowercase É, which SQLite's built-in lower() leaves alone.
    std::string fixture =
        earlierDDL(9) +
        "INSERT INTO books(barcode, isbn, title, authors, added_at) VALUES"
        " ('B1', ' 9780261103344\t', 'The Hobbit', 'J. R. R. Tolkien', 1600000000),"
        " ('B2', '', '  The Hobbit ', ' J. R. R. TOLKIEN ', 1600000001),"
        " ('B3', '', 'ÉMILE', '', 1600000002);\n"
        "INSERT INTO students(admission_number, first_name, added_at, photo) VALUES ('S1', 'Ada', 1600000000, "
        "x'00ff');\n"
        "INSERT INTO loans(book_id, student_id, loaned_at, due_at) VALUES (1, 1, 1600000100, 1601000000);\n"
        "INSERT INTO settings VALUES ('schoolName', 'Hill School');\n";
    // The fixture comes from the plain sqlite3 shell, as a file of an earlier release would.
    auto shell = runProgram({"sqlite3", "-bail", path}, fixture);
    ASSERT_EQ(shell.status, 0) << shell.err;

    // Opened without a key, since the plain shell wrote an unencrypted file.
    SQLiteDatabase db(path, std::nullopt);
    ASSERT_EQ(db.userVersion(), 9);
    CommitCounter counter(db);
    LibrarySchema::migrate(db);
    EXPECT_EQ(counter.commits, 9);  // steps 10 to 18, each with its version
    EXPECT_EQ(db.userVersion(), 18);
    expectSchema(schemaOf(db), expectedSchema(18));

    auto books = db.query("SELECT barcode, title, title_key, synopsis FROM books ORDER BY id");
    ASSERT_EQ(books.size(), 3u);
    EXPECT_EQ(books[0].string("title_key"), "isbn:9780261103344");
    EXPECT_EQ(books[1].string("title_key"), "title:the hobbit|j. r. r. tolkien");
    EXPECT_EQ(books[2].string("title_key"), "title:émile|");
    // Only the key is normalised; the stored title keeps its spaces and capitals.
    EXPECT_EQ(books[1].string("title"), "  The Hobbit ");
    EXPECT_EQ(books[2].string("synopsis"), "");
    auto student = db.query("SELECT first_name, photo, reading_age FROM students")[0];
    // The blob starts with a zero byte, so it would come back empty if it were handled as a C
    // string.
    EXPECT_EQ(student.data("photo"), (Bytes{0, 0xff}));
    // A column added in step 14 gives the existing row its default.
    EXPECT_EQ(student.int_("reading_age"), 0);
    EXPECT_EQ(db.query("SELECT due_at FROM loans")[0].int_("due_at"), 1601000000);
    EXPECT_EQ(db.query("SELECT value FROM settings WHERE key = 'schoolName'")[0].string("value"), "Hill School");
}

TEST(LibrarySchema, EachStepCommitsWithItsVersion) {
    // A fresh database reports version 0, so all 18 steps run.
    SQLiteDatabase db(":memory:", std::nullopt);
    CommitCounter counter(db);
    LibrarySchema::migrate(db);
    // One commit per step: the version is never written in a transaction of its own.
    EXPECT_EQ(counter.commits, 18);
    EXPECT_EQ(db.userVersion(), LibrarySchema::schemaVersion);
    expectSchema(schemaOf(db), expectedSchema(18));
}

TEST(LibrarySchema, CurrentAndNewerFilesAreLeftAsTheyAre) {
    for (int version : {18, 25}) {
        SQLiteDatabase db(":memory:", std::nullopt);
        // The database claims a version but has no tables, so anything the migration created would
        // show up in the schema. 18 covers the current version and 25 a later one. The counter is
        // attached afterwards, so this write is not counted.
        db.setUserVersion(version);
        CommitCounter counter(db);
        LibrarySchema::migrate(db);
        EXPECT_EQ(counter.commits, 0) << version;
        EXPECT_EQ(db.userVersion(), version);
        EXPECT_TRUE(schemaOf(db).empty());
    }
}

TEST(LibrarySchema, AFailedCommitLeavesTheStepOutAndIsTriedAgain) {
    TempFolder folder;
    std::string path = folder.file("lib.sqlite");
    {
        SQLiteDatabase db(path, std::nullopt);
        // Built and closed in its own scope, so the failing attempt starts from a committed file
        // at version 9 with one book to work on.
        db.execute(earlierDDL(9) + "INSERT INTO books(barcode, title, added_at) VALUES ('B1', 'Dune', 0)");
    }
    {
        SQLiteDatabase db(path, std::nullopt);
        CommitCounter counter(db);
        counter.failAt = 1;  // step 10's COMMIT
        try {
            LibrarySchema::migrate(db);
            ADD_FAILURE() << "migrated past a failed commit";
        } catch (const SQLiteError& e) {
            // A commit refused by the hook is reported as a constraint error, the same code as a
            // broken UNIQUE rule.
            EXPECT_EQ(e.code(), SQLITE_CONSTRAINT);
        }
    }
    // Reopening reads the state from the file rather than from the connection that failed. No
    // counter is attached now, so the second migration can commit.
    SQLiteDatabase db(path, std::nullopt);
    EXPECT_EQ(db.userVersion(), 9);
    expectSchema(schemaOf(db), expectedSchema(9));
    LibrarySchema::migrate(db);
    EXPECT_EQ(db.userVersion(), 18);
    // The key proves that step 10 ran in full the second time, data included: the title in
    // lowercase, then nothing after the bar for the missing authors.
    EXPECT_EQ(db.query("SELECT title_key FROM books")[0].string("title_key"), "title:dune|");
}

TEST(LibrarySchema, AFailingStatementRollsTheWholeStepBack) {
    SQLiteDatabase db(":memory:", std::nullopt);
    // An index of the same name already there makes the last statement of step 10 fail.
    db.execute(earlierDDL(9) +
               "INSERT INTO books(barcode, title, added_at) VALUES ('B1', 'Dune', 0);"
               "CREATE INDEX books_by_title_key ON books(title)");
    // A caught error is not enough by itself: the checks after this block show that the version,
    // the new column and the keyed data went back together.
    try {
        LibrarySchema::migrate(db);
        ADD_FAILURE() << "migrated over a clashing index";
    } catch (const SQLiteError& e) {
        EXPECT_EQ(e.code(), SQLITE_ERROR);
        EXPECT_EQ(e.message(), "index books_by_title_key already exists");
    }
    EXPECT_EQ(db.userVersion(), 9);
    // The column is introduced by the same step as the index, so finding it here would mean that
    // part of step 10 had outlived the failure.
    EXPECT_TRUE(db.query("SELECT name FROM pragma_table_info('books') WHERE name = 'title_key'").empty());
    EXPECT_EQ(db.query("SELECT count(*) AS n FROM books")[0].int_("n"), 1);
}

TEST(LibrarySchema, ConstraintsHoldInTheDatabase) {
    struct Case {
        const char* name;
        const char* statements;
        bool accepted;
    };
    // The ids are fixed because the cases refer to books 1 and 2 and students 1 and 2 by number.
    const char* people =
        "INSERT INTO books(id, barcode, title, added_at) VALUES (1, 'B1', 'Dune', 0), (2, 'B2', 'Emma', 0);"
        "INSERT INTO students(id, admission_number, first_name, added_at) VALUES (1, 'S1', 'Ada', 0), (2, 'S2', 'Bo', "
        "0);";
    // Accepted cases mark where a rule ends. Two returned loans and an open one may share a copy,
    // since the unique index covers open loans only, and two students may share a source while
    // their external ids are empty. The two ratings name different books but the same title key,
    // so the limit is per title, not per copy. The missing-book and refused deletion cases depend
    // on foreign keys being enforced, which SQLite normally leaves off until a connection enables
    // it; no statement here does so.
    const std::vector<Case> cases = {
        {"two open loans of one copy",
         "INSERT INTO loans(book_id, student_id, loaned_at, due_at) VALUES (1, 1, 0, 9), (1, 2, 0, 9)", false},
        {"returned loans of one copy and an open one",
         "INSERT INTO loans(book_id, student_id, loaned_at, due_at, returned_at) VALUES (1, 1, 0, 9, 5), (1, 2, 0, 9, "
         "6);"
         "INSERT INTO loans(book_id, student_id, loaned_at, due_at) VALUES (1, 1, 7, 9)",
         true},
        {"a loan of a missing book", "INSERT INTO loans(book_id, student_id, loaned_at, due_at) VALUES (9, 1, 0, 9)",
         false},
        {"same source without external ids", "UPDATE students SET external_source = 'wonde', external_id = ''", true},
        {"same source and external id", "UPDATE students SET external_source = 'wonde', external_id = 'X1'", false},
        {"user names differing in case",
         "INSERT INTO staff(username, display_name, role, password_salt, password_hash, iterations, created_at) VALUES"
         " ('Ada', 'A', 'admin', '', '', 1, 0), ('ada', 'B', 'librarian', '', '', 1, 0)",
         false},
        {"class groups differing in case", "INSERT INTO class_contacts(group_name) VALUES ('7A'), ('7a')", false},
        {"custom field names differing in case",
         "INSERT INTO custom_fields(entity, name, kind) VALUES ('book', 'Shelf', 'text'), ('book', 'SHELF', 'text')",
         false},
        {"two ratings of one title by one student",
         "INSERT INTO book_ratings(book_id, student_id, title_key, rating, rated_at) VALUES (1, 1, 'k', 5, 0), (2, 1, "
         "'k', 4, 0)",
         false},
        {"a second fine for one loan",
         "INSERT INTO loans(id, book_id, student_id, loaned_at, due_at) VALUES (1, 1, 1, 0, 9);"
         "INSERT INTO fines(loan_id, student_id, amount, days_late, created_at, state) VALUES (1, 1, 5, 1, 0, 'owed'), "
         "(1, 1, 5, 1, 0, 'owed')",
         false},
        {"a request without a student", "INSERT INTO book_requests(title, requested_at, updated_at) VALUES ('X', 0, 0)",
         true},
        {"deleting a book on loan",
         "INSERT INTO loans(book_id, student_id, loaned_at, due_at) VALUES (1, 1, 0, 9); DELETE FROM books WHERE id = "
         "1",
         false},
        {"deleting a reserved book",
         "INSERT INTO reservations(book_id, student_id, reserved_at, state) VALUES (1, 1, 0, 'waiting'); DELETE FROM "
         "books WHERE id = 1",
         false},
        {"deleting a scanned book",
         "INSERT INTO stocktakes(id, name, started_at) VALUES (1, 'All', 0);"
         "INSERT INTO stocktake_scans(stocktake_id, book_id, scanned_at) VALUES (1, 1, 0); DELETE FROM books WHERE id "
         "= 1",
         false},
        {"deleting a rated book",
         "INSERT INTO book_ratings(book_id, student_id, title_key, rating, rated_at) VALUES (1, 1, 'k', 5, 0); DELETE "
         "FROM books WHERE id = 1",
         false},
        {"deleting a book nothing refers to", "DELETE FROM books WHERE id = 2", true},
    };
    for (const auto& c : cases) {
        // Each case gets its own migrated database, so the rows of one case can't cause or mask a
        // conflict in the next.
        SQLiteDatabase db(":memory:", std::nullopt);
        LibrarySchema::migrate(db);
        db.execute(people);
        bool accepted = true;
        try {
            db.transaction([&] { db.execute(c.statements); });
        } catch (const SQLiteError& e) {
            accepted = false;
            // The code matters as much as the refusal: a misspelt table or column in a case would
            // also throw, but with a different code, and would otherwise pass for a constraint
            // doing its work.
            EXPECT_EQ(e.code(), SQLITE_CONSTRAINT) << c.name << ": " << e.message();
        }
        EXPECT_EQ(accepted, c.accepted) << c.name;
    }
}

// Covers the two references declared with ON DELETE CASCADE, from custom values to their field and
// from list entries to their list. Other references block the deletion instead, as the deletion
// cases in the test before this one show.
TEST(LibrarySchema, DeletingAFieldOrAListDeletesWhatHangsOnIt) {
    SQLiteDatabase db(":memory:", std::nullopt);
    LibrarySchema::migrate(db);
    // No books are inserted: record_id and title_key are not declared as references, so values
    // such as 10 and 'isbn:1' need no matching row.
    db.execute(
        "INSERT INTO custom_fields(id, entity, name, kind) VALUES (1, 'book', 'Shelf', 'text'), (2, 'book', 'Box', "
        "'text');"
        "INSERT INTO custom_values VALUES (1, 10, 'A'), (1, 11, 'B'), (2, 10, 'C');"
        "INSERT INTO reading_lists(id, name, created_at) VALUES (1, 'Summer', 0);"
        "INSERT INTO reading_list_books VALUES (1, 'isbn:1', 0), (1, 'isbn:2', 1);"
        "DELETE FROM custom_fields WHERE id = 1; DELETE FROM reading_lists WHERE id = 1");
    // Of the three values, two belong to field 1 and go with it. The one left belongs to field 2,
    // although it shares record 10 with a deleted one, so the deletion follows the field and not
    // the record.
    EXPECT_EQ(db.query("SELECT count(*) AS n FROM custom_values")[0].int_("n"), 1);
    EXPECT_EQ(db.query("SELECT count(*) AS n FROM reading_list_books")[0].int_("n"), 0);
}
