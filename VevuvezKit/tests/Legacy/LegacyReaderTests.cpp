#include <gtest/gtest.h>

#include <unicode/timezone.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../Support/OlderFiles.hpp"
#include "../Support/TestSupport.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Database/SQLiteDatabase.hpp"
#include "VevuvezKit/Legacy/LegacyCipher.hpp"
#include "VevuvezKit/Legacy/LegacyLibrary.hpp"

using namespace vevuvez;
using namespace vevuvez::testing;
namespace fs = std::filesystem;

namespace {

std::string columns(const char* prefix, int last) {
    std::string list;
    for (int i = 0; i <= last; ++i) list += (i ? ", " : "") + std::string(prefix) + std::to_string(i);
    return list;
}

const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "cover";
const std::string jpeg = std::string("\xFF\xD8\xFF\xE0", 4) + "photo";
const std::string gif = "GIF89a-not-kept";

// Every file of an older library, with rows for each rule of the reader.
void makeLibrary(const fs::path& folder) {
    fs::create_directories(folder / "Preferences");
    makeOlderFile(
        folder / "lorvitems.wdf",
        "CREATE TABLE items(" + columns("itemfield", 35) +
            ");\n"
            "INSERT INTO items(itemfield0, itemfield1, itemfield2, itemfield3, itemfield4, itemfield6, "
            "itemfield9, itemfield10, itemfield12, itemfield15, itemfield13, itemfield14) VALUES"
            "('00123', '978-0-14-032872-1', ' The  Hobbit' || char(10), 'J. R. R. Tolkien', "
            "'Orchard Books (London)', 4.99, '2004', '12/03/2004', '823.914', '942', '05/03/2019', '14:30');\n"
            "INSERT INTO items(itemfield0, itemfield2, itemfield4, itemfield16, itemfield8, itemfield13) "
            "VALUES('123', 'Second', 'Orchard Books (London)', '2001', '942', '05/03/2019');\n"
            "INSERT INTO items(itemfield0, itemfield2, itemfield20) VALUES('*****', 'Hidden', '500');\n"
            "INSERT INTO items(itemfield0, itemfield2) VALUES('AB  77', 'Spaced'), ('X1', '   '), "
            "('G1', 'Gif cover');\n"
            "CREATE TABLE Pictures(ID TEXT, Picture BLOB);\n"
            "INSERT INTO Pictures VALUES('00123', " +
            blobLiteral(png) + "), ('G1', " + blobLiteral(gif) + "), ('X9', 'a text, no picture');");
    makeOlderFile(folder / "lorvusers.wdf",
                  "CREATE TABLE users(" + columns("userfield", 22) +
                      ");\n"
                      "INSERT INTO users(userfield0, userfield3, userfield2, userfield7, userfield16, userfield12, "
                      "userfield21, userfield22) VALUES('S1', 'Ada', 'Lovelace', 'Augusta', 'ada@example.org', "
                      "'  likes  maths ', '01/02/2024', '09:15');\n"
                      "INSERT INTO users(userfield0, userfield7, userfield16) VALUES('S2', 'Bob', 'not-an-email');\n"
                      "INSERT INTO users(userfield0, userfield7) VALUES('*****', 'Hidden'), ('S4', '');\n"
                      "CREATE TABLE Pictures(ID TEXT, Picture BLOB);\n"
                      "INSERT INTO Pictures VALUES('S1', " +
                      blobLiteral(jpeg) + ");",
                  {.pageSize = 1024, .reserved = 8});
    makeOlderFile(folder / "lorvlog.wdf",
                  "CREATE TABLE curlist(itemid, userid, date, time, seconds, duesecs);\n"
                  "INSERT INTO curlist VALUES('00123', 'S1', '', '', 3800000000, ''), "
                  "('123', 'S2', '01/02/2024', '09:15', '', '1707000000'), ('', 'S1', '', '', 1700000000, ''), "
                  "('AB 77', 'S2', '', '', ' 1700000000\t', '');\n"
                  "CREATE TABLE log(itemid, userid);\n"
                  "INSERT INTO log VALUES('1', 'a'), ('2', 'b'), ('3', 'c');\n"
                  "CREATE TABLE reservelist(itemid, userid);\n"
                  "INSERT INTO reservelist VALUES('1', 'a'), ('2', 'b');",
                  {.pageSize = 65536, .reserved = 32});
    makeOlderFile(
        folder / "Preferences" / "LVPrefsDB.prf",
        "CREATE TABLE MainPreferences(Name TEXT, Value TEXT);\n"
        "INSERT INTO MainPreferences VALUES('companyinfo(0)', 'Old Name'), ('companyinfo(0)', '  Hill  School '),"
        "('loanperiod', '14,5'), ('limititems', '0'), ('fineamount', '0,10'), ('backupKeepPeriod', '60'),"
        "('emailOutSrv', 'smtp.example.org'), ('emailOutUsr', 'office'),"
        "('emailFromAddr', 'library@mail.school.example.org'), ('emailRemDays', '3'),"
        "('emailreminder', 'Yes'), ('emailOutPass', 'secret'), ('usersEnabled', 'TRUE'),"
        "('emailfieldfirst', 'userfield7');",
        {.pageSize = 4096, .reserved = 0, .password = LegacyCipher::preferencesPassword});
}

// Dates are read in the computer's zone: one fixed zone for these tests.
class InLondon {
public:
    InLondon() : saved_(icu::TimeZone::createDefault()) {
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("Europe/London"));
    }
    ~InLondon() { icu::TimeZone::setDefault(*saved_); }

private:
    std::unique_ptr<icu::TimeZone> saved_;
};

