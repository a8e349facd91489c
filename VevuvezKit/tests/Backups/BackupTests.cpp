/*
 * Backs up real encrypted library files, prunes them, checks them and restores them, and looks at
 * the results from outside with the sqlcipher shell. Backup times are passed in as fixed dates,
 * and tests that compare the names made from them set the time zone first, since a backup's name
 * is its local time to the second. A Library gives a test a store, its key and a backup folder,
 * fill puts rows in, and contents or shellCounts tell afterwards which rows a file holds. Refused
 * files, failed and killed backups, and a library whose backups live on a server are covered too.
 */
#include <gtest/gtest.h>
#include <sqlcipher/sqlite3.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <random>
#include <thread>

#include "../Support/CannedBackend.hpp"
#include "../Support/Refusal.hpp"
#include "../Support/TestSupport.hpp"
#include "VevuvezKit/Backups/Backup.hpp"
#include "VevuvezKit/Core/FileError.hpp"
#include "VevuvezKit/Security/Hashes.hpp"
#include "VevuvezKit/Security/LibraryKey.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

using namespace vevuvez;
using vevuvez::testing::readFile;
using vevuvez::testing::runProgram;
using vevuvez::testing::ScopedEnv;
using vevuvez::testing::TempFolder;
using vevuvez::testing::writeFile;
namespace fs = std::filesystem;

namespace {

// 2025-03-03 14:05:09 UTC.
constexpr double march3 = 1741010709;
constexpr double day = 86'400;

// The computer's time zone for one scope.
struct ScopedZone {
    // Held in an optional so the destructor can put TZ back before calling tzset. A plain member
    // would be restored only after the destructor's body, and the C library would keep the test's
    // zone.
    std::optional<ScopedEnv> env;
    explicit ScopedZone(const char* zone) {
        env.emplace("TZ", zone);
        ::tzset();
    }
    ~ScopedZone() {
        env.reset();
        ::tzset();
    }
};

// An encrypted library file with its backups in a folder of its own.
struct Library {
    // Members are destroyed in reverse order, so the store closes before the folder goes. The
    // store is built from path and key, so it must stay below both.
    TempFolder folder;
    Bytes key = LibraryKey::random().bytes;
    std::string path = folder.file("Library.sqlite");
    fs::path backups = folder.path / "Backups";
    std::unique_ptr<LibraryStore> store = std::make_unique<LibraryStore>(path, key);

