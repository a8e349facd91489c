/*
 * Runs the SQLite wrapper against real databases: opening with and without a key, binding and
 * reading values, errors, transactions, export, restore and read-only access. Tests make their own
 * databases, in memory or in a TempFolder, so nothing carries over from one test to the next.
 * Failures surface as SQLiteError, whose code is compared with SQLite's result codes, while a
 * transaction body's own exception must come out as it was thrown. Tests of locking and visibility
 * open one path twice, and there the order of statements across the two connections is what is
 * being tested.
 */
#include <gtest/gtest.h>

#include <sqlcipher/sqlite3.h>

#include <filesystem>
#include <limits>

#include "../Support/TestSupport.hpp"
#include "VevuvezKit/Database/SQLiteDatabase.hpp"

using namespace vevuvez;
using vevuvez::testing::TempFolder;
namespace fs = std::filesystem;

namespace {

// Both keys are 32 bytes long and differ in every byte, so a mismatch between them comes from
// content, not from size.
const Bytes keyA(32, 0xa5);
const Bytes keyB(32, 0x5a);

// Returns 0 when the open works, otherwise the code of the SQLiteError. The message is written
// only on failure, so a caller's string is left alone after a successful open. The connection is
// destroyed before the function returns.
int32_t openFailure(const std::string& path, const std::optional<Bytes>& key, std::string* message = nullptr) {
    try {
        SQLiteDatabase db(path, key);
    } catch (const SQLiteError& e) {
        if (message) *message = e.message();
        return e.code();
    }
    return 0;
}

// The connection ends on return, so callers reopen the path from scratch. Writing a table gives
// the file real content for those later opens to check a key against.
void makeDatabase(const std::string& path, const std::optional<Bytes>& key) {
    SQLiteDatabase db(path, key);
    db.execute("CREATE TABLE t(a); INSERT INTO t VALUES(1), (2)");
}

// Unrelated to SQLiteError, so catching it proves that the body's own exception came through and
// was not replaced by a database error.
struct BodyFailed {};

}  // namespace

TEST(SQLiteDatabase, OpensWithForeignKeysAndWriteAheadLog) {
    // An in-memory database can't be switched to a write-ahead log and keeps reporting "memory",
    // so the "wal" check below needs a real file. Foreign key enforcement is set per connection,
    // hence the check on both.
    SQLiteDatabase memory(":memory:", std::nullopt);
    EXPECT_EQ(memory.query("PRAGMA foreign_keys")[0].int_("foreign_keys"), 1);
    EXPECT_EQ(memory.query("PRAGMA journal_mode")[0].string("journal_mode"), "memory");

    TempFolder folder;
    SQLiteDatabase file(folder.file("a.sqlite"), keyA);
    EXPECT_EQ(file.query("PRAGMA foreign_keys")[0].int_("foreign_keys"), 1);
    EXPECT_EQ(file.query("PRAGMA journal_mode")[0].string("journal_mode"), "wal");
}

TEST(SQLiteDatabase, EveryKeyMismatchIsFileIsNotADatabase) {
    TempFolder folder;
    std::string plain = folder.file("plain.sqlite"), encrypted = folder.file("encrypted.sqlite");
    makeDatabase(plain, std::nullopt);
    makeDatabase(encrypted, keyA);
    struct Case {
        const char* name;
        std::string path;
        std::optional<Bytes> key;
    };
    // A caller can't tell these three cases apart: each gives the same code and text.
    for (const auto& c : {Case{"key on a plain file", plain, keyA}, Case{"no key on an encrypted file", encrypted, {}},
                          Case{"another key", encrypted, keyB}}) {
        std::string message;
        EXPECT_EQ(openFailure(c.path, c.key, &message), 26) << c.name;
        EXPECT_EQ(message, "file is not a database") << c.name;
    }
    // The right keys still open both files, so the failures above came from the keys and did no
    // harm to the files.
    EXPECT_EQ(openFailure(encrypted, keyA), 0);
    EXPECT_EQ(openFailure(plain, std::nullopt), 0);
    // SQLite creates a missing file but not a missing folder, and the code differs from that of a
    // wrong key.
    EXPECT_EQ(openFailure(folder.file("no such folder/x.sqlite"), std::nullopt), SQLITE_CANTOPEN);
    EXPECT_EQ(SQLiteError(26, "file is not a database").description(), "SQLite error 26: file is not a database");
}