// Temporary copies go to a folder of the test's own, which must be empty once a reading is over.
class LegacyReading : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        library_ = new TempFolder;
        makeLibrary(library_->path);
    }
    static void TearDownTestSuite() {
        delete library_;
        library_ = nullptr;
    }
    void TearDown() override { EXPECT_TRUE(fs::is_empty(temporary_.path)) << "a decrypted copy was left behind"; }

    static TempFolder* library_;
    TempFolder temporary_;
    ScopedEnv tmpdir_{"TMPDIR", temporary_.path.c_str()};
    InLondon zone_;
};
TempFolder* LegacyReading::library_ = nullptr;

}  // namespace

TEST(OlderFiles, DecryptToDatabasesTheShellReads) {
    struct Case {
        int pageSize, reserved;
    };
    const Case cases[] = {{1024, 0}, {1024, 12}, {4096, 8}, {4096, 32}, {65536, 0}, {65536, 12}};
    // Some 75 kB, so that every layout has several pages and page numbers count.
    const std::string sql =
        "CREATE TABLE t(i INTEGER, s TEXT);\n"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 250) "
        "INSERT INTO t SELECT i, printf('%0300d', i) FROM n;";
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.pageSize) + " bytes a page, " + std::to_string(c.reserved) + " reserved");
        TempFolder folder;
        makeOlderFile(folder.path / "sealed.wdf", sql, {.pageSize = c.pageSize, .reserved = c.reserved});
        std::string sealed = readFile(folder.path / "sealed.wdf");
        Bytes file(sealed.begin(), sealed.end());
        ASSERT_GT(file.size(), size_t(c.pageSize));
        EXPECT_FALSE(LegacyCipher::isSQLiteDatabase(file));

        auto plain = LegacyCipher::decrypt(file, LegacyCipher::databasePassword);
        ASSERT_TRUE(plain);
        ASSERT_TRUE(LegacyCipher::isSQLiteDatabase(*plain));
        writeFile(folder.path / "plain.sqlite", std::string(plain->begin(), plain->end()));
        auto read = runProgram({"sqlite3", (folder.path / "plain.sqlite").string(),
                                "PRAGMA integrity_check; SELECT count(*), sum(i), max(s) FROM t;"});
        EXPECT_EQ(read.status, 0) << read.err;
        EXPECT_EQ(read.out, "ok\n250|31375|" + std::string(297, '0') + "250\n");

        // The key is the password's first 16 bytes: one byte fewer is another key.
        EXPECT_TRUE(LegacyCipher::decrypt(file, "Qm7pLw2xTc9vNf4h") == plain);
        EXPECT_FALSE(LegacyCipher::isSQLiteDatabase(*LegacyCipher::decrypt(file, "Qm7pLw2xTc9vNf4")));
    }
}

