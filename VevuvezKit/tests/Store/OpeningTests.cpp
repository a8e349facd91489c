/*
 * Opens library files of many kinds through LibraryStore::open and checks what is left on disk, in
 * the key vault and in the rows. Plain libraries are made by a keyless store and filled by the
 * sqlite3 shell, so the data under test isn't written by the code that later encrypts it. Results
 * are read back by a separate connection or the sqlcipher shell and compared with one fixed line
 * of counts. MemoryVault stands in for a vault that can refuse, while FileKeyVault is used where
 * the key must outlive a process or lie beside the library. Stores are let go before another
 * program reads or changes their file.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <map>

#include "../Support/Refusal.hpp"
#include "../Support/TestSupport.hpp"
#include "VevuvezKit/Core/FileError.hpp"
#include "VevuvezKit/Database/SQLiteFailures.hpp"
#include "VevuvezKit/Security/Hashes.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezKit/Store/NotALibrary.hpp"

using namespace vevuvez;
using vevuvez::testing::readFile;
using vevuvez::testing::runProgram;
using vevuvez::testing::ScopedEnv;
using vevuvez::testing::TempFolder;
using vevuvez::testing::writeFile;
namespace fs = std::filesystem;

namespace {

// Keeps keys in memory; can refuse to save. Counts what it was asked.
class MemoryVault : public KeyVault {
public:
    // Keyed by the exact path string given to open. Tests also write here directly to plant a key,
    // which leaves the saves count alone.
    std::map<std::string, LibraryKey> keys;
    bool refuseSaves = false;
    // Mutable because loadKey is const yet has to count its calls.
    mutable int loads = 0;
    int saves = 0;

    std::optional<LibraryKey> loadKey(const std::string& path) const override {
        ++loads;
        auto it = keys.find(path);
        if (it == keys.end()) return std::nullopt;
        return it->second;
    }
    // The call is counted before the refusal, so a refused save still raises saves while keys
    // stays as it was. A second save for the same path replaces the first.
    void saveKey(const LibraryKey& key, const std::string& path) override {
        ++saves;
        if (refuseSaves) throw KeyVaultError("the vault is locked");
        keys.insert_or_assign(path, key);
    }
    void deleteKey(const std::string& path) noexcept override { keys.erase(path); }
};

// The loan names book 1 and student 1, which holds because the tables are empty when the script
// runs and ids start at 1. The last table has a double quote inside its name, written doubled in
// SQL, so a copy that quotes names carelessly would lose it or fail.
const char* rowsScript =
    "INSERT INTO books(barcode, title, authors, added_at) VALUES"
    " ('B1', 'Emma', 'Jane Austen', 1700000000), ('B2', 'Persuasion', 'Jane Austen', 1700000001),"
    " ('B3', 'Kim', 'Rudyard Kipling', 1700000002);\n"
    "INSERT INTO students(admission_number, first_name, last_name, added_at) VALUES"
    " ('S1', 'Ada', 'Lovelace', 1700000000), ('S2', 'Alan', 'Turing', 1700000000);\n"
    "INSERT INTO loans(book_id, student_id, loaned_at, due_at) VALUES (1, 1, 1700000100, 1701000000);\n"
    "INSERT INTO settings VALUES ('schoolName', 'Hill School');\n"
    "CREATE TABLE \"odd\"\"name\"(x);\n"
    "INSERT INTO \"odd\"\"name\" VALUES (1), (2);\n";

// What the library's rows look like, read through the sqlcipher shell.
const char* countsQuery =
    "SELECT (SELECT COUNT(*) FROM books) || ' ' || (SELECT COUNT(*) FROM students) || ' ' ||"
    " (SELECT COUNT(*) FROM loans) || ' ' || (SELECT value FROM settings WHERE key = 'schoolName') || ' ' ||"
    " (SELECT COUNT(*) FROM \"odd\"\"name\") AS counts;\n";
// In the order of countsQuery: 3 books, 2 students, 1 loan, the school's name, 2 rows in the oddly
// named table.
const char* expectedCounts = "3 2 1 Hill School 2";

// A plain library as an earlier release left it, its rows written by the sqlite3 shell.
void makePlainLibrary(const std::string& path) {
    // The keyless store makes the file and its tables, and as a temporary it is gone at the end of
    // the statement, before the shell opens the same file.
    LibraryStore(path, std::nullopt);
    auto shell = runProgram({"sqlite3", "-bail", path}, rowsScript);
    // ASSERT macros return from the function they stand in, so this helper has to return void, and
    // a failure here ends the helper rather than the calling test.
    ASSERT_EQ(shell.status, 0) << shell.err;
    ASSERT_EQ(SQLiteDatabase::isPlainSQLite(path), true);
}

std::string countsThroughSqlcipher(const std::string& path, const std::string& recoveryText) {
    std::string hex;
    // Dropping the 7 dashes from the 71 characters leaves 64 hex digits, the 32 bytes that
    // sqlcipher takes as a raw key in the x'...' form, with no passphrase derivation.
    for (char c : recoveryText)
        if (c != '-') hex += c;
    auto shell = runProgram({"sqlcipher", "-bail", "-list", path}, "PRAGMA key = \"x'" + hex + "'\";\n" + countsQuery);
    // EXPECT and not ASSERT, since a function returning a string can't use the fatal form.
    EXPECT_EQ(shell.status, 0) << shell.err;
    std::string out = shell.out;
    if (out.rfind("ok\n", 0) == 0) out.erase(0, 3);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// Goes straight to SQLiteDatabase, so the file and key are checked without the steps
// LibraryStore::open takes, which could repair something on the way.
std::string countsThroughStore(const std::string& path, const Bytes& key) {
    SQLiteDatabase db(path, key);
    return db.query(countsQuery)[0].string("counts");
}

// Looks for six names, two suffixes with three endings each, such as
// Library.sqlite.encrypting-wal. An empty result means neither a working copy nor the plain
// original, nor a log of either, remains.
std::vector<std::string> leftovers(const std::string& path) {
    std::vector<std::string> found;
    for (const char* suffix : {".encrypting", ".unencrypted"}) {
        for (const char* companion : {"", "-wal", "-shm"}) {
            std::string name = path + suffix + companion;
            if (fs::exists(name)) found.push_back(name);
        }
    }
    return found;
}

std::string refusal(const std::function<void()>& run) { return vevuvez::testing::refusedCase(run, ""); }

}  // namespace

TEST(Opening, APlainLibraryIsEncryptedInPlace) {
    TempFolder folder;
    std::string path = folder.file("Library.sqlite");
    makePlainLibrary(path);
    FileKeyVault vault;

    auto store = LibraryStore::open(path, std::nullopt, vault);
    ASSERT_TRUE(store->isEncrypted());
    EXPECT_EQ(SQLiteDatabase::isPlainSQLite(path), false);
    EXPECT_EQ(leftovers(path), std::vector<std::string>{});
    auto stored = vault.loadKey(path);
    ASSERT_TRUE(stored);
    EXPECT_EQ(store->libraryKey(), stored->bytes);
    std::string recovery = *store->recoveryKey();
    EXPECT_EQ(recovery, stored->recoveryText());
    EXPECT_EQ(recovery.size(), 71u);
    EXPECT_EQ(std::count(recovery.begin(), recovery.end(), '-'), 7);
    EXPECT_EQ(store->settings().schoolName, "Hill School");
    // The store goes first, so that the shells below read a file this test no longer holds open.
    store.reset();

    EXPECT_EQ(countsThroughSqlcipher(path, recovery), expectedCounts);
    // The plain shell must fail on the same file: an encrypted library has no readable SQLite
    // header, which sqlite3 reports as not a database.
    auto plainShell = runProgram({"sqlite3", "-bail", path}, "SELECT COUNT(*) FROM books;\n");
    EXPECT_NE(plainShell.status, 0);
    EXPECT_NE(plainShell.err.find("file is not a database"), std::string::npos) << plainShell.err;

    // Opened again, it is only opened.
    auto again = LibraryStore::open(path, std::nullopt, vault);
    EXPECT_EQ(again->recoveryKey(), recovery);
}

TEST(Opening, AnotherProgramsPlainFileIsRefusedAndLeftAsItWas) {
    struct Case {
        const char* what;
        const char* script;
    };
    // The second and third cases each have one sign of a library without the other, the user
    // version or the tables, so neither alone may be enough. The fourth keeps write-ahead mode in
    // its own header, where merely opening the file could already disturb it.
    const Case cases[] = {
        {"another program's tables",
         "CREATE TABLE notes(id INTEGER PRIMARY KEY, body TEXT);\n"
         "INSERT INTO notes(body) VALUES ('shopping');\n"},
        {"a user version but none of the library's tables", "PRAGMA user_version = 18;\nCREATE TABLE books(x);\n"},
        {"the library's tables without its user version",
         "CREATE TABLE books(x); CREATE TABLE students(x); CREATE TABLE loans(x); CREATE TABLE settings(x);\n"},
        {"another program's file in write-ahead mode",
         "PRAGMA journal_mode = WAL;\nCREATE TABLE notes(body TEXT);\nINSERT INTO notes VALUES ('x');\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        std::string path = folder.file("Library.sqlite");
        auto shell = runProgram({"sqlite3", "-bail", path}, c.script);
        ASSERT_EQ(shell.status, 0) << shell.err;
        std::string before = readFile(path);
        MemoryVault vault;
        try {
            LibraryStore::open(path, std::nullopt, vault);
            ADD_FAILURE() << "opened";
        } catch (const NotALibrary& e) {
            EXPECT_EQ(e.description(), "This file isn't a Vevuvez library.");
        }
        // Compared byte for byte: the refusal has to come before anything is written, and before a
        // key is saved.
        EXPECT_EQ(readFile(path), before);
        EXPECT_EQ(leftovers(path), std::vector<std::string>{});
        EXPECT_FALSE(fs::exists(path + ".key"));
        EXPECT_EQ(vault.saves, 0);
    }
}

// A child process encrypts and is killed at one point after another; whatever it leaves, the next
// open finds every row and leaves no plain copy behind.
TEST(Opening, AnEncryptionKilledAtAnyPointLosesNothing) {
    using Step = LibraryStore::EncryptionStep;
    // The three flags say which files exist at the moment of the kill: the library under its own
    // name, the plain one under .unencrypted, and the new copy under .encrypting.
    struct Case {
        Step step;
        const char* name;
        bool libraryAtItsName, plainAside, copyBuilt;
    };
    // Follows the order of the work: export, check, move the plain library aside, move the copy
    // in, reopen it, remove the plain one. In the third case nothing is at the library's own name,
    // so the next open must not take the path for that of a new library.
    const Case cases[] = {
        {Step::copyExported, "after the export", true, false, true},
        {Step::copyChecked, "after the checks", true, false, true},
        {Step::plainMovedAside, "with the plain library moved aside", false, true, true},
        {Step::copyMovedIn, "with the copy moved in", true, true, false},
        {Step::copyReopened, "before the plain library is removed", true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        std::string path = folder.file("Library.sqlite");
        makePlainLibrary(path);

        // The checkpoint is set after the fork, in the child alone, so the parent's own open
        // further down runs to its end.
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            LibraryStore::setEncryptionCheckpoint([&](Step reached) {
                // SIGKILL can't be caught and runs no destructors, so the files stay just as they
                // were at that step.
                if (reached == c.step) ::kill(::getpid(), SIGKILL);
            });
            FileKeyVault vault;
            // The child leaves through _exit so that it never goes on into the parent's remaining
            // tests or exit handlers. Code 2 means open threw and 0 that the step was never
            // reached; both fail the signal check below.
            try {
                LibraryStore::open(path, std::nullopt, vault);
            } catch (...) {
                ::_exit(2);
            }
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
        // Checked before the next open, to prove the kill fell at the intended step and not merely
        // somewhere.
        EXPECT_EQ(fs::exists(path), c.libraryAtItsName);
        EXPECT_EQ(fs::exists(path + ".unencrypted"), c.plainAside);
        EXPECT_EQ(fs::exists(path + ".encrypting"), c.copyBuilt);

        FileKeyVault vault;
        auto store = LibraryStore::open(path, std::nullopt, vault);
        ASSERT_TRUE(store->isEncrypted());
        EXPECT_EQ(store->libraryKey(), vault.loadKey(path)->bytes);  // the key saved before the kill
        EXPECT_EQ(countsThroughStore(path, *store->libraryKey()), expectedCounts);
        EXPECT_EQ(SQLiteDatabase::isPlainSQLite(path), false);
        EXPECT_EQ(leftovers(path), std::vector<std::string>{});
    }
}

TEST(Opening, KeysComeFromTheArgumentTheEnvironmentTheVaultOrTheKeyFile) {
    TempFolder folder;
    // Three different keys, so the one a store ends up with tells which source it came from.
    LibraryKey mine = LibraryKey::random(), environment = LibraryKey::random(), vaulted = LibraryKey::random();
    ScopedEnv noKey("VEVUVEZ_DB_KEY", nullptr);

    {
        // A new library: a fresh key, saved before the file is made.
        std::string path = folder.file("new.sqlite");
        MemoryVault vault;
        auto store = LibraryStore::open(path, std::nullopt, vault);
        ASSERT_TRUE(vault.keys.count(path));
        EXPECT_EQ(store->libraryKey(), vault.keys.at(path).bytes);
        EXPECT_EQ(SQLiteDatabase::isPlainSQLite(path), false);
        EXPECT_FALSE(fs::exists(path + ".key"));
    }
    {
        std::string path = folder.file("env.sqlite");
        MemoryVault vault;
        ScopedEnv env("VEVUVEZ_DB_KEY", environment.recoveryText().c_str());
        auto store = LibraryStore::open(path, std::nullopt, vault);
        EXPECT_EQ(store->libraryKey(), environment.bytes);
        // A key taken from the environment is saved to the vault as well.
        EXPECT_EQ(vault.keys.at(path), environment);
    }
    {
        // The argument wins over the environment and the vault, and the vault then keeps it.
        std::string path = folder.file("argument.sqlite");
        // Only mine opens this file. The vault and the environment each hold a wrong key, so a
        // successful open shows that the argument was used.
        LibraryStore(path, mine.bytes);
        MemoryVault vault;
        vault.keys[path] = vaulted;
        ScopedEnv env("VEVUVEZ_DB_KEY", environment.recoveryText().c_str());
        auto store = LibraryStore::open(path, mine, vault);
        EXPECT_EQ(store->libraryKey(), mine.bytes);
        EXPECT_EQ(vault.keys.at(path), mine);
    }
    {
        // A key file beside the library serves when the vault is another kind and knows nothing.
        std::string path = folder.file("keyfile.sqlite");
        LibraryStore(path, mine.bytes);
        FileKeyVault().saveKey(mine, path);
        MemoryVault vault;
        auto store = LibraryStore::open(path, std::nullopt, vault);
        EXPECT_EQ(store->libraryKey(), mine.bytes);
        // Once the key from the file has opened the library, it is copied to the vault that was
        // given.
        EXPECT_EQ(vault.keys.at(path), mine);
    }
    {
        std::string path = folder.file("locked.sqlite");
        LibraryStore(path, mine.bytes);
        MemoryVault vault;
        // No key at all and a key that doesn't fit are separate refusals: the vault is empty here
        // and holds the wrong key in the next call.
        EXPECT_EQ(refusal([&] { LibraryStore::open(path, std::nullopt, vault); }), "libraryKeyMissing");
        vault.keys[path] = vaulted;
        EXPECT_EQ(refusal([&] { LibraryStore::open(path, std::nullopt, vault); }), "libraryKeyWrong");
        EXPECT_EQ(refusal([&] { LibraryStore::open(path, environment, vault); }), "libraryKeyWrong");
        EXPECT_EQ(vault.keys.at(path), vaulted);  // a key that didn't open it isn't kept
        // A hundred bytes without a SQLite header can't be told from an encrypted file, so the
        // answer is a wrong key and not a damaged file.
        writeFile(folder.path / "garbage.sqlite", std::string(100, 'g'));
        EXPECT_EQ(refusal([&] { LibraryStore::open(folder.file("garbage.sqlite"), mine, vault); }), "libraryKeyWrong");
    }
    {
        // A zero-byte file is what a copy that failed leaves: damaged, never a new library.
        std::string path = folder.file("empty.sqlite");
        writeFile(path, "");
        MemoryVault vault;
        // Even with a key at hand for this path, open must not fill the empty file, hence the size
        // check below.
        vault.keys[path] = vaulted;
        try {
            LibraryStore::open(path, std::nullopt, vault);
            ADD_FAILURE() << "an empty file opened";
        } catch (const SQLiteError& e) {
            EXPECT_TRUE(isDamagedFile(e)) << e.description();
        }
        EXPECT_EQ(fs::file_size(path), 0u);
        EXPECT_EQ(vault.saves, 0);
    }
}

TEST(Opening, PrivateDatabasesNeedNoKey) {
    ScopedEnv env("VEVUVEZ_DB_KEY", LibraryKey::random().recoveryText().c_str());
    for (const char* path : {":memory:", ""}) {
        MemoryVault vault;
        // A key is offered both as the argument and in the environment, and neither may be used or
        // kept.
        auto store = LibraryStore::open(path, LibraryKey::random(), vault);
        EXPECT_FALSE(store->isEncrypted()) << path;
        EXPECT_EQ(store->recoveryKey(), std::nullopt);
        EXPECT_TRUE(store->keepsNothingOnDisk());
        // Neither count can be negative, so a sum of 0 means the vault was neither read nor
        // written.
        EXPECT_EQ(vault.loads + vault.saves, 0);
    }
    EXPECT_FALSE(fs::exists(":memory:.key"));
}

TEST(Opening, KeySavingFallsBackToTheKeyFileAndElseTouchesNothing) {
    TempFolder folder;
    std::string path = folder.file("Library.sqlite");
    makePlainLibrary(path);
    std::string before = readFile(path);

    MemoryVault vault;
    vault.refuseSaves = true;
    {
        // No data protection either: the key can't be kept anywhere, so the file stays plain.
        writeFile(folder.path / "plain file", "x");
        // The data folder is placed beneath a regular file, where no directory can be created, so
        // the fallback to the key file fails too.
        ScopedEnv home("XDG_DATA_HOME", (folder.path / "plain file" / "share").c_str());
        try {
            LibraryStore::open(path, std::nullopt, vault);
            FAIL() << "opened without keeping the key";
        } catch (const KeyVaultError& e) {
            EXPECT_EQ(e.message(), "could not protect the key");
        }
        EXPECT_EQ(readFile(path), before);
        EXPECT_EQ(leftovers(path), std::vector<std::string>{});
        EXPECT_FALSE(fs::exists(path + ".key"));
        // The same rule for a library that doesn't exist yet: with no place for the key, no file
        // is made.
        std::string fresh = folder.file("fresh.sqlite");
        EXPECT_THROW(LibraryStore::open(fresh, std::nullopt, vault), KeyVaultError);
        EXPECT_FALSE(fs::exists(fresh));
    }
    // The data folder is usable again after the block, but the vault still refuses, so the key has
    // to land in the key file.
    auto store = LibraryStore::open(path, std::nullopt, vault);
    EXPECT_EQ(FileKeyVault().loadKey(path)->bytes, store->libraryKey());
    EXPECT_EQ(countsThroughStore(path, *store->libraryKey()), expectedCounts);
}

TEST(Opening, ACopyLeftByAnEarlierAttemptIsReplaced) {
    TempFolder folder;
    std::string path = folder.file("Library.sqlite");
    makePlainLibrary(path);
    // Neither file is valid, so a row count that comes out right shows the copy was built anew.
    // The log has to go with it, as a new copy must not start beside an old log.
    writeFile(path + ".encrypting", "half a copy");
    writeFile(path + ".encrypting-wal", "its log");
    FileKeyVault vault;
    auto store = LibraryStore::open(path, std::nullopt, vault);
    EXPECT_EQ(countsThroughStore(path, *store->libraryKey()), expectedCounts);
    EXPECT_EQ(leftovers(path), std::vector<std::string>{});
}

TEST(Opening, PlainBackupsAreEncryptedUnderTheirOwnNames) {
    TempFolder folder;
    std::string path = folder.file("Library.sqlite");
    fs::path backups = folder.path / "Backups";
    fs::create_directories(backups);
    FileKeyVault vault;
    {
        auto store = LibraryStore::open(path, std::nullopt, vault);
        // The setting carries a leading space and a trailing newline on purpose: the folder must
        // still be found.
        store->updateSettings([&](LibrarySettings& s) { s.backupFolder = " " + backups.string() + "\n"; });
    }
    // This and the next two are the same plain library under different names. Only the name ending
    // in lower-case .sqlite is expected to be encrypted; the other two must keep their bytes.
    makePlainLibrary((backups / "Library-2024-01-01-120000.sqlite").string());
    makePlainLibrary((backups / "Library-upper.SQLITE").string());
    makePlainLibrary((backups / "notes.txt").string());
    Bytes otherKey = randomBytes(32);
    // Already encrypted, under a key the library doesn't know, so it must be passed over.
    LibraryStore((backups / "other.sqlite").string(), otherKey);
    // The length 16 is given because the header ends in a zero byte that a plain string conversion
    // would drop. The file therefore looks like plain SQLite but has junk behind the header, and
    // it must neither change nor stop the library from opening.
    writeFile(backups / "damaged.sqlite", std::string("SQLite format 3\0", 16) + std::string(2000, 'z'));
    std::map<std::string, std::string> untouched;
    for (const char* name : {"Library-upper.SQLITE", "notes.txt", "other.sqlite", "damaged.sqlite"})
        untouched[name] = readFile(backups / name);

    // Opening the library is what encrypts the backups; no separate call is made.
    auto store = LibraryStore::open(path, std::nullopt, vault);
    std::string encrypted = (backups / "Library-2024-01-01-120000.sqlite").string();
    EXPECT_EQ(SQLiteDatabase::isPlainSQLite(encrypted), false);
    // The backup opens with the library's own key, so one recovery key serves both.
    EXPECT_EQ(countsThroughStore(encrypted, *store->libraryKey()), expectedCounts);
    for (const auto& [name, content] : untouched) EXPECT_EQ(readFile(backups / name), content) << name;
    // Matches .encrypting anywhere in the path, so logs of a working copy are caught as well,
    // including one begun for the damaged file.
    for (const auto& entry : fs::directory_iterator(backups)) {
        EXPECT_EQ(entry.path().string().find(".encrypting"), std::string::npos) << entry.path();
    }
}