TEST(SQLiteDatabase, TellsPlainFilesFromEncryptedOnes) {
    TempFolder folder;
    makeDatabase(folder.file("plain"), std::nullopt);
    makeDatabase(folder.file("encrypted"), keyA);
    // Ten bytes, fewer than the 16-byte string that starts a plain SQLite file, so they can't
    // settle the question although they match its beginning.
    vevuvez::testing::writeFile(folder.path / "short", "SQLite for");
    // There are three answers: true, false, and nullopt when the file is too short or absent.
    // Compare the result with a value as here: an optional that holds false still counts as true
    // in a bare condition.
    EXPECT_EQ(SQLiteDatabase::isPlainSQLite(folder.path / "plain"), true);
    EXPECT_EQ(SQLiteDatabase::isPlainSQLite(folder.path / "encrypted"), false);
    EXPECT_EQ(SQLiteDatabase::isPlainSQLite(folder.path / "short"), std::nullopt);
    EXPECT_EQ(SQLiteDatabase::isPlainSQLite(folder.path / "missing"), std::nullopt);
}

TEST(SQLiteDatabase, BindsByNumberAndReadsEveryKind) {
    SQLiteDatabase db(":memory:", std::nullopt);
    db.execute("CREATE TABLE t(a, b)");
    // Two placeholders and three values: the surplus one is dropped without an error.
    db.query("INSERT INTO t VALUES(?, ?)", {1, "x", "ignored"});
    EXPECT_EQ(db.changes(), 1);
    EXPECT_EQ(db.lastInsertRowID(), 1);
    // ?1 stands twice for the one value, so 40 stores the row (40, 41).
    db.query("INSERT INTO t VALUES(?1, ?1 + 1)", {SQLiteValue(int64_t(40))});
    EXPECT_EQ(db.query("SELECT b FROM t WHERE a = 40")[0].int_("b"), 41);

    // The last string is built with an explicit length of 3. From a bare literal it would already
    // end at the zero, and the check on z below would prove nothing about the database layer.
    auto row = db.query(
        "SELECT ? AS i, ? AS d, ? AS t, ? AS b, ? AS e, ? AS n, ? AS z",
        {int64_t(-7), 2.5, std::string("caf\xc3\xa9"), Bytes{0, 1, 2}, Bytes{}, nullptr, std::string("a\0b", 3)})[0];
    EXPECT_EQ(row.values.at("i"), SQLiteValue(int64_t(-7)));
    EXPECT_EQ(row.values.at("d"), SQLiteValue(2.5));
    EXPECT_EQ(row.values.at("t"), SQLiteValue("caf\xc3\xa9"));
    EXPECT_EQ(row.values.at("b"), SQLiteValue(Bytes{0, 1, 2}));
    EXPECT_EQ(row.values.at("e"), SQLiteValue(Bytes{}));  // a zero-length blob, not NULL
    EXPECT_EQ(row.values.at("n"), SQLiteValue(nullptr));
    EXPECT_EQ(row.values.at("z"), SQLiteValue("a"));  // text stops at its first zero
    // The plain ? becomes parameter 1, so ?1 names the same value. SQLite binds NULL when given a
    // null data pointer, which an empty vector may have; typeof would then answer "null".
    EXPECT_EQ(db.query("SELECT typeof(?) AS k, length(?1) AS n", {Bytes{}})[0].string("k"), "blob");

    // Two columns of one name: the later one wins.
    EXPECT_EQ(db.query("SELECT 1 AS id, 2 AS id")[0].int_("id"), 2);
    // Only the first statement runs.
    db.query("SELECT 1; DROP TABLE t");
    // Two rows were inserted above. Had the DROP run, this query would throw.
    EXPECT_EQ(db.query("SELECT count(*) AS n FROM t")[0].int_("n"), 2);
}

TEST(SQLiteValue, EqualityNeedsTheSameKind) {
    EXPECT_EQ(SQLiteValue(1), SQLiteValue(int64_t(1)));
    // The kind counts before the number: 1 and 1.0 are equal in arithmetic but are an integer and
    // a real here.
    EXPECT_NE(SQLiteValue(1), SQLiteValue(1.0));
    EXPECT_NE(SQLiteValue("1"), SQLiteValue(1));
    EXPECT_NE(SQLiteValue(Bytes{'a'}), SQLiteValue("a"));
    EXPECT_EQ(SQLiteValue(nullptr), SQLiteValue::null());
    // An empty optional becomes NULL whatever its type, while an optional holding an empty blob
    // stays a blob.
    EXPECT_EQ(SQLiteValue(std::optional<int64_t>()), SQLiteValue(nullptr));
    EXPECT_EQ(SQLiteValue(std::optional<Bytes>(Bytes{})), SQLiteValue(Bytes{}));
    EXPECT_EQ(SQLiteValue(std::optional<Bytes>()).kind(), SQLiteValue::Kind::null);
}