TEST_F(LegacyReading, BooksWithTheirCovers) {
    LegacyData data = LegacyReader::read({library_->path});
    ASSERT_EQ(data.books.size(), 4u);
    const Book& hobbit = data.books[0];
    EXPECT_EQ(hobbit.id, 0);
    EXPECT_EQ(hobbit.barcode, "00123");
    EXPECT_EQ(hobbit.isbn, "9780140328721");
    EXPECT_EQ(hobbit.title, "The Hobbit");
    EXPECT_EQ(hobbit.authors, "J. R. R. Tolkien");
    EXPECT_EQ(hobbit.publisher, "Orchard Books");
    EXPECT_EQ(hobbit.publishDate, "London");
    EXPECT_EQ(hobbit.price, "4.99");
    // 2004 and 12/03/2004 are no Dewey numbers; of 823.914 (column 12) and 942 (15) the first wins.
    EXPECT_EQ(hobbit.dewey, "823.914");
    EXPECT_EQ(hobbit.addedAt, Date(1551796200));
    EXPECT_TRUE(hobbit.hasCover);
    EXPECT_EQ(hobbit.cover, Bytes(png.begin(), png.end()));

    const Book& second = data.books[1];
    EXPECT_EQ(second.barcode, "123");
    EXPECT_EQ(second.publisher, "Orchard Books");
    EXPECT_EQ(second.publishDate, "2001");
    EXPECT_EQ(second.dewey, "942");
    EXPECT_EQ(second.addedAt, Date(1551744000));
    // The picture "00123" is not this book's.
    EXPECT_FALSE(second.hasCover);
    EXPECT_EQ(second.cover, std::nullopt);

    EXPECT_EQ(data.books[2].barcode, "AB 77");
    EXPECT_EQ(data.books[3].barcode, "G1");
    EXPECT_FALSE(data.books[3].hasCover) << "a GIF is no cover";
}

TEST_F(LegacyReading, StudentsPhotosLoansSettingsAndNotes) {
    LegacyData data = LegacyReader::read({library_->path});
    ASSERT_EQ(data.students.size(), 2u);
    const Student& ada = data.students[0];
    EXPECT_EQ(ada.admissionNumber, "S1");
    EXPECT_EQ(ada.firstName, "Augusta") << "the first-name column the preferences name";
    EXPECT_EQ(ada.lastName, "Lovelace");
    EXPECT_EQ(ada.email, "ada@example.org");
    EXPECT_EQ(ada.notes, "likes maths");
    EXPECT_EQ(ada.addedAt, Date(1706778900));
    EXPECT_EQ(data.students[1].firstName, "Bob");
    EXPECT_EQ(data.students[1].email, "");
    EXPECT_EQ(data.studentPhotos, (std::map<std::string, Bytes>{{"S1", Bytes(jpeg.begin(), jpeg.end())}}));

    const int64_t day = 86400;
    std::vector<LegacyLoan> loans = {
        {"00123", "S1", Date(1717155200), Date(1717155200 + 14 * day)},  // counted from 1904
        {"123", "S2", Date(1706778900), Date(1707000000)},
        {"AB 77", "S2", Date(1700000000), Date(1700000000 + 14 * day)},  // from 1970, spaces and tabs trimmed
    };
    EXPECT_EQ(data.loans, loans);

    LegacySettings settings;
    settings.schoolName = "Hill School";
    settings.loanDays = 14;
    settings.maxLoansPerStudent = 0;
    settings.finesEnabled = true;
    settings.finePerDay = 10;
    settings.backupKeepDays = 60;
    settings.smtpHost = "smtp.example.org";
    settings.smtpUser = "office";
    settings.fromAddress = "library@mail.school.example.org";
    settings.remindDueSoonDays = 3;
    settings.remindersAuto = true;
    EXPECT_EQ(data.settings, settings);
    EXPECT_EQ(data.settings.summaryLines(),
              (std::vector<std::string>{"School name: Hill School", "Loan period: 14 days", "Books at once: no limit",
                                        "Late fines on", "Keep backups for 60 days", "Email server"}));

    EXPECT_EQ(data.notes, (std::vector<std::string>{
                              "The old mail password isn't carried over; enter it again in Settings › Email.",
                              "The old staff logins aren't carried over; add staff accounts in Settings › Staff.",
                              "No year groups or forms were found for the students; check them after importing.",
                              "The old library's history of returned books (3 entries) isn't carried over.",
                              "2 reservations in the old library aren't carried over.",
                          }));
}