    Library() {
        store->updateSettings([&](LibrarySettings& s) { s.backupFolder = backups.string(); });
    }
    // `books` books, `students` students, the first book lent to the first student.
    void fill(int books, int students, const std::string& tag = "") {
        // Barcodes and admission numbers count from 0 behind the tag: fill(3, 2) gives B0 to B2
        // and S0 and S1, with B0 lent to S0. A second fill on the same library needs another tag
        // to keep its codes apart.
        std::vector<int64_t> bookIDs, studentIDs;
        for (int i = 0; i < books; ++i)
            bookIDs.push_back(store
                                  ->saveBook(Book{.barcode = tag + "B" + std::to_string(i),
                                                  .title = tag + "Title " + std::to_string(i)})
                                  .id);
        for (int i = 0; i < students; ++i)
            studentIDs.push_back(
                store
                    ->saveStudent(Student{.admissionNumber = tag + "S" + std::to_string(i), .firstName = tag + "Pupil"})
                    .id);
        if (!bookIDs.empty() && !studentIDs.empty()) store->checkOut(bookIDs[0], studentIDs[0], {}, Date::now());
    }
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        std::error_code error;
        // A backup folder that doesn't exist yet sets the error code and gives an empty list
        // instead of throwing.
        for (fs::directory_iterator it(backups, error), end; !error && it != end; it.increment(error))
            names.push_back(it->path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

// Every book, student and open loan, in a comparable form.
std::string contents(LibraryStore& store) {
    // Row ids are part of the text, so two libraries match only if the restored rows kept their
    // ids as well as their values.
    std::string out;
    for (const auto& b : store.searchBooks(""))
        out += "book " + std::to_string(b.id) + " " + b.barcode + " " + b.title + "\n";
    for (const auto& s : store.searchStudents("", std::nullopt, true))
        out += "student " + std::to_string(s.id) + " " + s.admissionNumber + " " + s.firstName + "\n";
    for (const auto& l : store.currentLoans())
        out += "loan " + std::to_string(l.loan.bookID) + " " + std::to_string(l.loan.studentID) + "\n";
    return out;
}

// The file's books and students counted by the sqlcipher shell with the key; "" when it can't.
std::string shellCounts(const fs::path& file, const Bytes& key) {
    // -bail stops the shell at the first error, so a wrong key gives no counts.
    auto shell = runProgram({"sqlcipher", "-bail", "-list", file.string()},
                            "PRAGMA key = \"x'" + hexString(key) +
                                "'\";\nPRAGMA integrity_check;\n"
                                "SELECT (SELECT COUNT(*) FROM books) || ' ' || (SELECT COUNT(*) FROM students);\n");
    if (shell.status != 0) return "";
    std::string out = shell.out;
    if (out.rfind("ok\n", 0) == 0) out.erase(0, 3);
    if (out.rfind("ok\n", 0) != 0) return "";  // the integrity check
    out.erase(0, 3);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// The conversion folders left in the temporary folder.
int restoreFolders(const fs::path& temporary) {
    int found = 0;
    for (const auto& entry : fs::directory_iterator(temporary))
        found += entry.path().filename().string().rfind("vevuvez-restore-", 0) == 0;
    return found;
}

mode_t modeOf(const fs::path& p) {
    struct stat info {};
    ::stat(p.c_str(), &info);
    // The mask drops the file type bits. The struct starts zeroed, so a path that stat fails on
    // gives 0 and matches none of the expected modes.
    return info.st_mode & 0777;
}

std::string message(const std::function<void()>& run) {
    auto error = vevuvez::testing::refusal(run);
    // Returns none when nothing was refused, so tables can name success and a refusal's text in
    // one column.
    return error ? error->description() : "none";
}

// A plain library as sqlite3 leaves it, with one book; `version` its user version.
void makePlain(const std::string& path, int64_t version = 18) {
    LibraryStore(path, std::nullopt).saveBook(Book{.barcode = "P1", .title = "Plain"});
    SQLiteDatabase db(path, std::nullopt);
    db.execute("PRAGMA user_version = " + std::to_string(version));
    // Moves what is still in the write-ahead log into the main file, so that it holds everything
    // on its own.
    db.execute("PRAGMA wal_checkpoint(TRUNCATE)");
}

}  // namespace

TEST(BackupNames, StampsInLocalTimeAndOnlyExactNamesReadBack) {
    ScopedZone london("Europe/London");
    // London is on UTC in March, so 14:05:09 stays as it is. 120 days later is 1 July, an hour
    // ahead, hence 150509. The added 0.9 of a second is cut off, not rounded up.
    EXPECT_EQ(backupFiles::fileName(Date(march3)), "Library-2025-03-03-140509.sqlite");
    EXPECT_EQ(backupFiles::fileName(Date(march3 + 120 * day)), "Library-2025-07-01-150509.sqlite");  // summer time
    EXPECT_EQ(backupFiles::fileName(Date(march3 + 0.9)), "Library-2025-03-03-140509.sqlite");

    struct Case {
        const char* name;
        std::optional<double> date;
    };
    // Each refused name breaks the pattern somewhere: letter case, no date at all, a day or hour
    // that doesn't exist, a missing digit, a stray space, or text after the ending.
    const Case cases[] = {
        {"Library-2025-03-03-140509.sqlite", march3},
        {"Library-2025-07-01-150509.sqlite", march3 + 120 * day},
        {"library-2025-03-03-140509.sqlite", std::nullopt},
        {"Library-2025-03-03-140509.SQLITE", std::nullopt},
        {"Library-latest.sqlite", std::nullopt},
        {"Library-2025-02-30-120000.sqlite", std::nullopt},
        {"Library-2025-03-03-240000.sqlite", std::nullopt},
        {"Library-2025-03-03-14050.sqlite", std::nullopt},
        {"Library-2025-03-03-140509 .sqlite", std::nullopt},
        {"Library-2025-03-03-140509.sqlite.4242.partial", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto date = backupFiles::dateOfName(c.name);
        ASSERT_EQ(date.has_value(), c.date.has_value());
        if (date) {
            EXPECT_EQ(date->secondsSince1970, *c.date);
        }
    }
}

TEST(BackupNames, ReadOnlyURIsAndFileURLs) {
    // Backslashes become slashes and the drive letter gets a slash in front. %, # and ? are
    // escaped because a URI gives them a meaning of their own; left as they are, # or ? would cut
    // the path short.
    EXPECT_EQ(backupFiles::readOnlyURI("C:\\Data\\Library-2025-03-03-140509.sqlite"),
              "file:///C:/Data/Library-2025-03-03-140509.sqlite?mode=ro");
    EXPECT_EQ(backupFiles::readOnlyURI("/srv/it's 100%#?.sqlite"), "file:///srv/it's 100%25%23%3f.sqlite?mode=ro");
    fs::path odd = "/srv/it's 100% #?é.sqlite";
    // The file URL form escapes spaces too, and must turn back into the same path, é included. A
    // string that is no URL is taken as a path.
    EXPECT_EQ(backupFiles::fileURLText("/srv/a b.sqlite"), "file:///srv/a%20b.sqlite");
    EXPECT_EQ(backupFiles::pathOfURLText(backupFiles::fileURLText(odd)), odd);
    EXPECT_EQ(backupFiles::pathOfURLText("/plain/path.sqlite"), fs::path("/plain/path.sqlite"));
    BackupInfo info{odd, Date(march3), 4096};
    EXPECT_EQ(BackupInfo::fromJson(info.toJson()), info);
}

TEST(Backups, ABackupIsAnEncryptedCopyNamedInLocalTimeAndTwoInOneSecondGiveOneFile) {
    ScopedZone newYork("America/New_York");
    Library lib;
    lib.fill(3, 2);
    Date now(march3 + 0.75);

    fs::path made = lib.store->backUp(now);
    // New York is five hours behind UTC on that day, so 14:05:09 gives 090509.
    EXPECT_EQ(made, lib.backups / "Library-2025-03-03-090509.sqlite");
    EXPECT_EQ(shellCounts(made, lib.key), "3 2");
    EXPECT_EQ(shellCounts(made, LibraryKey::random().bytes), "");
    EXPECT_EQ(SQLiteDatabase::isPlainSQLite(made), false);
    EXPECT_EQ(modeOf(made), 0600u);
    EXPECT_EQ(lib.store->setting("lastBackupAt"), "1741010709");

    lib.fill(1, 0, "more");
    // 0.75 and 0.95 fall in the same second, so the second backup takes the same name and replaces
    // the first file. The count going from 3 to 4 books shows that it is the newer copy.
    EXPECT_EQ(lib.store->backUp(now.adding(0.2)), made);
    EXPECT_EQ(lib.files(), std::vector<std::string>{"Library-2025-03-03-090509.sqlite"});
    EXPECT_EQ(shellCounts(made, lib.key), "4 2");

    auto listed = lib.store->backups();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].url, made);
    EXPECT_EQ(listed[0].date, Date(march3));
    EXPECT_EQ(listed[0].size, int64_t(fs::file_size(made)));
}

TEST(Backups, AFailedBackupChangesNothing) {
    Library lib;
    // A regular file stands where a folder is needed, so the backup folder can't be created. The
    // time of the last backup must stay unset, or the next one would wait out its interval for a
    // backup that was never made.
    writeFile(lib.folder.path / "file", "x");
    lib.store->updateSettings(
        [&](LibrarySettings& s) { s.backupFolder = (lib.folder.path / "file" / "Backups").string(); });
    EXPECT_THROW(lib.store->backUp(Date(march3)), FileError);
    EXPECT_EQ(lib.store->setting("lastBackupAt"), std::nullopt);
}

TEST(Backups, PruningKeepsTheNewestAndWhatIsNotOlderThanTheCutoff) {
    ScopedZone utc("UTC");
    Date now(march3);
    auto name = [](double at) { return backupFiles::fileName(Date(at)); };
    struct Case {
        const char* what;
        int64_t keepDays;
        std::vector<double> dates;
        std::vector<double> left;
    };
    // Thirty days before 3 March 14:05:09 is 1 February 14:05:09. A backup of that very second
    // stays and one a second older goes, unless it is the newest there is.
    const double cutoff = march3 - 30 * day;
    const Case cases[] = {
        {"keep 0 keeps all", 0, {march3, cutoff - 1, cutoff - 900 * day}, {march3, cutoff - 1, cutoff - 900 * day}},
        {"the cutoff exactly is kept", 30, {march3, cutoff, cutoff - 1}, {march3, cutoff}},
        {"the newest is kept however old", 30, {cutoff - 5 * day, cutoff - 6 * day}, {cutoff - 5 * day}},
        {"a single old backup stays", 30, {cutoff - 100 * day}, {cutoff - 100 * day}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Library lib;
        lib.store->updateSettings([&](LibrarySettings& s) { s.backupKeepDays = c.keepDays; });
        fs::create_directories(lib.backups);
        for (double at : c.dates) writeFile(lib.backups / name(at), "x");
        // Not backups by their names, so never pruned.
        for (const char* other :
             {"library-2020-01-01-000000.sqlite", "Library-2020-01-01-000000.SQLITE", "Library-latest.sqlite"})
            writeFile(lib.backups / other, "x");

        int64_t deleted = lib.store->pruneBackups(now);
        EXPECT_EQ(deleted, int64_t(c.dates.size() - c.left.size()));
        std::vector<std::string> expected = {"Library-2020-01-01-000000.SQLITE", "Library-latest.sqlite",
                                             "library-2020-01-01-000000.sqlite"};
        for (double at : c.left) expected.push_back(name(at));
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(lib.files(), expected);
    }
}

TEST(Backups, ABackupIsDueAfterItsIntervalAndAnIntervalOfZeroCountsAsAnHour) {
    struct Case {
        const char* what;
        bool enabled;
        int64_t intervalHours;
        std::optional<std::string> last;
        double elapsed;
        bool due;
    };
    // An empty last stands for a backup made at march3, null for none, and other text is stored as
    // it is. elapsed is then the seconds since march3: at 24 hours, 86,399 is too soon and 86,400
    // is due.
    const Case cases[] = {
        {"never backed up", true, 24, std::nullopt, 0, true},
        {"never, but backups are off", false, 24, std::nullopt, 0, false},
        {"an unreadable last time", true, 24, "soon", 0, true},
        {"a day less a second", true, 24, "", 86'399, false},
        {"a day", true, 24, "", 86'400, true},
        {"interval 0: an hour less a second", true, 0, "", 3'599, false},
        {"interval 0: an hour", true, 0, "", 3'600, true},
        {"interval -3: an hour", true, -3, "", 3'600, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Library lib;
        lib.store->updateSettings([&](LibrarySettings& s) { s.backupsEnabled = c.enabled; });
        // Written as the row itself: an interval out of its range is what an older file may hold.
        lib.store->setSetting("backupIntervalHours", std::to_string(c.intervalHours));
        if (c.last) lib.store->setSetting("lastBackupAt", c.last->empty() ? std::to_string(int64_t(march3)) : *c.last);
        Date now(march3 + c.elapsed);
        EXPECT_EQ(lib.store->isBackupDue(now), c.due);
        auto made = lib.store->backUpIfDue(now);
        EXPECT_EQ(made.has_value(), c.due);
        EXPECT_EQ(lib.files().size(), c.due ? 1u : 0u);
    }
}

TEST(BackupCheck, TellsApartWhatAFileIsWithTheTextsShown) {
    Library lib;
    lib.fill(3, 2);
    fs::path own = lib.store->backUp(Date(march3));
    TempFolder other;
    Bytes otherKey = LibraryKey::random().bytes;
    std::string otherPath = other.file("Other.sqlite");
    {
        LibraryStore elsewhere(otherPath, otherKey);
        elsewhere.saveBook(Book{.barcode = "O1", .title = "Other"});
    }
    std::string plain = other.file("plain.sqlite"), version0 = other.file("v0.sqlite"),
                version19 = other.file("v19.sqlite");
    // makePlain gives user version 18 unless told otherwise, and 18 is read as current: 0 is
    // refused as no library and 19 as too new.
    makePlain(plain);
    makePlain(version0, 0);
    makePlain(version19, 19);
    std::string withTrigger = other.file("trigger.sqlite");
    makePlain(withTrigger);
    // A trigger comes along with the file and would run in the restored library, in this case
    // emptying staff on a new loan.
    SQLiteDatabase(withTrigger, std::nullopt)
        .execute("CREATE TRIGGER spy AFTER INSERT ON loans BEGIN DELETE FROM staff; END");
    std::string withView = other.file("view.sqlite");
    makePlain(withView);
    // The view answers the same counts as the table, so counting rows wouldn't tell them apart.
    SQLiteDatabase(withView, std::nullopt)
        .execute("ALTER TABLE books RENAME TO real_books; CREATE VIEW books AS SELECT * FROM real_books");
    std::string long16 = other.file("noise16.sqlite"), short15 = other.file("noise15.sqlite");
    // 16 bytes is the length of the text that opens a plain SQLite file, so these two sit on and
    // just under that length.
    writeFile(long16, std::string(16, 'z'));
    writeFile(short15, std::string(15, 'z'));
    // What an encrypted file looks like without its key, and a text file of whole pages.
    std::string noise = other.file("noise.sqlite"), pagesOfText = other.file("text.sqlite");
    // A fixed seed gives the same bytes on each run. Random bytes can't be told from an encrypted
    // library, so the answer asks for a key, while a whole page of text is recognised as no
    // library.
    std::mt19937 random(7);
    std::string bytes(8192, '\0');
    for (char& b : bytes) b = char(random() & 0xff);
    writeFile(noise, bytes);
    std::string text;
    while (text.size() < 4096) text += "Title,Author,ISBN\nOwl Hill,Ann Lee,9780141036144\n";
    writeFile(pagesOfText, text.substr(0, 4096));
    std::string oddPath = other.file("it's 100% #1?.sqlite");
    fs::copy_file(own, oddPath);
    // Two of the books' indexes swapped under their names: only a check of every index finds it.
    std::string badIndex = other.file("index.sqlite");
    makePlain(badIndex);
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(badIndex.c_str(), &raw), SQLITE_OK);
        // The two names and pages are copied to a temporary table first, because the update
        // changes the rows it would otherwise read from. Each index then takes the page of the
        // other one, and writable_schema is what lets sqlite_master be changed at all.
        EXPECT_EQ(sqlite3_exec(raw,
                               "PRAGMA writable_schema = ON;"
                               "CREATE TEMP TABLE pair AS SELECT name, rootpage FROM sqlite_master WHERE type = "
                               "'index' AND tbl_name = 'books' AND sql IS NOT NULL ORDER BY name LIMIT 2;"
                               "UPDATE sqlite_master SET rootpage = (SELECT rootpage FROM temp.pair WHERE "
                               "temp.pair.name != sqlite_master.name) WHERE name IN (SELECT name FROM temp.pair);",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(raw);
    }

    const std::string notLibrary = "This backup can't be restored: it isn't a Vevuvez library.";
    const std::string needsKey =
        "This backup was made with a different encryption key. Enter the recovery key of the library it came from.";
    struct Case {
        const char* what;
        std::string file;
        std::optional<Bytes> given;
        std::string refusal;
        BackupSummary summary;
    };
    const Case cases[] = {
        {"this library's backup, no key given", own.string(), std::nullopt, "none", {3, 2, 1}},
        {"a path with ', %, # and ?", oddPath, std::nullopt, "none", {3, 2, 1}},
        {"a plain file", plain, std::nullopt, "none", {1, 0, 0}},
        {"another library's backup", otherPath, std::nullopt, needsKey, {}},
        {"another library's backup with its key", otherPath, otherKey, "none", {1, 0, 0}},
        {"user version 0", version0, std::nullopt, notLibrary, {}},
        {"user version 19",
         version19,
         std::nullopt,
         "This backup can't be restored: it was made by a newer version of Vevuvez.",
         {}},
        {"a trigger", withTrigger, std::nullopt, notLibrary, {}},
        {"books as a view", withView, std::nullopt, notLibrary, {}},
        {"an index out of step with its table", badIndex, std::nullopt, notLibrary, {}},
        {"16 bytes", long16, std::nullopt, notLibrary, {}},
        {"two pages of noise", noise, std::nullopt, needsKey, {}},
        {"a page of text", pagesOfText, std::nullopt, notLibrary, {}},
        {"15 bytes of noise", short15, std::nullopt, notLibrary, {}},
        {"no file", other.file("gone.sqlite"), std::nullopt, "This backup can't be restored: the file is missing.", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BackupSummary summary;
        // A refusal leaves the lambda before the assignment, so summary stays at its default and
        // equals the {} of the refused cases. The counts are books, students and open loans.
        EXPECT_EQ(message([&] { summary = lib.store->checkBackup(c.file, c.given); }), c.refusal);
        EXPECT_EQ(summary, c.summary);
    }
    // Looking never writes.
    EXPECT_EQ(fs::exists(oddPath + "-wal"), false);
}

TEST(BackupRestore, WithTheLibrarysOwnKeyEveryRowComesBackAndTheUndoJournalIsEmptied) {
    Library lib;
    lib.fill(4, 3);
    std::string before = contents(*lib.store);
    fs::path backup = lib.store->backUp(Date(march3));

    // Makes six books, and three students once S2 is gone. S2 has no loan, as each fill lends to
    // its own first student.
    lib.fill(2, 1, "later ");
    lib.store->deleteStudent(lib.store->studentScanned("S2")->id);
    std::string changed = contents(*lib.store);
    ASSERT_FALSE(lib.store->undoList().empty());

    // restore returns the safety backup, made of the library as it was just before, hence 6 books
    // and 3 students and not the 4 and 3 of the backup.
    fs::path safety = lib.store->restore(backup, std::nullopt, Date(march3 + 60));
    EXPECT_EQ(contents(*lib.store), before);
    EXPECT_TRUE(lib.store->undoList().empty());
    EXPECT_NE(safety, backup);
    EXPECT_EQ(shellCounts(safety, lib.key), "6 3");

    // What was there before can be brought back the same way.
    lib.store->restore(safety, std::nullopt, Date(march3 + 61));
    EXPECT_EQ(contents(*lib.store), changed);
    // Closed and opened again with the library's own key, to show that the rows are in the file
    // and not just in the open store.
    lib.store.reset();
    EXPECT_EQ(contents(*std::make_unique<LibraryStore>(lib.path, lib.key)), changed);
}

TEST(BackupRestore, AnotherKeyOrAPlainFileIsConvertedToTheLibrarysKeyThroughAPrivateFolder) {
    TempFolder temporary, other;
    Library lib;
    lib.fill(2, 2);
    Bytes otherKey = LibraryKey::random().bytes;
    std::string otherPath = other.file("Other.sqlite");
    std::string expected;
    {
        LibraryStore elsewhere(otherPath, otherKey);
        elsewhere.saveBook(Book{.barcode = "O1", .title = "Other"});
        elsewhere.saveStudent(Student{.admissionNumber = "OS1", .firstName = "Otto"});
        expected = contents(elsewhere);
    }
    std::string plain = other.file("plain.sqlite");
    makePlain(plain);

    // Restores now put their conversion folders in a folder of the test's own, where one left
    // behind can be counted.
    ScopedEnv tmp("TMPDIR", temporary.path.c_str());
    EXPECT_EQ(lib.store->restore(otherPath, otherKey, Date(march3)).parent_path(), lib.backups);
    EXPECT_EQ(contents(*lib.store), expected);
    EXPECT_EQ(restoreFolders(temporary.path), 0);

    lib.store->restore(plain, std::nullopt, Date(march3 + 1));
    EXPECT_EQ(lib.store->searchBooks("")[0].title, "Plain");
    EXPECT_EQ(restoreFolders(temporary.path), 0);
    lib.store.reset();
    // The rows came from a plain file, yet the library file opens with the library's key, so it
    // was encrypted on the way in.
    EXPECT_EQ(shellCounts(lib.path, lib.key), "1 0");
}

TEST(BackupRestore, AnOlderBackupIsMigratedAfterwards) {
    TempFolder other;
    std::string old = other.file("old.sqlite");
    makePlain(old);
    // Taken back to version 17 without the table that version 18 has, so the migration must run
    // and create it.
    SQLiteDatabase(old, std::nullopt).execute("DROP TABLE summary_optouts; PRAGMA user_version = 17");
    Library lib;
    lib.store->restore(old, std::nullopt, Date(march3));
    SQLiteDatabase reader(lib.path, lib.key);
    EXPECT_EQ(reader.userVersion(), 18);
    EXPECT_EQ(reader.query("SELECT COUNT(*) AS n FROM summary_optouts")[0].int_("n"), 0);
    EXPECT_EQ(lib.store->searchBooks("")[0].title, "Plain");
}

TEST(BackupRestore, TheUndoJournalIsEmptyEvenWhenTheRestoreFailsLate) {
    Library lib;
    lib.fill(1, 1);
    fs::path backup = lib.store->backUp(Date(march3));
    lib.fill(1, 0, "later ");
    std::string changed = contents(*lib.store);
    ASSERT_FALSE(lib.store->undoList().empty());

    // The safety backup can't be written: the library stays as it is.
    writeFile(lib.folder.path / "file", "x");
    fs::copy_file(backup, lib.folder.file("elsewhere.sqlite"));
    lib.store->updateSettings([&](LibrarySettings& s) { s.backupFolder = (lib.folder.path / "file" / "B").string(); });
    lib.store->saveBook(Book{.barcode = "U1", .title = "Undoable"});
    ASSERT_FALSE(lib.store->undoList().empty());
    // The safety backup fails after the undo journal has been emptied: U1 is still in the library,
    // but its saving can no longer be undone.
    EXPECT_THROW(lib.store->restore(lib.folder.file("elsewhere.sqlite"), std::nullopt, Date(march3 + 5)), FileError);
    EXPECT_TRUE(lib.store->undoList().empty());
    EXPECT_EQ(lib.store->bookByBarcode("U1")->title, "Undoable");

    // A key that opens nothing leaves the journal alone: nothing was settled.
    lib.store->saveBook(Book{.barcode = "U2", .title = "Undoable too"});
    std::string noise = lib.folder.file("noise.sqlite");
    std::mt19937 random(3);
    std::string bytes(4096, '\0');
    for (char& b : bytes) b = char(random() & 0xff);
    writeFile(noise, bytes);
    EXPECT_EQ(vevuvez::testing::refusedCase([&] { lib.store->restore(noise, std::nullopt, Date(march3)); }),
              "backupNeedsKey");
    EXPECT_FALSE(lib.store->undoList().empty());
}

TEST(BackupRestore, TwoRestoresInOneSecondGiveTwoSafetyBackups) {
    ScopedZone utc("UTC");
    Library lib;
    lib.fill(1, 1);
    fs::path backup = lib.store->backUp(Date(march3 - 10));
    fs::path first = lib.store->restore(backup, std::nullopt, Date(march3));
    // The second restore falls in the same second as the first, whose name is taken, so it moves
    // on to 140510. Replacing the file, as backUp does, would lose the first safety copy. With the
    // backup restored from, that makes three.
    fs::path second = lib.store->restore(backup, std::nullopt, Date(march3 + 0.5));
    EXPECT_EQ(first.filename(), "Library-2025-03-03-140509.sqlite");
    EXPECT_EQ(second.filename(), "Library-2025-03-03-140510.sqlite");
    EXPECT_EQ(lib.store->backups().size(), 3u);
}

// A child process backs up over and over and is killed at one point after another; the folder
// then holds only whole backups, each opened by the sqlcipher shell with the library's key, and
// the next backup clears what the killed one left half-written.
TEST(Backups, ABackupKilledAtAnyPointLeavesOnlyWholeBackups) {
    using Step = LibraryStore::BackupStep;
    Library lib;
    lib.fill(1500, 300);
    lib.store->backUp(Date(march3));  // the backup of the same second the killed one replaces
    // Closed before forking, since an SQLite connection must not be carried into a child process.
    lib.store.reset();

    struct Case {
        const char* what;
        std::optional<Step> step;
        int afterMicroseconds;
    };
    const Case cases[] = {
        {"with the copy written, before it is renamed", Step::copyWritten, 0},
        {"with the copy in place", Step::copyInPlace, 0},
        {"at once", std::nullopt, 0},
        {"early in the copy", std::nullopt, 2'000},
        {"in the copy", std::nullopt, 6'000},
        {"late in the copy", std::nullopt, 15'000},
        {"later still", std::nullopt, 40'000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The step cases have the child kill itself at that exact point; the others are killed
            // by the parent after a delay, wherever the copy has got to.
            if (c.step)
                LibraryStore::setBackupCheckpoint([&](Step reached) {
                    if (reached == *c.step) ::kill(::getpid(), SIGKILL);
                });
            try {
                LibraryStore store(lib.path, lib.key);
                // Dates alternate between march3 and the second after, so a kill can come while a
                // file is being replaced. The loop has no end of its own.
                for (int i = 0;; ++i) store.backUp(Date(march3 + (i % 2)));
            } catch (...) {
                ::_exit(2);
            }
        }
        if (!c.step) std::this_thread::sleep_for(std::chrono::microseconds(c.afterMicroseconds));
        if (!c.step) ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // Ending with status 2 means the child's store or backup threw, which would prove nothing
        // about a kill.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;

        for (const auto& name : lib.files()) {
            SCOPED_TRACE(name);
            // A half-written copy is allowed at this point; it goes with the next backup, checked
            // at the end.
            if (name.find(".partial") != std::string::npos) continue;
            EXPECT_TRUE(backupFiles::dateOfName(name)) << "not a backup's name";
            EXPECT_EQ(shellCounts(lib.backups / name, lib.key), "1500 300");
        }
        EXPECT_FALSE(lib.files().empty());
    }
    LibraryStore store(lib.path, lib.key);
    store.backUp(Date(march3 + 5));
    for (const auto& name : lib.files()) EXPECT_TRUE(backupFiles::dateOfName(name)) << name;
}

TEST(Backups, OnALibraryOnAServerListingGoesToTheServerAndAFailureIsAnEmptyList) {
    auto backend = std::make_shared<vevuvez::testing::CannedBackend>();
    backend->reply("settings", LibrarySettings().toJson());
    backend->reply("asset", Json(nullptr));
    LibraryStore desk(backend);
    EXPECT_TRUE(desk.backups().empty());  // no answer for "backups"
    backend->reply(
        "backups",
        Json::array({BackupInfo{"/srv/Backups/Library-2025-03-03-140509.sqlite", Date(march3), 9}.toJson()}));
    auto listed = desk.backups();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].size, 9);
    // The server's path ends in second 10 although the date passed in is at second 09, so what
    // comes back is the server's answer and not a name worked out on the desk.
    backend->reply("backUp", BackupResult{"/srv/Backups/Library-2025-03-03-140510.sqlite"}.toJson());
    EXPECT_EQ(desk.backUp(Date(march3)), fs::path("/srv/Backups/Library-2025-03-03-140510.sqlite"));
}

TEST(BackupFiles, APrivateFolderIsTheOwnersAloneAndGoesOnEveryWayOut) {
    TempFolder temporary;
    ScopedEnv tmp("TMPDIR", temporary.path.c_str());
    writeFile(temporary.path / "source", "library");
    fs::path seen;
    try {
        // The throw below leaves the block through the folder's destructor, which must remove the
        // folder with the copy in it. seen lies outside the block so it can be looked at
        // afterwards.
        backupFiles::PrivateFolder folder("vevuvez-restore-");
        seen = folder.path();
        EXPECT_EQ(seen.parent_path(), temporary.path);
        EXPECT_EQ(modeOf(seen), 0700u);
        fs::path copy = folder.copyIn(temporary.path / "source", "source.sqlite");
        EXPECT_EQ(modeOf(copy), 0600u);
        EXPECT_EQ(readFile(copy), "library");
        throw std::runtime_error("a conversion that fails");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(fs::exists(seen));
}