TEST(SQLiteRow, ReadersConvertAndNeverFail) {
    SQLiteDatabase db(":memory:", std::nullopt);
    // Text converts to an integer only if all of it is an optional sign and digits within range:
    // '+7' gives 7, but '12abc', '1.5' and ' 12' give 0. The column "over" is one above the int64
    // maximum and also gives 0, not the maximum.
    auto row = db.query(
        "SELECT '+7' AS plus, '-12' AS minus, '12abc' AS junk, '1.5' AS dec, '-' AS sign, ' 12' AS spaced, '' AS empty,"
        " '9223372036854775807' AS max, '-9223372036854775808' AS min, '9223372036854775808' AS over, '+-1' AS signs,"
        " 2.9 AS up, -2.9 AS down, 3.0 AS whole, 0.1 AS tenth, 1e300 * 1e10 AS inf, 42 AS n, -42 AS neg,"
        " NULL AS nul, x'0102' AS blob, 'abc' AS word, 1700000000 AS at")[0];
    struct Case {
        const char* column;
        int64_t value;
    };
    // A result of 0 is ambiguous: NULL, a blob, an absent column and unreadable text all give it.
    // Reals lose their fraction toward zero, so 2.9 gives 2 and -2.9 gives -2.
    for (auto c : {Case{"plus", 7}, Case{"minus", -12}, Case{"junk", 0}, Case{"dec", 0}, Case{"sign", 0},
                   Case{"spaced", 0}, Case{"empty", 0}, Case{"max", std::numeric_limits<int64_t>::max()},
                   Case{"min", std::numeric_limits<int64_t>::min()}, Case{"over", 0}, Case{"signs", 0}, Case{"up", 2},
                   Case{"down", -2}, Case{"n", 42}, Case{"nul", 0}, Case{"blob", 0}, Case{"absent", 0}}) {
        EXPECT_EQ(row.int_(c.column), c.value) << c.column;
    }
    EXPECT_EQ(row.optionalInt("nul"), std::nullopt);
    EXPECT_EQ(row.optionalInt("absent"), std::nullopt);
    // Unreadable text is still a present value, so it gives 0; NULL and an absent column give
    // nullopt.
    EXPECT_EQ(row.optionalInt("word"), 0);
    EXPECT_EQ(row.optionalInt("up"), 2);

    struct Text {
        const char* column;
        const char* value;
    };
    // Numbers turn into text, and a whole real keeps its ".0". A blob is not converted and reads
    // as empty text.
    for (auto c : {Text{"n", "42"}, Text{"neg", "-42"}, Text{"whole", "3.0"}, Text{"tenth", "0.1"}, Text{"up", "2.9"},
                   Text{"word", "abc"}, Text{"nul", ""}, Text{"blob", ""}, Text{"absent", ""}}) {
        EXPECT_EQ(row.string(c.column), c.value) << c.column;
    }
    // The product exceeds the range of a double and becomes infinity. Converting that straight to
    // int64_t is undefined in C++, so the reader has to clamp it.
    EXPECT_EQ(row.int_("inf"), std::numeric_limits<int64_t>::max());

    EXPECT_EQ(row.optionalString("word"), "abc");
    // Unlike string(), which gives "42" for this column, the optional reader takes text only.
    EXPECT_EQ(row.optionalString("n"), std::nullopt);
    EXPECT_EQ(row.optionalString("nul"), std::nullopt);
    EXPECT_EQ(row.data("blob"), (Bytes{1, 2}));
    EXPECT_EQ(row.data("word"), std::nullopt);
    EXPECT_EQ(row.date("at"), Date(1700000000));
    // date() turns NULL into Date(0); only optionalDate() keeps a missing date apart from that
    // moment.
    EXPECT_EQ(row.date("nul"), Date(0));
    EXPECT_EQ(row.optionalDate("at"), Date(1700000000));
    EXPECT_EQ(row.optionalDate("nul"), std::nullopt);
}