TEST_F(LegacyReading, TheDecryptedCopyIsPrivateAndGoneAfterwards) {
    int64_t items = -1;
    bool opened = LegacyReader::withDatabase(
        library_->path / "lorvitems.wdf", LegacyCipher::databasePassword, [&](SQLiteDatabase& db) {
            items = db.query("SELECT count(*) AS n FROM items")[0].int_("n");
            std::vector<fs::path> folders(fs::directory_iterator(temporary_.path), fs::directory_iterator());
            ASSERT_EQ(folders.size(), 1u);
            EXPECT_EQ(fs::status(folders[0]).permissions(), fs::perms::owner_all);
            fs::path copy;
            for (const auto& entry : fs::directory_iterator(folders[0]))
                if (entry.path().extension() == ".sqlite") copy = entry.path();
            EXPECT_EQ(copy.filename().string().size(), 15 + 36 + 7);
            EXPECT_TRUE(copy.filename().string().starts_with("vevuvez-legacy-"));
            EXPECT_EQ(fs::status(copy).permissions(), fs::perms::owner_read | fs::perms::owner_write);
        });
    EXPECT_TRUE(opened);
    EXPECT_EQ(items, 6);
    // Whatever the reading function throws becomes the file's error, and the copy still goes.
    EXPECT_THROW(LegacyReader::withDatabase(library_->path / "lorvitems.wdf", LegacyCipher::databasePassword,
                                            [](SQLiteDatabase&) { throw std::runtime_error("reading failed"); }),
                 LegacyError);
    EXPECT_FALSE(LegacyReader::withDatabase(library_->path / "absent.wdf", "", [](SQLiteDatabase&) {}));
}

TEST_F(LegacyReading, MissingFilesAreSkipped) {
    TempFolder only;
    fs::copy_file(library_->path / "lorvusers.wdf", only.path / "lorvusers.wdf");
    ASSERT_TRUE(only.path.is_absolute());
    ScopedEnv folder("VEVUVEZ_LEGACY_DIR", only.path.c_str());
    auto found = LegacyLibrary::find();
    ASSERT_TRUE(found);
    LegacyData data = LegacyReader::read(*found);
    EXPECT_TRUE(data.books.empty());
    EXPECT_TRUE(data.loans.empty());
    EXPECT_TRUE(data.settings.isEmpty());
    // Without preferences the first name is the default column's: S1's "Ada".
    ASSERT_EQ(data.students.size(), 1u);
    EXPECT_EQ(data.students[0].firstName, "Ada");
    EXPECT_EQ(data.studentPhotos.size(), 1u);
    EXPECT_EQ(
        data.notes,
        (std::vector<std::string>{"No year groups or forms were found for the students; check them after importing."}));
}

