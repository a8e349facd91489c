/*
 * Checks what surrounds the lending work of a store: where its file, backups and data folder lie,
 * when first-run setup and sign-in are asked for, and how settings and assets are kept. Local
 * tests often write through a second connection on the store's file, so that the store has to
 * notice a change it didn't make itself. Remote tests hand the store a canned server and compare
 * the calls that server recorded with the values the store keeps from its answers. The folder
 * tests steer the store through environment variables, which are read again as they change.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "../Support/CannedBackend.hpp"
#include "../Support/TestSupport.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Remote/APICoding.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

using namespace vevuvez;
using vevuvez::testing::CannedBackend;
using vevuvez::testing::ScopedEnv;
using vevuvez::testing::TempFolder;
namespace fs = std::filesystem;

namespace {

// Writes straight on a connection, past any store, as another program on the same file would.
void addBook(SQLiteDatabase& db) {
    db.execute("INSERT INTO books(barcode, title, added_at) VALUES('B1', 'Emma', 1700000000)");
}

// The statement has to name its count n, since the first row is read by that column.
int64_t count(SQLiteDatabase& db, const std::string& sql) { return db.query(sql)[0].int_("n"); }

// Masks off the file type, so that a folder can be compared with plain 0700.
mode_t modeOf(const fs::path& p) {
    struct stat info {};
    ::stat(p.c_str(), &info);
    return info.st_mode & 0777;
}

// The logo travels as Base64 text and a missing one as JSON null, which the store reads as no
// logo.
std::shared_ptr<CannedBackend> serverWith(const std::string& schoolName, const std::optional<Bytes>& logo) {
    auto backend = std::make_shared<CannedBackend>();
    LibrarySettings settings;
    settings.schoolName = schoolName;
    backend->reply("settings", settings.toJson());
    backend->reply("asset", logo ? Json(base64Encode(*logo)) : Json(nullptr));
    return backend;
}

}  // namespace

TEST(StoreFrame, InMemoryStoresAreMigratedAndRemoveTheirScratchFolder) {
    fs::path scratch;
    {
        auto store = LibraryStore::inMemory();
        EXPECT_TRUE(store->keepsNothingOnDisk());
        EXPECT_FALSE(store->isRemote());
        EXPECT_FALSE(store->isEncrypted());
        scratch = store->scratchBackupFolder();
        EXPECT_EQ(store->backupFolder(), scratch);
        EXPECT_EQ(scratch.filename().string(), "Vevuvez-Scratch-Backups-" + std::to_string(store->identity()));
        // Closing the store at the end of this block removes the scratch folder. A file in a
        // subfolder shows that the removal goes all the way down.
        fs::create_directories(scratch / "inner");
        vevuvez::testing::writeFile(scratch / "inner" / "Library-1.sqlite", "x");
        // The identity is part of the folder's name, so two stores alive at once must differ or
        // one would clear away the other's backups.
        EXPECT_NE(LibraryStore::inMemory()->identity(), store->identity());
    }
    EXPECT_FALSE(fs::exists(scratch));

    // An empty path also gives a store that keeps nothing, here through the ordinary constructor.
    LibraryStore empty("", std::nullopt);
    EXPECT_TRUE(empty.keepsNothingOnDisk());
}

TEST(StoreFrame, ANewFileGetsTheCurrentSchemaAndAnExistingOneIsLeftAlone) {
    TempFolder folder;
    std::string path = folder.file("Library.sqlite");
    {
        LibraryStore store(path, Bytes(32, 7));
        EXPECT_FALSE(store.keepsNothingOnDisk());
        EXPECT_EQ(store.libraryKey(), Bytes(32, 7));
        EXPECT_EQ(store.backupFolder(), LibraryStore::supportFolder() / "Backups");
    }
    SQLiteDatabase db(path, Bytes(32, 7));
    EXPECT_EQ(db.userVersion(), 18);
    addBook(db);
    // SQLite moves a connection's data_version only when another connection commits a change. The
    // book added on db itself doesn't count, but any write made while the second store opens
    // would.
    int64_t before = db.query("PRAGMA data_version")[0].int_("data_version");
    LibraryStore again(path, Bytes(32, 7));
    EXPECT_EQ(db.query("PRAGMA data_version")[0].int_("data_version"), before);  // migrating wrote nothing
    EXPECT_EQ(count(db, "SELECT COUNT(*) AS n FROM books"), 1);
}

// The clean-up runs as a process exits, so it has to be watched from outside: a forked child makes
// its data folder and exits, and the parent looks at what is left.
TEST(StoreFrame, AProcessUnderTheTestHostLeavesNoEmptyDataFolderBehind) {
    TempFolder folder;
    // The folder is made in the child, which passes its path back through this file.
    const fs::path named = folder.path / "child-folder.txt";
    struct Case {
        std::string name;
        bool keepsAFile;
    };
    for (const Case& c : {Case{"nothing kept", false}, Case{"a file kept", true}}) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::setenv("VEVUVEZ_DB", "", 1);
            const fs::path made = LibraryStore::supportFolder();
            // The temporary stream closes at the end of the statement, so the file is there before
            // the exit handlers look at the folder.
            if (c.keepsAFile) std::ofstream(made / "kept.txt") << "x";
            std::ofstream(named) << made.string();
            std::exit(0);  // as a server ends: the exit handlers run
        }
        int status = 0;
        // Waiting comes before reading: only once the child has ended are the path written and the
        // clean-up done.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.name;
        std::string made;
        std::getline(std::ifstream(named), made);
        // Named after the child's process id and not the parent's, so the two don't share a
        // folder.
        ASSERT_EQ(fs::path(made).filename(), "Vevuvez-Tests-" + std::to_string(child)) << c.name;
        EXPECT_EQ(fs::exists(made), c.keepsAFile) << c.name;
        // In the first case the folder is already gone; the error code keeps a failed removal from
        // throwing.
        std::error_code ignored;
        fs::remove_all(made, ignored);
    }
}

// Goes through the places a data folder can come from: a named database, a test host,
// XDG_DATA_HOME and lastly HOME.
TEST(StoreFrame, DataFolderAndDefaultLibrary) {
    TempFolder folder;
    ScopedEnv home("XDG_DATA_HOME", (folder.path / "share").c_str());
    {
        std::string named = (folder.path / "not yet" / "here" / "School.sqlite").string();
        ScopedEnv db("VEVUVEZ_DB", named.c_str());
        // With a named database the data folder is the one holding it. Asking for it creates the
        // missing parents too, open to their owner only.
        EXPECT_EQ(LibraryStore::supportFolder(), folder.path / "not yet" / "here");
        EXPECT_TRUE(fs::is_directory(folder.path / "not yet" / "here"));
        EXPECT_EQ(modeOf(folder.path / "not yet"), 0700u);
        EXPECT_EQ(LibraryStore::defaultLibraryURL(), named);
    }
    {
        ScopedEnv db("VEVUVEZ_DB", "");
        EXPECT_TRUE(LibraryStore::runsUnderTestHost());
        // An empty VEVUVEZ_DB names no file, and under a test host the fallback is a folder for
        // each process in the temporary directory.
        fs::path tests = fs::temp_directory_path() / ("Vevuvez-Tests-" + std::to_string(::getpid()));
        EXPECT_EQ(LibraryStore::supportFolder(), tests);
        EXPECT_EQ(LibraryStore::defaultLibraryURL(), (tests / "Library.sqlite").string());
    }
    // Outside a test host: the user's data home, never the temporary folder.
    ScopedEnv db("VEVUVEZ_DB", nullptr);
    // The test runner may have set these markers, so they are unset before the ordinary case is
    // tried.
    ScopedEnv a("CTEST_INTERACTIVE_DEBUG_MODE", nullptr), b("VEVUVEZ_TEST_HOST", nullptr),
        c("GTEST_SHARD_INDEX", nullptr);
    EXPECT_FALSE(LibraryStore::runsUnderTestHost());
    fs::path expected = folder.path / "share" / "Ostrin" / "Vevuvez For Vavoduv";
    EXPECT_EQ(LibraryStore::supportFolder(), expected);
    EXPECT_EQ(modeOf(expected), 0700u);
    EXPECT_EQ(modeOf(expected.parent_path()), 0700u);
    EXPECT_EQ(LibraryStore::defaultLibraryURL(), (expected / "Library.sqlite").string());
    {
        // A relative XDG_DATA_HOME, which would depend on the working directory, is passed over
        // for .local/share under HOME.
        ScopedEnv relative("XDG_DATA_HOME", "relative/share");
        ScopedEnv homeFolder("HOME", (folder.path / "home").c_str());
        EXPECT_EQ(LibraryStore::supportFolder(),
                  folder.path / "home" / ".local" / "share" / "Ostrin" / "Vevuvez For Vavoduv");
    }
    ScopedEnv marked("GTEST_SHARD_INDEX", "");
    EXPECT_TRUE(LibraryStore::runsUnderTestHost());  // presence alone counts
}

// True means that first-run setup is still needed. Asking on an empty library writes nothing;
// asking on one already in use stores the mark.
TEST(StoreFrame, OnboardingMarksAnExistingLibraryOnce) {
    TempFolder folder;
    std::string path = folder.file("L.sqlite");
    LibraryStore store(path, std::nullopt);
    EXPECT_TRUE(store.onboardingState());
    EXPECT_EQ(store.setting("onboardingDone"), std::nullopt);

    SQLiteDatabase other(path, std::nullopt);
    addBook(other);
    EXPECT_FALSE(store.onboardingState());
    EXPECT_EQ(store.setting("onboardingDone"), "1");
    // The book that gave the library away is gone again, but the stored mark still answers.
    other.execute("DELETE FROM books");
    EXPECT_FALSE(store.onboardingState());

    struct Case {
        const char* name;
        const char* setup;
        bool needed;
    };
    const Case cases[] = {
        {"a school name", "INSERT INTO settings VALUES('schoolName', 'Hill')", false},
        {"an empty school name", "INSERT INTO settings VALUES('schoolName', '')", true},
        {"a student", "INSERT INTO students(admission_number, first_name, added_at) VALUES('S1', 'Ada', 0)", false},
        {"an enabled administrator",
         "INSERT INTO staff(username, display_name, role, password_salt, password_hash, iterations, created_at) "
         "VALUES('head', 'Head', 'admin', '', '', 1, 0)",
         false},
        {"a disabled administrator",
         "INSERT INTO staff(username, display_name, role, password_salt, password_hash, iterations, disabled, "
         "created_at) VALUES('head', 'Head', 'admin', '', '', 1, 1, 0)",
         true},
        {"onboardingDone 0", "INSERT INTO settings VALUES('onboardingDone', '0')", true},
    };
    for (const auto& c : cases) {
        TempFolder own;  // each case on a library of its own
        std::string p = own.file("L.sqlite");
        LibraryStore caseStore(p, std::nullopt);
        // The store is already open when the row arrives, so it has to look at the tables when
        // asked and not only on opening.
        SQLiteDatabase(p, std::nullopt).execute(c.setup);
        EXPECT_EQ(caseStore.onboardingState(), c.needed) << c.name;
        EXPECT_EQ(caseStore.setting("onboardingDone") == "1", !c.needed) << c.name;
    }

    LibraryStore later(":memory:", std::nullopt);
    later.setOnboardingDone();
    EXPECT_FALSE(later.onboardingState());
}

// Role and disabled flag both count. The rows come in over a second connection, so each answer
// also shows that the store has seen the new staff.
TEST(StoreFrame, LoginsNeedAnEnabledAdministrator) {
    TempFolder folder;
    std::string path = folder.file("L.sqlite");
    LibraryStore local(path, std::nullopt);
    SQLiteDatabase db(path, std::nullopt);
    auto insert = [&](const std::string& name, const std::string& role, int disabled) {
        db.query(
            "INSERT INTO staff(username, display_name, role, password_salt, password_hash, iterations, disabled, "
            "created_at) VALUES(?, ?, ?, '', '', 1, ?, 0)",
            {SQLiteValue(name), SQLiteValue(name), SQLiteValue(role), SQLiteValue(disabled)});
    };
    EXPECT_FALSE(local.loginsEnabled());
    insert("lib", "librarian", 0);
    EXPECT_FALSE(local.loginsEnabled());
    insert("head", "admin", 1);
    EXPECT_FALSE(local.loginsEnabled());  // the only administrator is disabled
    insert("deputy", "admin", 0);
    EXPECT_TRUE(local.loginsEnabled());
}

// The sign-in mode is kept between requests: each way the staff rows can change under a store
// that has just read it, its own lends between, is seen at its next read.
TEST(StoreFrame, TheKeptSignInModeFollowsEveryChangeOfTheStaff) {
    struct Case {
        const char* name;
        // Gets the open store, the path for a change from outside, and a backup taken before there
        // were any staff.
        std::function<void(LibraryStore&, const std::string& path, const fs::path& backup)> change;
        bool enabled;
    };
    // The cases hold this lambda by reference, so it has to be declared before them and live as
    // long.
    auto admin = [](LibraryStore& store) { store.addStaff("head", "Head", "a-long-pass-phrase-1", StaffRole::admin); };
    const Case cases[] = {
        {"another connection's administrator",
         [](LibraryStore&, const std::string& path, const fs::path&) {
             SQLiteDatabase(path, std::nullopt)
                 .execute(
                     "INSERT INTO staff(username, display_name, role, password_salt, password_hash, iterations, "
                     "created_at) VALUES('deputy', 'Deputy', 'admin', '', '', 1, 0)");
         },
         true},
        {"its own administrator", [&](LibraryStore& store, const std::string&, const fs::path&) { admin(store); },
         true},
        {"its own administrator disabled by a statement on its connection",
         [&](LibraryStore& store, const std::string&, const fs::path&) {
             admin(store);
             // Reading here makes the kept mode true, so the statement that follows has to
             // displace it.
             EXPECT_TRUE(store.loginsEnabled());
             // Goes past the staff methods, and a connection's own writes don't move its
             // data_version, so neither of the two can tell the store of this change.
             LibraryStore::Internals(store).db_.execute("UPDATE staff SET disabled = 1");
         },
         false},
        {"its own administrator added in a write taken back",
         [&](LibraryStore& store, const std::string&, const fs::path&) {
             try {
                 store.changeAsOne([&] {
                     admin(store);
                     // Read inside the write, while the administrator exists. The exception then
                     // takes the row back, and a mode kept from in here must not outlive it.
                     EXPECT_TRUE(store.loginsEnabled());
                     throw std::runtime_error("taken back");
                 });
             } catch (const std::runtime_error&) {
             }
         },
         false},
        {"its own administrator, then a restore of the library before it",
         [&](LibraryStore& store, const std::string&, const fs::path& backup) {
             admin(store);
             EXPECT_TRUE(store.loginsEnabled());
             // The backup is older than the administrator, so the staff are gone again although
             // the mode was last read as true.
             store.restore(backup, std::nullopt, Date::fromDatabase(1'700'000'060));
         },
         false},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        std::string path = folder.file("L.sqlite");
        LibraryStore store(path, std::nullopt);
        SQLiteDatabase db(path, std::nullopt);
        addBook(db);
        db.execute(
            "INSERT INTO students(admission_number, first_name, last_name, added_at) "
            "VALUES('S1', 'Ada', 'Lovelace', 1700000000)");
        fs::path backup = store.backUp(Date::fromDatabase(1'700'000'000));
        // This read fills the kept mode with false. Without it the change would meet a store that
        // keeps nothing yet, and a stale answer couldn't show.
        ASSERT_FALSE(store.loginsEnabled()) << c.name;
        // A lend of its own between: a change of other rows, after which the kept mode still holds.
        store.checkOut(1, 1, {}, Date::fromDatabase(1'700'000'000));
        ASSERT_FALSE(store.loginsEnabled()) << c.name;
        c.change(store, path, backup);
        EXPECT_EQ(store.loginsEnabled(), c.enabled) << c.name;
        // The first read may have renewed the kept mode; the second has to give the same answer
        // from it.
        EXPECT_EQ(store.loginsEnabled(), c.enabled) << c.name << ", read again";
    }
}

// When the staff can't be read the store errs towards asking for a sign-in, and doesn't open up as
// it would for a library without staff.
TEST(StoreFrame, AnUnreadableStaffTableStillAsksForSignIn) {
    TempFolder folder;
    std::string path = folder.file("L.sqlite");
    LibraryStore local(path, std::nullopt);
    SQLiteDatabase other(path, std::nullopt);
    // With foreign keys on, SQLite deletes the rows of a dropped table first and checks what
    // refers to them. Switching them off lets the table go regardless.
    other.execute("PRAGMA foreign_keys = OFF");
    other.execute("DROP TABLE staff");
    EXPECT_TRUE(local.loginsEnabled());
    // For the first run it counts as finding no administrator: still to be set up, nothing marked.
    EXPECT_TRUE(local.onboardingState());
    EXPECT_EQ(local.setting("onboardingDone"), std::nullopt);
}

TEST(StoreFrame, AssetsAndTheLastBackupTime) {
    LibraryStore store(":memory:", std::nullopt);
    EXPECT_EQ(store.asset("familySecret"), std::nullopt);
    store.setAsset("familySecret", Bytes{1, 2});
    store.setAsset("familySecret", Bytes{3});
    EXPECT_EQ(store.asset("familySecret"), Bytes{3});
    // Empty bytes are a value of their own, distinct from nullopt, which removes the asset.
    store.setAsset("empty", Bytes{});
    EXPECT_EQ(store.asset("empty"), Bytes{});
    store.setAsset("familySecret", std::nullopt);
    EXPECT_EQ(store.asset("familySecret"), std::nullopt);

    EXPECT_EQ(store.lastBackupAt(), std::nullopt);
    // Stored as whole seconds, cut off and not rounded: 1.9 becomes 1, and 1700000000.5 reads back
    // as 1700000000.
    store.setLastBackupAt(Date(1.9));
    EXPECT_EQ(store.setting("lastBackupAt"), "1");
    store.setLastBackupAt(Date(1700000000.5));
    store.setLastBackupAt(std::nullopt);  // keeps the time before
    EXPECT_EQ(store.lastBackupAt(), Date(1700000000));
    // Reading takes more than writing produces: fractions and negative times stand as they are,
    // while text that isn't a number counts as no backup.
    for (auto [text, read] : std::initializer_list<std::pair<const char*, std::optional<Date>>>{
             {"abc", std::nullopt}, {"", std::nullopt}, {"1700000000.25", Date(1700000000.25)}, {"-5", Date(-5)}}) {
        store.setSetting("lastBackupAt", text);
        EXPECT_EQ(store.lastBackupAt(), read) << text;
    }
}

TEST(StoreFrame, TwoStoresOnOneFileSeeEachOthersWrites) {
    TempFolder folder;
    std::string path = folder.file("Library.sqlite");
    Bytes key(32, 0x42);
    LibraryStore desktop(path, key), server(path, key);
    // The number means nothing in itself. It is compared with an earlier one from the same store
    // to see whether another connection has written.
    int64_t seen = desktop.dataVersion();
    EXPECT_EQ(desktop.dataVersion(), seen);  // nothing written elsewhere yet
    desktop.setSetting("lastImportAt", "5");
    EXPECT_EQ(desktop.dataVersion(), seen);  // its own writes don't count

    LibrarySettings changed = server.settings();
    changed.loanDays = 21;
    changed.schoolName = "Hill School";
    server.saveSettings(changed);
    EXPECT_NE(desktop.dataVersion(), seen);
    EXPECT_EQ(desktop.settings().loanDays, 21);
    EXPECT_EQ(desktop.settings().schoolName, "Hill School");

    seen = server.dataVersion();
    // Changes the settings as they are stored now, so the name saved by the other store survives
    // while the loan days go from 21 to 7.
    desktop.updateSettings([](LibrarySettings& s) { s.loanDays = 7; });
    EXPECT_NE(server.dataVersion(), seen);
    EXPECT_EQ(server.settings().loanDays, 7);
    EXPECT_EQ(server.settings().schoolName, "Hill School");
}

TEST(StoreFrame, ARemoteStoreFetchesTheServersStateOnce) {
    Bytes logo{0x89, 'P', 'N', 'G'};
    auto backend = serverWith("Hill School", logo);
    LibraryStore store(backend);
    EXPECT_TRUE(store.isRemote());
    EXPECT_TRUE(store.keepsNothingOnDisk());
    // Both are fetched while the store is made, so the reads of settings and logo below need no
    // further call.
    EXPECT_EQ(backend->callNames(), (std::vector<std::string>{"settings", "asset"}));
    EXPECT_EQ(backend->calls[1].body, (Json{{"key", "schoolLogo"}}));
    EXPECT_EQ(store.settings().schoolName, "Hill School");
    EXPECT_EQ(store.schoolLogo(), logo);
    EXPECT_EQ(store.remoteCache().revision, 1);

    // Unchanged revision, settings fetched before: nothing more is asked.
    EXPECT_FALSE(store.refreshRemoteCache());
    EXPECT_EQ(backend->calls.size(), 2u);

    backend->serverInfo.revision = 2;
    backend->serverInfo.loginsEnabled = true;
    backend->replies.erase("settings");  // a failed fetch keeps the settings
    backend->failures.insert({"asset", RemoteFailure(RemoteFailure::Kind::unreachable, "gone")});
    // True because the revision went from 1 to 2, although both fetches fail. The new revision and
    // the sign-in flag come from the server's info and not from those calls.
    EXPECT_TRUE(store.refreshRemoteCache());
    EXPECT_EQ(store.settings().schoolName, "Hill School");
    EXPECT_EQ(store.schoolLogo(), std::nullopt);  // a failed logo fetch clears it
    EXPECT_TRUE(store.loginsEnabled());
    EXPECT_EQ(store.remoteRevision(), 2);

    // Values that answer from the cache or with a fixed value.
    EXPECT_EQ(store.dataVersion(), 0);
    EXPECT_FALSE(store.onboardingState());
    store.setOnboardingDone();
    EXPECT_EQ(store.setting("onboardingDone"), std::nullopt);  // the local copy stays empty
    EXPECT_EQ(store.scratchBackupFolder(), store.backupFolder());
}

// A server whose settings equal the defaults looks the same as one not yet fetched from, so the
// store fetches again at an unchanged revision, yet still answers false.
TEST(StoreFrame, ARemoteStoreWithDefaultSettingsKeepsAsking) {
    auto backend = serverWith("", std::nullopt);
    LibraryStore store(backend);
    EXPECT_EQ(backend->calls.size(), 2u);
    EXPECT_FALSE(store.refreshRemoteCache());  // revision unchanged, but settings still the defaults
    EXPECT_EQ(backend->callNames(), (std::vector<std::string>{"settings", "asset", "settings", "asset"}));
}

// The server's info is asked for first. Its failure leaves the constructor unchanged, before
// settings or logo are requested.
TEST(StoreFrame, ARemoteStoreIsNotMadeWhenTheServerCantBeAsked) {
    auto backend = serverWith("Hill School", std::nullopt);
    backend->infoFailure = RemoteFailure(RemoteFailure::Kind::incompatible, "That address isn't a Vevuvez server.");
    try {
        LibraryStore store(backend);
        FAIL() << "made a store";
    } catch (const RemoteFailure& e) {
        EXPECT_EQ(e, *backend->infoFailure);
    }
    EXPECT_TRUE(backend->calls.empty());
}

TEST(StoreFrame, RemoteAssetsGoToTheServer) {
    auto backend = serverWith("Hill School", std::nullopt);
    LibraryStore store(backend);
    backend->calls.clear();
    backend->reply("setAsset", Json::object());
    // The bytes FF D8 01 are /9gB in Base64. The store also keeps the new logo, so it can be read
    // back without a fetch.
    store.setAsset("schoolLogo", Bytes{0xFF, 0xD8, 1});
    EXPECT_EQ(backend->calls.back().body, (Json{{"key", "schoolLogo"}, {"data", "/9gB"}}));
    EXPECT_EQ(store.schoolLogo(), (Bytes{0xFF, 0xD8, 1}));
    store.setAsset("familyLinkQueue", std::nullopt);
    // A removal is sent as null data, and an asset under another key leaves the kept logo alone.
    EXPECT_EQ(backend->calls.back().body, (Json{{"key", "familyLinkQueue"}, {"data", nullptr}}));
    EXPECT_EQ(store.schoolLogo(), (Bytes{0xFF, 0xD8, 1}));

    backend->failures.insert({"setAsset", RemoteFailure(RemoteFailure::Kind::unreachable, "gone")});
    EXPECT_THROW(store.setAsset("schoolLogo", std::nullopt), RemoteFailure);
    EXPECT_EQ(store.schoolLogo(), (Bytes{0xFF, 0xD8, 1}));  // a failed call changes nothing
    // The server still refuses setAsset, so this meets the same failure as above, but the caller
    // gets no exception.
    store.assignSchoolLogo(std::nullopt);                   // the plain assignment swallows it

    backend->reply("asset", "AQI=");
    // The text AQI= decodes to the bytes 1 and 2.
    EXPECT_EQ(store.asset("familySecret"), (Bytes{1, 2}));
    EXPECT_EQ(backend->calls.back().body, (Json{{"key", "familySecret"}}));
}

// The texts have to match exactly, capitals included: onloan isn't onLoan, and an unknown text
// gives nullopt and no default.
TEST(StoreFrame, ScanPreferenceTexts) {
    using P = LibraryStore::ScanPreference;
    EXPECT_EQ(rawValue(P::onLoan), "onLoan");
    EXPECT_EQ(fromRawValue<P>("available"), P::available);
    EXPECT_EQ(fromRawValue<P>("onloan"), std::nullopt);
    EXPECT_EQ(apiEncode(P::any), Json("any"));
}