TEST(SQLiteDatabase, ReportsTheEngineErrors) {
    SQLiteDatabase db(":memory:", std::nullopt);
    db.execute("CREATE TABLE t(a UNIQUE)");
    db.query("INSERT INTO t VALUES(1)");
    struct Case {
        const char* sql;
        int32_t code;
        const char* message;
    };
    // The first two fail while being prepared and the third while running, so both stages must
    // report the engine's code and text. The code is the primary one, SQLITE_CONSTRAINT, not the
    // extended code for UNIQUE.
    for (auto c : {Case{"SELEC 1", SQLITE_ERROR, "near \"SELEC\": syntax error"},
                   Case{"SELECT * FROM missing", SQLITE_ERROR, "no such table: missing"},
                   Case{"INSERT INTO t VALUES(1)", SQLITE_CONSTRAINT, "UNIQUE constraint failed: t.a"}}) {
        try {
            db.query(c.sql);
            ADD_FAILURE() << c.sql;
        } catch (const SQLiteError& e) {
            EXPECT_EQ(e.code(), c.code) << c.sql;
            EXPECT_EQ(e.message(), c.message) << c.sql;
        }
        // The failed insert added nothing, so the same text meets the same conflict again through
        // execute.
        EXPECT_THROW(db.execute(c.sql), SQLiteError);
    }
}

TEST(SQLiteDatabase, TransactionsCommitOrLeaveNothing) {
    TempFolder folder;
    SQLiteDatabase db(folder.file("t.sqlite"), std::nullopt);
    // The deferred reference is checked at COMMIT instead of at the INSERT, which lets a later
    // step make COMMIT itself fail.
    db.execute(
        "CREATE TABLE parent(id INTEGER PRIMARY KEY);"
        "CREATE TABLE child(p INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED)");
    auto count = [&](const char* table) {
        return db.query(std::string("SELECT count(*) AS n FROM ") + table)[0].int_("n");
    };

    // The body's return value is handed on once the commit has succeeded.
    EXPECT_EQ(db.transaction([&] {
        db.query("INSERT INTO parent VALUES(1)");
        return 7;
    }),
              7);
    EXPECT_EQ(count("parent"), 1);

    EXPECT_THROW(db.transaction([&] {
        db.query("INSERT INTO parent VALUES(2)");
        throw BodyFailed{};
    }),
                 BodyFailed);
    EXPECT_EQ(count("parent"), 1);

    // A deferred foreign key fails the COMMIT itself.
    try {
        // No parent 99 exists. SQLite leaves the transaction open when COMMIT fails this way, so
        // the wrapper must roll back; otherwise the row would still be counted and the next
        // transaction could not begin.
        db.transaction([&] { db.query("INSERT INTO child VALUES(99)"); });
        ADD_FAILURE() << "committed a dangling reference";
    } catch (const SQLiteError& e) {
        EXPECT_EQ(e.code(), SQLITE_CONSTRAINT);
    }
    EXPECT_EQ(count("child"), 0);
    db.transaction([&] { db.query("INSERT INTO parent VALUES(3)"); });  // nothing left open

    bool innerRan = false;
    // The inner call is refused before its body runs, as innerRan shows.
    EXPECT_THROW(db.transaction([&] { db.transaction([&] { innerRan = true; }); }), SQLiteError);
    EXPECT_FALSE(innerRan);
}

TEST(SQLiteDatabase, ASecondWriterWaitsThenFailsBusy) {
    TempFolder folder;
    std::string path = folder.file("busy.sqlite");
    SQLiteDatabase first(path, keyA);
    SQLiteDatabase second(path, keyA);
    // The CREATE TABLE commits by itself, so the second connection sees the table. BEGIN IMMEDIATE
    // then takes the write lock at once and holds it, with the row unseen by others, until the
    // COMMIT at the end.
    first.execute("CREATE TABLE t(a); BEGIN IMMEDIATE; INSERT INTO t VALUES(1)");
    bool ran = false;
    try {
        // The lock is requested before the body runs. A deferred BEGIN would succeed here and let
        // this body run, since it touches no table.
        second.transaction([&] { ran = true; });
        ADD_FAILURE() << "took a held write lock";
    } catch (const SQLiteError& e) {
        EXPECT_EQ(e.code(), SQLITE_BUSY);
    }
    EXPECT_FALSE(ran);
    // Readers are not blocked by the writer.
    EXPECT_EQ(second.query("SELECT count(*) AS n FROM t")[0].int_("n"), 0);
    first.execute("COMMIT");
}

TEST(SQLiteDatabase, UserVersion) {
    SQLiteDatabase db(":memory:", std::nullopt);
    // SQLite starts this number at 0, so 0 can also mean that it was never set.
    EXPECT_EQ(db.userVersion(), 0);
    db.setUserVersion(25);
    EXPECT_EQ(db.userVersion(), 25);
}