TEST_F(LegacyReading, AFileThatWillNotOpenStopsTheReading) {
    struct Case {
        const char* name;
        void (*spoil)(const fs::path& file);
    };
    const Case cases[] = {
        {"wrong password",
         [](const fs::path& file) {
             makeOlderFile(file, "CREATE TABLE items(itemfield0, itemfield2);", {.password = "another password"});
         }},
        {"damaged first page",
         [](const fs::path& file) {
             std::string bytes = readFile(file);
             for (size_t i = 0; i < 16; ++i) bytes[i] = char(bytes[i] ^ 0x21);
             writeFile(file, bytes);
         }},
        {"no items table", [](const fs::path& file) { makeOlderFile(file, "CREATE TABLE other(a);"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        fs::copy(library_->path, folder.path, fs::copy_options::recursive);
        c.spoil(folder.path / "lorvitems.wdf");
        try {
            LegacyReader::read({folder.path});
            ADD_FAILURE() << "read";
        } catch (const LegacyError& error) {
            EXPECT_EQ(error.fileName(), "lorvitems.wdf");
            EXPECT_EQ(error.description(),
                      "The old library file “lorvitems.wdf” couldn't be opened. It may be damaged or in use by the "
                      "old app.");
        }
    }
}

TEST_F(LegacyReading, PreferencesThatWillNotOpenLeaveTheSettingsAsTheyAre) {
    TempFolder folder;
    fs::copy(library_->path, folder.path, fs::copy_options::recursive);
    makeOlderFile(folder.path / "Preferences" / "LVPrefsDB.prf",
                  "CREATE TABLE MainPreferences(Name, Value); INSERT INTO MainPreferences VALUES('loanperiod', '7');",
                  {.password = "not the preferences password"});
    LegacyData data = LegacyReader::read({folder.path});
    EXPECT_TRUE(data.settings.isEmpty());
    EXPECT_EQ(data.books.size(), 4u);
    // Bob's first name is in the column only the preferences named.
    EXPECT_EQ(data.students.size(), 1u);
    ASSERT_EQ(data.loans.size(), 3u);
    EXPECT_EQ(data.loans[0].dueAt, data.loans[0].loanedAt.adding(14 * 86400.0));
    ASSERT_FALSE(data.notes.empty());
    EXPECT_EQ(data.notes[0], "The old library's settings couldn't be read; check them in Settings after importing.");
}

TEST(LegacyLibraryFinding, TheChosenFolderElseThePublicOnes) {
    TempFolder root;
    auto library = [&](const fs::path& folder, std::vector<const char*> files) {
        fs::create_directories(folder);
        for (const char* file : files) writeFile(folder / file, "");
        return folder;
    };
    fs::path publicDocuments =
        library(root.path / "public" / "Public Documents" / "com.tarnwick-group.lorv", {"lorvitems.wdf"});
    fs::path documents = library(root.path / "public" / "Documents" / "com.tarnwick-group.lorv", {"lorvusers.wdf"});
    fs::path logOnly = library(root.path / "log-only", {"lorvlog.wdf"});
    fs::create_directories(logOnly / "Preferences");
    writeFile(logOnly / "Preferences" / "LVPrefsDB.prf", "");
    ScopedEnv publicFolder("PUBLIC", (root.path / "public").c_str());
    {
        ScopedEnv chosen("VEVUVEZ_LEGACY_DIR", nullptr);
        EXPECT_EQ(LegacyLibrary::find(), LegacyLibrary{publicDocuments});
        fs::remove(publicDocuments / "lorvitems.wdf");
        EXPECT_EQ(LegacyLibrary::find(), LegacyLibrary{documents});
        EXPECT_EQ(LegacyLibrary::candidateFolders().back(),
                  fs::path("C:\\Users\\Public\\Public Documents\\com.tarnwick-group.lorv"));
    }
    {
        // The chosen folder alone is searched, even when it holds nothing.
        ScopedEnv chosen("VEVUVEZ_LEGACY_DIR", logOnly.c_str());
        EXPECT_EQ(LegacyLibrary::find(), std::nullopt);
        EXPECT_EQ(LegacyLibrary::candidateFolders(), std::vector<fs::path>{logOnly});
    }
}

TEST(LegacySettingsFromPreferences, EachRule) {
    using Preferences = std::map<std::string, std::string>;
    struct Case {
        Preferences preferences;
        LegacySettings expected;
        std::vector<std::string> notes = {};
    };
    auto with = [](auto&& set) {
        LegacySettings s;
        set(s);
        return s;
    };
    const Case cases[] = {
        {{{"loanperiod", "14,5"}}, with([](auto& s) { s.loanDays = 14; })},
        {{{"loanperiod", "0.5"}}, {}},
        {{{"loanperiod", "366"}}, {}},
        {{{"loanperiod", "two weeks"}}, {}},
        {{{"limititems", "0"}}, with([](auto& s) { s.maxLoansPerStudent = 0; })},
        {{{"fineamount", "0,10"}}, with([](auto& s) { s.finesEnabled = true, s.finePerDay = 10; })},
        {{{"fineamount", "0,10"}, {"fineperiod", "7"}}, with([](auto& s) { s.finesEnabled = true, s.finePerDay = 1; })},
        {{{"fineamount", "0,02"}, {"fineperiod", "10"}},
         with([](auto& s) { s.finesEnabled = true, s.finePerDay = 1; })},
        {{{"fineamount", "1"}, {"fineperiod", "0"}}, with([](auto& s) { s.finesEnabled = true, s.finePerDay = 100; })},
        {{{"fineamount", "0"}}, with([](auto& s) { s.finesEnabled = false; })},
        {{{"fineamount", "1e300"}}, with([](auto& s) { s.finesEnabled = true; })},
        {{{"backupKeepPeriod", "3651"}}, {}},
        {{{"emailRemDays", "60"}}, with([](auto& s) { s.remindDueSoonDays = 60; })},
        {{{"emailreminder", "Yes"}}, with([](auto& s) { s.remindersAuto = true; })},
        {{{"emailreminder", "no"}}, with([](auto& s) { s.remindersAuto = false; })},
        {{{"emailFromAddr", "office@school"}}, {}},
        {{{"emailFromAddr", "a b@school.org"}}, {}},
        {{{"companyinfo(0)", " \t "}}, {}},
        {{{"usersEnabled", "yes"}}, {}},
        {{{"usersEnabled", "TRUE"}},
         {},
         {"The old staff logins aren't carried over; add staff accounts in Settings › Staff."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.preferences.begin()->first + " = " + c.preferences.begin()->second);
        std::vector<std::string> notes;
        EXPECT_EQ(LegacySettings(c.preferences, notes), c.expected);
        EXPECT_EQ(notes, c.notes);
    }
}

TEST(LegacySettingsFromPreferences, AppliedOntoTheLibrarysOwn) {
    LegacySettings older;
    older.maxLoansPerStudent = 0;
    LibrarySettings library;
    library.loanDays = 21;
    LibrarySettings expected = library;
    expected.maxLoansPerStudent = 0;
    older.apply(library);
    EXPECT_EQ(library, expected);

    older.schoolName = "Hill School";
    older.finePerDay = 0;  // never copied below 1
    older.smtpUser = "";
    library.smtpUser = "kept?";
    older.apply(library);
    EXPECT_EQ(library.schoolName, "Hill School");
    EXPECT_EQ(library.finePerDay, LibrarySettings().finePerDay);
    EXPECT_EQ(library.smtpUser, "");
}

// The day counts take the form their number has: "1 day", and in Russian 1, 21 день, 3 дня, 5 дней.
TEST(LegacySettingsFromPreferences, DayCountsTakeTheirNumbersForm) {
    struct Restore {
        ~Restore() { ostrin::Translator::reset(); }
    } restore;
    ostrin::Translator::reset();
    ostrin::Translator::addSource(VevuvezLocalisation::source());
    using L = ostrin::AppLanguage;
    struct Case {
        L language;
        int64_t days;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {L::english, 1, {"Loan period: 1 day", "Keep backups for 1 day"}},
        {L::english, 21, {"Loan period: 21 days", "Keep backups for 21 days"}},
        {L::german, 1, {"Leihfrist: 1 Tag", "Sicherungen 1 Tag aufbewahren"}},
        {L::russian, 1, {"Срок выдачи: 1 день", "Хранить резервные копии 1 день"}},
        {L::russian, 21, {"Срок выдачи: 21 день", "Хранить резервные копии 21 день"}},
        {L::russian, 3, {"Срок выдачи: 3 дня", "Хранить резервные копии 3 дня"}},
        {L::russian, 11, {"Срок выдачи: 11 дней", "Хранить резервные копии 11 дней"}},
    };
    for (const auto& c : cases) {
        ostrin::Translator::setLanguage(c.language);
        LegacySettings settings;
        settings.loanDays = c.days;
        settings.backupKeepDays = c.days;
        EXPECT_EQ(settings.summaryLines(), c.lines) << c.days;
    }
}

TEST(LegacyReaderText, NormalisedDatesAndSeconds) {
    InLondon zone;
    EXPECT_EQ(LegacyReader::normalised("  a \t b\r\n\nc\u00A0 "), "a b c");
    EXPECT_EQ(LegacyReader::normalised(" \n "), "");
    struct DateCase {
        const char *date, *time;
        std::optional<double> expected;
    };
    const DateCase dates[] = {
        {"01/02/2024", "09:15", 1706778900},
        {"03/06/2024", "10:00", 1717405200},  // summer time
        {"05/03/2019", "", 1551744000},
        {"2019-03-05", "", {}},
        {"31/02/2019", "", {}},
        {"05/03/2019", "late", {}},
        {"", "", {}},
    };
    for (const auto& d : dates) {
        auto parsed = LegacyReader::parseDate(d.date, d.time);
        EXPECT_EQ(parsed ? std::optional(parsed->secondsSince1970) : std::nullopt, d.expected)
            << d.date << " " << d.time;
    }
    EXPECT_EQ(LegacyReader::parseSeconds("3800000000"), Date(1717155200));
    EXPECT_EQ(LegacyReader::parseSeconds("2400000000"), Date(2400000000));
    EXPECT_EQ(LegacyReader::parseSeconds("0"), std::nullopt);
    EXPECT_EQ(LegacyReader::parseSeconds("-5"), std::nullopt);
    EXPECT_EQ(LegacyReader::parseSeconds("soon"), std::nullopt);
}