TEST(SQLiteDatabase, ExportsEncryptedAndPlainCopies) {
    TempFolder folder;
    SQLiteDatabase db(folder.file("library.sqlite"), std::nullopt);
    db.execute("CREATE TABLE t(a); INSERT INTO t VALUES('kept')");
    // The version lives in the file header and not in a table, so copying the tables alone would
    // lose it.
    db.setUserVersion(18);

    // The apostrophe would end an SQL string literal early if the path were pasted in unescaped.
    std::string encrypted = folder.file("it's encrypted.sqlite"), plain = folder.file("plain copy.sqlite");
    // The key belongs to the copy, not to the source: db itself is plain throughout.
    db.export_(encrypted, keyB);
    db.export_(plain, std::nullopt);  // the first copy was detached
    EXPECT_EQ(SQLiteDatabase::isPlainSQLite(encrypted), false);
    EXPECT_EQ(SQLiteDatabase::isPlainSQLite(plain), true);
    for (const auto& [path, key] :
         {std::pair{encrypted, std::optional<Bytes>(keyB)}, std::pair{plain, std::optional<Bytes>()}}) {
        SQLiteDatabase copy(path, key);
        EXPECT_EQ(copy.userVersion(), 18) << path;
        EXPECT_EQ(copy.query("SELECT a FROM t")[0].string("a"), "kept") << path;
    }
    EXPECT_EQ(openFailure(encrypted, keyA), 26);
    EXPECT_THROW(db.export_(folder.file("no such folder/x.sqlite"), keyB), SQLiteError);
    // A failed export must leave the connection fit for the next one.
    db.export_(folder.file("again.sqlite"), keyB);
}

TEST(SQLiteDatabase, RestoresFromABackupUnderItsKey) {
    TempFolder folder;
    std::string backup = folder.file("backup.sqlite");
    {
        SQLiteDatabase old(folder.file("old.sqlite"), keyA);
        old.execute("CREATE TABLE t(a); INSERT INTO t VALUES('from the backup')");
        old.setUserVersion(17);
        old.export_(backup, keyA);
    }
    SQLiteDatabase db(folder.file("library.sqlite"), keyA);
    // The same table name with other content, so the text read back tells which database is in
    // place.
    db.execute("CREATE TABLE t(a); INSERT INTO t VALUES('current')");

    struct Case {
        std::string path;
        std::optional<Bytes> key;
        int32_t code;
    };
    // After each refused restore the current content must still be there, so a bad key or path has
    // to be noticed before anything is replaced.
    for (const auto& c : {Case{backup, keyB, 26}, Case{backup, std::nullopt, 26},
                          Case{folder.file("missing.sqlite"), keyA, SQLITE_CANTOPEN}}) {
        try {
            db.restore(c.path, c.key);
            ADD_FAILURE() << c.path;
        } catch (const SQLiteError& e) {
            EXPECT_EQ(e.code(), c.code) << c.path;
        }
        EXPECT_EQ(db.query("SELECT a FROM t")[0].string("a"), "current");
    }
    // The same connection goes on to serve the restored content. No version was set on db, so the
    // 17 can only come from the backup.
    db.restore(backup, keyA);
    EXPECT_EQ(db.query("SELECT a FROM t")[0].string("a"), "from the backup");
    EXPECT_EQ(db.userVersion(), 17);
}

TEST(SQLiteDatabase, KeptStatementsFollowSchemaChanges) {
    TempFolder folder;
    std::string path = folder.file("kept.sqlite");
    SQLiteDatabase db(path, keyA);
    db.execute("CREATE TABLE t(a); INSERT INTO t VALUES(1)");
    // SELECT * settles its columns when it is prepared, so a reused statement must be prepared
    // again after a change. Here the row grows from one value to two and then three.
    const std::string sql = "SELECT * FROM t";
    EXPECT_EQ(db.query(sql)[0].values.size(), 1u);
    // The same text again, after this connection and then another one changed the table.
    db.execute("ALTER TABLE t ADD COLUMN b DEFAULT 2");
    EXPECT_EQ(db.query(sql)[0].int_("b"), 2);
    {
        SQLiteDatabase other(path, keyA);
        // The change is made on another connection, so db can't learn of it from its own calls and
        // must notice it in the file.
        other.execute("DROP TABLE t; CREATE TABLE t(c, d, e); INSERT INTO t VALUES(3, 4, 5)");
    }
    auto row = db.query(sql).at(0);
    EXPECT_EQ(row.values.size(), 3u);
    EXPECT_EQ(row.int_("e"), 5);
    // A kept statement binds afresh: a parameter left out is NULL, not the last call's value.
    EXPECT_EQ(db.query("SELECT count(*) AS n FROM t WHERE c = ?", {int64_t(3)})[0].int_("n"), 1);
    // A comparison with NULL is never true, so the count is 0; a 3 left over from the call above
    // would give 1.
    EXPECT_EQ(db.query("SELECT count(*) AS n FROM t WHERE c = ?")[0].int_("n"), 0);
    // A failing run leaves nothing behind for the next.
    EXPECT_THROW(db.query("INSERT INTO t(c) SELECT c FROM t WHERE c = ? AND raise(ABORT, 'no')", {int64_t(3)}),
                 SQLiteError);
    EXPECT_EQ(db.query("SELECT count(*) AS n FROM t")[0].int_("n"), 1);
}

TEST(SQLiteDatabase, AnEnclosingTransactionTakesInnerOnesAsParts) {
    TempFolder folder;
    SQLiteDatabase db(folder.file("parts.sqlite"), std::nullopt);
    db.execute("CREATE TABLE t(a)");
    auto count = [&] { return db.query("SELECT count(*) AS n FROM t")[0].int_("n"); };

    // An inner failure takes back its own part only.
    EXPECT_EQ(db.enclosingTransaction([&] {
        // Rows 1, 3 and 4 stay and row 2 goes, which makes the count of 3 below.
        db.query("INSERT INTO t VALUES(1)");
        EXPECT_THROW(db.transaction([&] {
            db.query("INSERT INTO t VALUES(2)");
            throw BodyFailed{};
        }),
                     BodyFailed);
        db.transaction([&] { db.query("INSERT INTO t VALUES(3)"); });
        // An enclosing transaction may itself sit inside another and then counts as a part too.
        db.enclosingTransaction([&] { db.query("INSERT INTO t VALUES(4)"); });
        return 9;
    }),
              9);
    EXPECT_EQ(count(), 3);
    EXPECT_FALSE(db.inTransaction());

    // A failure after the inner parts committed takes them back too.
    EXPECT_THROW(db.enclosingTransaction([&] {
        // The inner call returns normally, yet its row is final only once the outer transaction
        // commits. Row 5 therefore vanishes and the count stays at 3.
        db.transaction([&] { db.query("INSERT INTO t VALUES(5)"); });
        throw BodyFailed{};
    }),
                 BodyFailed);
    EXPECT_EQ(count(), 3);
    EXPECT_FALSE(db.inTransaction());
    // Outside one, transactions still don't nest.
    EXPECT_THROW(db.transaction([&] { db.transaction([] {}); }), SQLiteError);
}

TEST(SQLiteDatabase, AReadOnlyConnectionReadsBesideAWriterAndRefusesWrites) {
    TempFolder folder;
    std::string path = folder.file("reader.sqlite");
    SQLiteDatabase writer(path, keyA);
    writer.execute("CREATE TABLE t(a); INSERT INTO t VALUES(1)");
    // The writer must come first, because a read-only connection does not create the file.
    SQLiteDatabase reader(path, keyA, SQLiteDatabase::Access::readOnly);
    EXPECT_TRUE(reader.isReadOnly());
    EXPECT_FALSE(writer.isReadOnly());
    writer.execute("BEGIN IMMEDIATE; INSERT INTO t VALUES(2)");
    EXPECT_EQ(reader.query("SELECT count(*) AS n FROM t")[0].int_("n"), 1);
    writer.execute("COMMIT");
    // A reader in write-ahead mode keeps its snapshot for as long as its read is open. Seeing the
    // new row here depends on the earlier query having finished its statement.
    EXPECT_EQ(reader.query("SELECT count(*) AS n FROM t")[0].int_("n"), 2);
    try {
        reader.query("INSERT INTO t VALUES(3)");
        ADD_FAILURE() << "a reader wrote";
    } catch (const SQLiteError& e) {
        EXPECT_EQ(e.code(), SQLITE_READONLY);
    }
    try {
        SQLiteDatabase missing(folder.file("missing.sqlite"), keyA, SQLiteDatabase::Access::readOnly);
        ADD_FAILURE() << "a reader made a file";
    } catch (const SQLiteError& e) {
        EXPECT_EQ(e.code(), SQLITE_CANTOPEN);
    }
    EXPECT_FALSE(fs::exists(folder.file("missing.sqlite")));
}
