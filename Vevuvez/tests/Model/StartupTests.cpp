/*
 * Runs the application model's start-up against real library files, a served library and saved
 * JSON settings, and checks what staff would see afterwards. Constructing an AppModel from
 * startingEnvironment() begins the work in the background; a test then calls finishOpening() for a
 * local library or reachSavedServer() for a saved server, which pump the event queue until the
 * answer has been adopted. The library path, the key vault and a hand-driven clock are shared by
 * the models a test makes in turn, so a second model finds the file and key the first one left.
 * ExitTest adds a store opened with a known key and a model that doesn't start up, for the rules
 * on leaving the student window. The application's clock, the language and the saved secrets
 * outlive a fixture, so whoever changes them puts them back.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <thread>

#include "OstrinLocalisation/Translator.hpp"
#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Model/KioskModel.hpp"
#include "Vevuvez/Shell/RootView.hpp"
#include "Vevuvez/tests/Support/DesktopTestSupport.hpp"
#include "Vevuvez/tests/Support/ServedLibrary.hpp"
#include "VevuvezKit/API/HTTPRemoteBackend.hpp"
#include "VevuvezKit/API/LibraryAPI.hpp"
#include "VevuvezKit/Database/SQLiteDatabase.hpp"
#include "VevuvezKit/Mail/Mailer.hpp"
#include "VevuvezKit/Records/LibraryError.hpp"
#include "VevuvezKit/Roster/StudentSource.hpp"
#include "VevuvezKit/Security/KeyVault.hpp"
#include "VevuvezKit/Security/LibraryKey.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezKit/tests/Support/TestSupport.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"
#include "VevuvezWebServer/tests/Support/WebProgram.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/TestKit.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;

namespace {

// Keys kept in memory, so a test can hold the right key or a wrong one.
struct MemoryVault : KeyVault {
    std::map<std::string, LibraryKey> keys;
    // Set by a save and not cleared by deleteKey. Atomic because the library is opened, and its
    // key saved, on a worker while the test's thread reads the flag.
    std::atomic<bool> saved{false};
    std::optional<LibraryKey> loadKey(const std::string& path) const override {
        auto found = keys.find(path);
        // An unknown path gives no key rather than an error, which is how the first opening of a
        // new library finds the vault.
        if (found == keys.end()) return std::nullopt;
        return found->second;
    }
    void saveKey(const LibraryKey& key, const std::string& path) override {
        // A second save for the same path replaces the key, so tests can plant a wrong one over
        // the right one.
        keys.insert_or_assign(path, key);
        saved = true;
    }
    void deleteKey(const std::string& path) noexcept override { keys.erase(path); }
};

// Base members are built before these, so `folder` is ready when `path` is worked out from it. The
// vault is shared by pointer, so the test can look into it after a model has gone.
struct StartupTest : ::testing::Test, vvdesktop::ModelFixture {
    std::shared_ptr<ui::ManualClock> uiClock = std::make_shared<ui::ManualClock>();
    std::shared_ptr<MemoryVault> vault = std::make_shared<MemoryVault>();
    std::string path = (folder.path / "Library.sqlite").string();

    void SetUp() override { ui::Application::shared().setClock(uiClock); }
    void TearDown() override {
        // What is still queued runs while the hand-driven clock is in place; the system clock
        // returns afterwards because the Application object is shared with the tests that follow.
        ui::Application::shared().processEvents();
        ui::Application::shared().setClock(std::make_shared<ui::SystemClock>());
    }
    // Each call hands out the same vault. A model made later in the same test can therefore open
    // the encrypted library that an earlier one created.
    AppModel::Environment startingEnvironment() {
        AppModel::Environment e = environment();
        e.vault = vault;
        e.startsUp = true;
        return e;
    }
    // The stream is a temporary, so the file is flushed and closed by the time this returns and a
    // model made next reads the whole text.
    void write(const std::string& name, const std::string& text) { std::ofstream(folder.path / name) << text; }
    // A library of `books` books with titles of `bytes` random bytes.
    void makeLargeLibrary(int books, int bytes, bool setUp = true,
                          const std::function<void(LibraryStore&)>& more = {}) {
        {
            // A vault of its own makes the key, and only the keys are copied across, so the
            // fixture's `saved` flag stays false. It is declared before the store so that it
            // outlives it.
            MemoryVault first;
            auto made = LibraryStore::open(path, std::nullopt, first);
            vault->keys = first.keys;
            if (setUp) made->setOnboardingDone();
            // Runs before the bulk insert, while the library is still small and open for ordinary
            // store calls.
            if (more) more(*made);
            vvtest::addStudent(*made, "S1", "Ada", "Lovelace");
            auto& db = LibraryStore::Internals(*made).db_;
            // One statement makes all the rows: n counts from 1 to `books`, giving barcodes B1, B2
            // and so on. hex() writes two characters for each random byte, so 2000 bytes make a
            // title of over 4000 characters, and 18000 such books come to more than 72 million
            // characters.
            db.execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                       std::to_string(books) +
                       ") INSERT INTO books (barcode, title, authors, added_at) SELECT 'B' || i, 'Book ' || i || ' ' "
                       "|| hex(randomblob(" +
                       std::to_string(bytes) + ")), 'Author', 1800000000 FROM n");
            // Moves the write-ahead log into the main file and empties it. Without this the rows
            // could still be in the log, and the file's size and last pages would not show them.
            db.execute("PRAGMA wal_checkpoint(TRUNCATE)");
        }
    }
    // The same, then 16 bytes of a page among the books overwritten.
    void makeDamagedLibrary(int books, int bytes, bool setUp = true) {
        makeLargeLibrary(books, bytes, setUp);
        // The store is closed by now and its log folded in, so the size covers every page.
        auto size = std::filesystem::file_size(path);
        // Opening for both reading and writing keeps the contents; writing alone would empty the
        // file.
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        // Goes to byte 1000 of the third page from the end, taking pages of 4096 bytes. With 100
        // pages that is 97 * 4096 + 1000 = 398312. The subtraction is unsigned, so the file must
        // have more than three pages; the bulk insert sees to that.
        file.seekp(std::streamoff((size / 4096 - 3) * 4096 + 1000));
        file << std::string(16, '\x5a');
    }
    // The first contact with the saved server, made on a worker, has its answer.
    void reachSavedServer(AppModel& model) {
        // The flag must be up as soon as the constructor returns, which shows that the contact is
        // made beside the window and not before it.
        EXPECT_TRUE(model.isReachingSavedServer.peek());
        // Waits in real time, at least 20 s in all before giving up, because the answer comes from
        // a worker and is adopted only when events are processed.
        for (int i = 0; i < 2000 && model.isReachingSavedServer.peek(); ++i) {
            ui::Application::shared().processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // A failed ASSERT returns from this helper alone; the calling test carries on and records
        // its own failures.
        ASSERT_FALSE(model.isReachingSavedServer.peek());
    }
    // Lets the worker finish and the clock run past the opening screen's shortest time.
    void finishOpening(AppModel& model) {
        // Two kinds of time must pass: real time for the worker, through the sleep, and the
        // hand-driven clock for the opening screen, 0.1 s a turn. Pumping events in each turn lets
        // both results reach the model.
        for (int i = 0; i < 1000 && model.isOpeningLibrary.peek(); ++i) {
            ui::Application::shared().processEvents();
            uiClock->advance(0.1);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_FALSE(model.isOpeningLibrary.peek());
    }
};

TEST_F(StartupTest, WithoutASavedServerANewEncryptedLibraryIsOpenedAndAdopted) {
    // Files that don't say which server to use count as none.
    for (const char* saved : {"", R"({"colour": "blue"})", R"({"address": "10.0.0.2"})", "not json"}) {
        SCOPED_TRACE(saved);
        // The folder is shared by all the passes, so the last pass's file has to go first. The
        // empty entry then stands for no file at all, since nothing is written for it.
        std::filesystem::remove(folder.path / "server.json");
        if (*saved) write("server.json", saved);
        AppModel model(startingEnvironment());
        EXPECT_TRUE(model.isOpeningLibrary.peek());
        // False in each pass for different reasons: the first makes a new library, and the later
        // ones open that same library, encrypted already, with the key the vault kept.
        EXPECT_FALSE(model.openingEncrypts.peek());
        EXPECT_FALSE(model.connectionProblem.peek());
        finishOpening(model);
        ASSERT_TRUE(model.store);
        EXPECT_FALSE(model.store->isRemote());
        EXPECT_TRUE(model.store->isEncrypted());
        EXPECT_EQ(SQLiteDatabase::isPlainSQLite(path), false);
        EXPECT_EQ(model.section.peek(), Section::desk);
        EXPECT_EQ(model.kiosk->store, model.store);
        EXPECT_FALSE(model.alertMessage.peek());
    }
}

TEST_F(StartupTest, APlainLibraryIsEncryptedWithEveryRowKept) {
    {
        // No key makes an unencrypted library. The scope closes it before the model starts, so the
        // file is complete and free when it is converted.
        LibraryStore plain(path, std::nullopt);
        plain.setOnboardingDone();
        vvtest::addBook(plain, "B1", "Holes");
        vvtest::addBook(plain, "B2", "Wonder");
        vvtest::addStudent(plain, "S1", "Ada", "Lovelace");
    }
    AppModel model(startingEnvironment());
    // Known as soon as the model is built, before the worker finishes, so the opening screen can
    // say so from the start.
    EXPECT_TRUE(model.openingEncrypts.peek());
    finishOpening(model);
    ASSERT_TRUE(model.store);
    EXPECT_TRUE(model.store->isEncrypted());
    EXPECT_EQ(SQLiteDatabase::isPlainSQLite(path), false);
    // The rows are read through the model's own lists, so they were carried over by the conversion
    // and also loaded after it.
    EXPECT_EQ(model.books.peek().size(), 2u);
    EXPECT_EQ(model.students.peek().size(), 1u);
}

TEST_F(StartupTest, TheOpeningScreenStaysForTheShortestTimeOnTheClock) {
    AppModel model(startingEnvironment());
    // The clock stands at 0.05 s when the answer is taken in below, then at 0.39 s with the screen
    // still up, then at 0.41 s with it gone. The shortest time therefore lies between the last
    // two.
    uiClock->advance(0.05);  // the library took 50 ms to open
    // The worker's answer is in, however long the computer took to open and check the library.
    ASSERT_TRUE(ui::waitForBackgroundWork(60));
    // The key was saved, so the worker really got as far as making the library and the screen is
    // waiting on the clock alone.
    ASSERT_TRUE(vault->saved);
    ui::Application::shared().processEvents();
    EXPECT_TRUE(model.isOpeningLibrary.peek());
    uiClock->advance(0.34);
    ui::Application::shared().processEvents();
    EXPECT_TRUE(model.isOpeningLibrary.peek());
    // The store is held back along with the screen, so nothing can use the library before it
    // shows.
    EXPECT_FALSE(model.store);
    uiClock->advance(0.02);
    ui::Application::shared().processEvents();
    EXPECT_FALSE(model.isOpeningLibrary.peek());
    EXPECT_TRUE(model.store);
}

TEST_F(StartupTest, AModelGoneBeforeTheLibraryOpensDropsTheResult) {
    { AppModel model(startingEnvironment()); }
    // The work goes on after its model is destroyed. Waiting here makes sure its result is ready
    // to be delivered to nobody.
    ASSERT_TRUE(ui::waitForBackgroundWork(60));
    ASSERT_TRUE(vault->saved) << "the library was made and opened";
    for (int i = 0; i < 4; ++i) {
        uiClock->advance(1);  // past the opening screen's shortest time
        ui::Application::shared().processEvents();
    }
    // The library the gone model would have adopted was let go: its last connection closed, so
    // SQLite took away the write-ahead log that every open connection of the file keeps.
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_FALSE(std::filesystem::exists(path + "-wal")) << "the opened library is still held";
    // The counterpart of the check above: with a connection open the log does appear, so its
    // absence means the library was released.
    auto held = LibraryStore::open(path, std::nullopt, *vault);
    EXPECT_TRUE(std::filesystem::exists(path + "-wal")) << "an open library shows by its log";
}

TEST_F(StartupTest, AWrongKeyShowsTheKeyScreenAndADamagedFileTheAlert) {
    {
        MemoryVault first;
        // The returned store is a temporary and closes at once. Its key stays in a vault that ends
        // with this scope, so the fixture's vault doesn't know it.
        LibraryStore::open(path, std::nullopt, first);
    }
    // A valid key for the right path, but not the one the file was encrypted with.
    vault->keys.insert_or_assign(path, LibraryKey::random());
    {
        AppModel model(startingEnvironment());
        finishOpening(model);
        EXPECT_FALSE(model.store);
        ASSERT_TRUE(model.libraryKeyProblem.peek());
        EXPECT_EQ(*model.libraryKeyProblem.peek(), LibraryError::libraryKeyWrong().description());
        EXPECT_FALSE(model.alertMessage.peek());
    }

    // The file, its companion with the .key ending and the remembered key all go, so the second
    // half isn't read as another wrong key.
    std::filesystem::remove(path);
    std::filesystem::remove(path + ".key");
    vault->keys.clear();
    std::string damaged("SQLite format 3");
    // Added by hand because a string built from a literal ends at the first NUL, and the header of
    // an SQLite file is these 15 characters followed by one. The file thus looks like a plain
    // database whose content makes no sense.
    damaged.push_back('\0');
    damaged.append(4096, '\x5a');
    write("Library.sqlite", damaged);
    AppModel model(startingEnvironment());
    finishOpening(model);
    EXPECT_FALSE(model.store);
    EXPECT_FALSE(model.libraryKeyProblem.peek());
    ASSERT_TRUE(model.alertMessage.peek());
    const std::string& alert = *model.alertMessage.peek();
    const std::string lead = "The library database couldn't be opened.\n";
    EXPECT_EQ(alert.substr(0, lead.size()), lead) << alert;
    // The lead alone isn't enough: some reason must follow it. The reason's wording is left open
    // here.
    EXPECT_GT(alert.size(), lead.size());
}

TEST_F(StartupTest, ASavedServerThatCantBeReachedGivesTheConnectionProblemAndNoLocalFile) {
    write("server.json", R"({"address": "127.0.0.1:1", "userName": "head"})");
    std::string expected;
    try {
        // The same failure is provoked directly, so the expected words are those of this machine's
        // transport and needn't be written out here. If nothing were thrown, `expected` would stay
        // empty and the test would stop below.
        HTTPRemoteBackend("http://127.0.0.1:1").info();
    } catch (const RemoteFailure& failure) {
        expected = failure.description();
    }
    ASSERT_FALSE(expected.empty());
    AppModel model(startingEnvironment());
    // A saved server takes the place of the local library, so there is no opening screen and no
    // store until the server answers.
    EXPECT_FALSE(model.isOpeningLibrary.peek());
    EXPECT_FALSE(model.store);
    reachSavedServer(model);
    // The transport's own words carry how long the refusal took.
    const auto timeless = [](const std::string& text) {
        // Turns "after 3 ms" and "after 12 ms" into the same text, so two refusals of different
        // length compare equal.
        return std::regex_replace(text, std::regex("after [0-9]+ ms"), "after … ms");
    };
    ASSERT_TRUE(model.connectionProblem.peek());
    EXPECT_EQ(timeless(*model.connectionProblem.peek()), timeless(expected));
    EXPECT_EQ(model.connectAddress.peek(), "127.0.0.1:1");
    EXPECT_EQ(model.connectUser.peek(), "head");
    EXPECT_EQ(model.loginUsername.peek(), "head");
    // One more round of events, so that anything still queued has had its chance to create a local
    // file before the check.
    ui::Application::shared().processEvents();
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(StartupTest, ASavedServerIsUsedAtOnceAndNoLocalFileIsTouched) {
    vvdesktop::ServedLibrary served;
    vvtest::ServingWeb& web = *served.web;
    // The closing slash is kept on purpose: the connect form must show the address exactly as it
    // was saved.
    const std::string address = web.address() + "/";
    write("server.json", R"({"address": ")" + address + R"(", "userName": "head"})");
    {
        AppModel model(startingEnvironment());
        EXPECT_FALSE(model.isOpeningLibrary.peek());
        reachSavedServer(model);
        // The message is built only when the expectation fails, and then there is a problem to
        // dereference.
        EXPECT_FALSE(model.connectionProblem.peek()) << *model.connectionProblem.peek() << web.output();
        ASSERT_TRUE(model.store);
        EXPECT_TRUE(model.store->isRemote());
        // The server's sign-in rule came with the store: its administrator turns logins on here.
        EXPECT_TRUE(model.loginsEnabled.peek());
        EXPECT_EQ(model.connectAddress.peek(), address);
        EXPECT_EQ(model.loginUsername.peek(), "head");
        ui::Application::shared().processEvents();
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    // No key was made either, so the local library was not even begun.
    EXPECT_TRUE(vault->keys.empty());

    // The saved settings stay the same and only the server goes, so the second model takes the
    // same path and ends with the problem instead of a store. It must not fall back to a local
    // file.
    web.stop(SIGTERM);
    AppModel model(startingEnvironment());
    reachSavedServer(model);
    EXPECT_FALSE(model.store);
    ASSERT_TRUE(model.connectionProblem.peek());
    EXPECT_FALSE(model.connectionProblem.peek()->empty());
    EXPECT_FALSE(model.isOpeningLibrary.peek());
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(StartupTest, AnAddressThatIsNoServerAddressIsRefusedWithAnExample) {
    try {
        // Nothing but blanks has no host to try, so it is refused with the same kind of failure as
        // a server that doesn't answer.
        AppModel::makeRemoteStore("   ");
        FAIL() << "made a store";
    } catch (const RemoteFailure& failure) {
        EXPECT_EQ(failure.kind(), RemoteFailure::Kind::unreachable);
        EXPECT_EQ(failure.description(), "That isn't a server address. Try something like http://192.168.1.20:8080.");
    }
}

TEST_F(StartupTest, SharingIsReadButNothingIsStarted) {
    write("sharing.json", R"({"enabled": true, "port": 9000})");
    AppModel model(startingEnvironment());
    EXPECT_TRUE(model.shareEnabled.peek());
    EXPECT_EQ(model.sharePort.peek(), 9000);
    // Checked before the library has opened: the wish to share has been read, but the server still
    // stands at stopped.
    EXPECT_EQ(model.shareServer->status().state, web::EmbeddedServerStatus::State::stopped());
    finishOpening(model);

    // A text where a boolean belongs counts as off, and the port that isn't given becomes 8080.
    // Neither stops the model from starting.
    write("sharing.json", R"({"enabled": "yes"})");
    AppModel other(startingEnvironment());
    EXPECT_FALSE(other.shareEnabled.peek());
    EXPECT_EQ(other.sharePort.peek(), 8080);
    finishOpening(other);
}

TEST_F(StartupTest, TheAppearanceTextsCompareExactly) {
    auto prefs = std::make_shared<platform::Preferences>(folder.path / "Preferences.json");
    // Two spellings are known, with their capitals. "dark" differs from "Dark" in one letter and
    // falls back to the system's appearance, as the unknown "Blue" does.
    for (auto [stored, expected] :
         std::vector<std::pair<std::string, AppAppearance>>{{"Dark", AppAppearance::dark},
                                                            {"Light", AppAppearance::light},
                                                            {"dark", AppAppearance::system},
                                                            {"Blue", AppAppearance::system}}) {
        prefs->set("LVAppearance", stored);
        AppModel::Environment e = environment();
        // Replaces the preferences from environment() with the object this test writes to, so each
        // pass's new model reads the text just set.
        e.preferences = prefs;
        AppModel model(e);
        EXPECT_EQ(model.appearance.peek(), expected) << stored;
    }
}

// ─── The student window's way out ────────────────────────────────────────────────────────────

struct ExitTest : StartupTest {
    Bytes key = LibraryKey::random().bytes;
    std::shared_ptr<LibraryStore> store = std::make_shared<LibraryStore>(path, key);
    AppModel model{environment()};
};

TEST_F(ExitTest, ThePINAloneLetsOutWhileNobodyIsSignedIn) {
    struct Case {
        bool logins;
        std::string pin;  // as typed by staff
        bool needsSecret;
        std::vector<std::pair<std::string, bool>> tries;
    };
    // Staff's PIN is trimmed when it is set, but what is typed at the exit is compared as it
    // stands, capitals included: a PIN set as " \t1234 " opens to "1234" and not to " 1234". With
    // no PIN no text passes exitCheck, even where no secret is needed, so exitNeedsSecret has to
    // be asked first. Logins switched on need a secret even without a PIN.
    const std::vector<Case> cases = {
        {false, "", false, {{"", false}, {"1234", false}}},
        {true, "", true, {{"", false}, {"1234", false}}},
        {false, "1234", true, {{"1234", true}, {" 1234", false}, {"1234 ", false}, {"123", false}}},
        {true, " \t1234 ", true, {{"1234", true}, {" 1234", false}}},
        {true, "Ab9", true, {{"Ab9", true}, {"ab9", false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pin + (c.logins ? " logins on" : " logins off"));
        model.loginsEnabled = c.logins;
        // An empty PIN clears the one before, so each case starts from its own setting.
        model.setStudentExitPIN(c.pin);
        EXPECT_EQ(model.kiosk->exitNeedsSecret(), c.needsSecret);
        for (const auto& [typed, lets] : c.tries) EXPECT_EQ(model.kiosk->exitCheck(typed), lets) << typed;
    }
}

TEST_F(ExitTest, ThePINIsKeptTrimmedAsASaltedHash) {
    const int64_t revision = model.languageRevision.peek();
    model.setStudentExitPIN(" 1234 ");
    // Setting a PIN raises the revision by exactly one, which lets views that follow it redraw.
    EXPECT_EQ(model.languageRevision.peek(), revision + 1);
    // A fresh object reads the file again, so this sees what reached the disk and not what the
    // model holds in memory.
    platform::Preferences stored(folder.path / "Preferences.json");
    const std::string kept = stored.stringValue("LVStudentExitPIN", "");
    EXPECT_TRUE(kept.starts_with("pbkdf2-sha256$25000$")) << kept;
    EXPECT_EQ(kept.find("1234"), std::string::npos);
    EXPECT_TRUE(model.studentExitPINMatches("1234"));
    // The same PIN again takes a new salt.
    model.setStudentExitPIN("1234");
    EXPECT_NE(platform::Preferences(folder.path / "Preferences.json").stringValue("LVStudentExitPIN", ""), kept);

    // A damaged hash lets nobody out, but still asks for a secret.
    model.environment().preferences->set("LVStudentExitPIN", "pbkdf2-sha256$25000$not base64$");
    EXPECT_TRUE(model.studentExitNeedsSecret());
    EXPECT_FALSE(model.checkStudentWindowExit("1234"));

    // Blanks trim to nothing, which removes the PIN along with the need for a secret.
    model.setStudentExitPIN("  ");
    EXPECT_FALSE(model.hasStudentExitPIN());
    EXPECT_FALSE(model.studentExitNeedsSecret());
}

TEST_F(ExitTest, APINKeptByAnOlderVersionOpensAndIsThenKeptHashed) {
    // The second old form is the PIN's bytes sealed by the platform's data protection and stored
    // as base64; the first is the PIN in plain text.
    const std::optional<Bytes> sealed =
        platform::DataProtection(folder.path / "Protection").protect(Bytes{'9', '8', '7', '6'});
    ASSERT_TRUE(sealed);
    platform::Preferences& prefs = *model.environment().preferences;
    for (const std::string& older : {std::string("4321"), base64Encode(*sealed)}) {
        SCOPED_TRACE(older);
        const std::string typed = older == "4321" ? "4321" : "9876";
        prefs.set("LVStudentExitPIN", older);
        AppModel& reading = model;
        EXPECT_TRUE(reading.studentExitNeedsSecret());
        // The leading blank makes this a miss. A miss must not rewrite the stored value, or the
        // old PIN would be lost before anyone had proved it.
        EXPECT_FALSE(reading.checkStudentWindowExit(" " + typed));
        EXPECT_EQ(prefs.stringValue("LVStudentExitPIN", ""), older) << "kept until it matches";
        // The first match is the moment of change: the typed PIN is known to be right, so it can
        // be hashed and stored in place of the old form.
        EXPECT_TRUE(reading.checkStudentWindowExit(typed));
        const std::string now = prefs.stringValue("LVStudentExitPIN", "");
        EXPECT_TRUE(now.starts_with("pbkdf2-sha256$")) << now;
        // This check goes by the new hash, which shows that the changeover kept the same PIN.
        EXPECT_TRUE(reading.checkStudentWindowExit(typed));
        EXPECT_FALSE(reading.checkStudentWindowExit(typed + "0"));
    }
}

TEST_F(ExitTest, ASignedInPersonSignsInForRealSoWrongTriesLockTheAccount) {
    StaffMember head = vvtest::addAdministrator(*store);
    model.store = store;
    model.loginsEnabled = true;
    model.currentStaff = head;
    model.setStudentExitPIN("1234");
    // With someone signed in, the exit takes that person's password and goes through the real
    // sign-in, so failures count against the account.
    EXPECT_TRUE(model.kiosk->exitCheck("correct horse"));
    EXPECT_FALSE(model.kiosk->exitCheck("1234"));  // the PIN is not enough for a signed-in person
    // Starts at 1 because the PIN tried above was already one wrong password. If five locked the
    // account, that one and four more here would make five.
    for (int i = 1; i < LibraryStore::wrongPasswordsToLock; ++i) EXPECT_FALSE(model.kiosk->exitCheck("wrong"));
    EXPECT_FALSE(model.kiosk->exitCheck("correct horse guess"));
    // Even the right password is refused now, so the refusal comes from the lock and not from the
    // text.
    EXPECT_FALSE(model.kiosk->exitCheck("correct horse"));

    // A second connection to the file finds the account locked.
    LibraryStore other(path, key);
    EXPECT_THROW(other.signIn("head", "correct horse", clock), LibraryError);
}

TEST_F(ExitTest, AModelThatIsGoneLetsTheWindowClose) {
    // Copies of the callbacks, first taken from the fixture's model to give the variables their
    // type and then replaced by those of a model that is about to go.
    auto check = model.kiosk->exitCheck;
    auto needs = model.kiosk->exitNeedsSecret;
    {
        AppModel gone(environment());
        check = gone.kiosk->exitCheck;
        needs = gone.kiosk->exitNeedsSecret;
    }
    // The callbacks outlive their model and must notice that it has gone. They then let the window
    // close without a secret, since nobody could be shut in by a model that no longer exists.
    EXPECT_TRUE(check("anything"));
    EXPECT_FALSE(needs());
}

}  // namespace

TEST_F(StartupTest, SavedSecretsAndStaffAreReadAndNewTranslationsRedraw) {
    // Both secrets are saved outside the library, before any model exists, and are emptied again
    // at the end so that later tests don't find them.
    ASSERT_TRUE(Mailer::savePassword("smtp secret"));
    ASSERT_TRUE(SyncSecrets::save("wonde token", StudentSourceKind::wonde));
    {
        AppModel first(startingEnvironment());
        finishOpening(first);
        ASSERT_TRUE(first.store);
        // The library must name this source, as the token read below belongs to it. The first
        // model ends with its scope, and the second opens the same file with the key left in the
        // vault.
        first.store->updateSettings([](LibrarySettings& s) { s.studentSyncSource = "wonde"; });
        vvtest::addAdministrator(*first.store);
        ui::Application::shared().processEvents();
    }
    AppModel model(startingEnvironment());
    // The mail password is there before the library has opened, while the school system's token is
    // looked at only afterwards, once the settings have said which source is in use.
    EXPECT_EQ(model.mailPassword.peek(), "smtp secret");
    finishOpening(model);
    EXPECT_EQ(model.schoolSystem->token.peek(), "wonde token");
    ASSERT_EQ(model.staffList.peek().size(), 1u);
    EXPECT_EQ(model.staffList.peek()[0].username, "head");
    EXPECT_TRUE(model.loginsEnabled.peek());

    const int64_t before = model.languageRevision.peek(), kioskBefore = model.kiosk->languageRevision.peek();
    // The language belongs to the whole process. After an event round both the desk's and the
    // kiosk's revisions must have moved, so both windows redraw; English is put back for the tests
    // that follow.
    ostrin::Translator::setLanguage(ostrin::AppLanguage::french, std::nullopt);
    ui::Application::shared().processEvents();
    EXPECT_GT(model.languageRevision.peek(), before);
    EXPECT_GT(model.kiosk->languageRevision.peek(), kioskBefore);
    ostrin::Translator::setLanguage(ostrin::AppLanguage::english, std::nullopt);
    ui::Application::shared().processEvents();
    Mailer::savePassword("");
    SyncSecrets::save("", StudentSourceKind::wonde);
}

TEST_F(StartupTest, ALibraryThatFailsItsCheckIsShownDamagedAndTakesNoChangeUntilAnAdministratorGoesOn) {
    // Titles of about 80 characters keep this file small enough to be checked before it shows, so
    // the damage is already known when finishOpening() returns.
    makeDamagedLibrary(3000, 40);
    AppModel model(startingEnvironment());
    finishOpening(model);
    ASSERT_TRUE(model.store);
    EXPECT_TRUE(model.libraryDamaged.peek());
    ASSERT_TRUE(model.alertMessage.peek());
    EXPECT_EQ(*model.alertMessage.peek(),
              "The library database couldn't be opened.\n" + LibraryStore::damagedMessage());
    // The same save is refused here and accepted after goOnDespiteDamage(), so the refusal comes
    // from the damage mark and not from the student's details.
    EXPECT_THROW(model.store->saveStudent({.admissionNumber = "P1", .firstName = "Ada"}), SQLiteError);

    model.goOnDespiteDamage();
    EXPECT_FALSE(model.libraryDamaged.peek());
    EXPECT_NO_THROW(model.store->saveStudent({.admissionNumber = "P1", .firstName = "Ada"}));
    // The choice to go on leaves exactly one entry in the activity log, read straight from the
    // database.
    auto chosen =
        LibraryStore::Internals(*model.store)
            .db_.query("SELECT count(*) AS n FROM activity WHERE action = 'Chose to go on with a damaged library'");
    EXPECT_EQ(chosen.front().int_("n"), 1);
}

// A file too large to check before it shows opens at once and is checked beside it: the damage
// found there marks it as a check at the opening does.
TEST_F(StartupTest, ALargeLibraryIsCheckedOnceItShowsAndMarkedDamagedWhenItFails) {
    makeDamagedLibrary(18000, 2000);
    // Guards the test itself: with a smaller file the check would run at the opening and the path
    // beside the window would go untested.
    ASSERT_GT(std::filesystem::file_size(path), LibraryStore::checkedAtOnceBytes);
    AppModel model(startingEnvironment());
    finishOpening(model);
    ASSERT_TRUE(model.store);
    // finishOpening() returns before the check has ended, so this waits for its result, at least
    // 10 s in all. The clock needn't move, as the opening screen is gone.
    for (int i = 0; i < 1000 && !model.libraryDamaged.peek(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ui::Application::shared().processEvents();
    }
    EXPECT_TRUE(model.libraryDamaged.peek());
    ASSERT_TRUE(model.alertMessage.peek());
    EXPECT_EQ(*model.alertMessage.peek(),
              "The library database couldn't be opened.\n" + LibraryStore::damagedMessage());
    EXPECT_THROW(model.store->saveStudent({.admissionNumber = "P1", .firstName = "Ada"}), SQLiteError);
}

// Until that check ends the library takes no write: the first-run wizard's end, pressed as soon as
// it shows, waits for the check, and nothing of it reaches the damaged file the school restores.
TEST_F(StartupTest, ALargeLibraryTakesNoWriteBeforeItsCheckEnds) {
    // The last argument leaves the first-run set-up undone, so the wizard has a reason to show.
    makeDamagedLibrary(18000, 2000, false);
    AppModel model(startingEnvironment());
    finishOpening(model);
    ASSERT_TRUE(model.store);
    // On a loaded machine the check may end before the wizard shows; either way nothing is written.
    if (model.onboarding.peek()) model.finishOnboarding();
    for (int i = 0; i < 1000 && !model.libraryDamaged.peek(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ui::Application::shared().processEvents();
    }
    // Read through a connection of its own with the vault's key, so this sees what the file holds
    // and not what the model believes. No row at all is expected, not merely a false value.
    SQLiteDatabase file(path, vault->keys.at(path).bytes);
    EXPECT_TRUE(file.query("SELECT value FROM settings WHERE key = 'onboardingDone'").empty());
}

// The damage stays said on every screen, and a refused change says what to do in the same words,
// without the engine's.
TEST_F(StartupTest, ADamagedLibraryIsSaidOnEveryScreenAndARefusedLendGivesTheRestoreWordsAlone) {
    makeDamagedLibrary(3000, 40);
    AppModel model(startingEnvironment());
    finishOpening(model);
    ASSERT_TRUE(model.store);
    ASSERT_TRUE(model.libraryDamaged.peek());
    // The alert holds the same words, so it is cleared first; what is found on each screen below
    // then comes from the banner.
    model.alertMessage = std::nullopt;
    ui::testing::TestWindow window([&] { return ui::AnyView(RootView(model)); }, {1100, 720});
    for (Section section : allSections) {
        SCOPED_TRACE(int(section));
        model.go(section);
        window.update();
        auto banner = window.find("root.damaged");
        ASSERT_TRUE(banner);
        EXPECT_TRUE(window.findText(LibraryStore::damagedMessage()));
    }
    model.go(Section::desk);
    // S1 and B1 come from makeLargeLibrary(). Finding the student only reads and still works; the
    // loan has to write, so the refusal shows at the second scan.
    vvdesktop::scanStudent(model, "S1");
    ASSERT_TRUE(model.deskStudent.peek());
    vvdesktop::scanBook(model, "B1");
    EXPECT_EQ(model.deskMessage.peek(), LibraryStore::damagedMessage());
    EXPECT_TRUE(model.deskMessageIsError.peek());

    model.goOnDespiteDamage();
    window.update();
    EXPECT_FALSE(window.find("root.damaged"));
}

// A large library's check holds the file's write lock: a sign-in pressed as soon as the library
// shows waits for it to end rather than being told the library is busy 5 s later.
TEST_F(StartupTest, ASignInPressedWhileALargeLibraryIsCheckedWaitsForTheCheck) {
    // The account is added while the library is being made, because the library takes no write
    // until its check has ended.
    makeLargeLibrary(18000, 2000, true, [](LibraryStore& made) {
        made.addStaff("head", "Head Librarian", "correct horse", StaffRole::admin);
    });
    ASSERT_GT(std::filesystem::file_size(path), LibraryStore::checkedAtOnceBytes);
    AppModel model(startingEnvironment());
    finishOpening(model);
    ASSERT_TRUE(model.store);
    ASSERT_EQ(rootScreen(model), RootScreen::signIn);
    model.loginUsername = std::string("head");
    model.loginPassword = std::string("correct horse");
    // A steady clock measures real time here; the fixture's hand-driven one would stand still.
    const auto pressed = std::chrono::steady_clock::now();
    model.signIn();
    // The press never waits on the check's lock (up to the 5 s busy timeout, then "busy"): it
    // returns at once, whatever the check still has to read.
    EXPECT_LT(std::chrono::steady_clock::now() - pressed, std::chrono::milliseconds(500));
    // On a loaded machine the check may have ended already; else the form says it waits.
    if (!model.currentStaff.peek()) {
        EXPECT_EQ(model.loginMessage.peek(), "Checking the library file. You are signed in as soon as it ends…");
    }
    for (int i = 0; i < 3000 && !model.currentStaff.peek(); ++i) {
        // Checked on every turn, as a busy message that came and went would be missed by looking
        // only at the end.
        EXPECT_NE(model.loginMessage.peek(), LibraryAPI::busyMessage());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ui::Application::shared().processEvents();
    }
    ASSERT_TRUE(model.currentStaff.peek()) << model.loginMessage.peek();
    EXPECT_EQ(model.currentStaff.peek()->username, "head");
    // The note about waiting is taken away once the sign-in has gone through.
    EXPECT_EQ(model.loginMessage.peek(), "");
    EXPECT_FALSE(model.libraryDamaged.peek());
}

// An empty library file (a copy or a restore that failed) is a damaged library, never a new one:
// the opening choices show with the restore words and the file stays as it was. A file of another
// format there is named as not a library, never as a key that is wrong.
TEST_F(StartupTest, AnEmptyFileOrAnotherFormatAtTheLibrarysPathOpensNoLibrary) {
    // `make` puts the file at the library's path and `says` is the exact text expected for it,
    // both in the model and on the screen.
    struct Case {
        std::string name;
        std::function<void()> make;
        std::string says;
    };
    const std::vector<Case> cases = {
        {"empty", [&] { std::ofstream(path, std::ios::trunc).close(); }, LibraryStore::damagedMessage()},
        {"gzip",
         [&] {
             write("notes.txt", "the shopping");
             // Real gzip output, moved to the library's path. The ASSERT inside this lambda leaves
             // the lambda alone, so the loop goes on after a failure here.
             auto gzip = vevuvez::testing::runProgram({"gzip", "-k", (folder.path / "notes.txt").string()});
             ASSERT_EQ(gzip.status, 0) << gzip.err;
             std::filesystem::rename(folder.path / "notes.txt.gz", path);
         },
         "This file isn't a Vevuvez library."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(path);
        vault->keys.clear();
        // A key is on hand for this path, so opening could blame it. The expectations below
        // require that it doesn't, since staff would then look for another key in vain.
        vault->keys[path] = LibraryKey::random();
        c.make();
        const std::string before = vevuvez::testing::readFile(path);
        AppModel model(startingEnvironment());
        finishOpening(model);
        EXPECT_FALSE(model.store);
        EXPECT_FALSE(model.libraryKeyProblem.peek());
        EXPECT_EQ(model.libraryProblem.peek(), c.says);
        EXPECT_EQ(rootScreen(model), RootScreen::noLibrary);
        ui::testing::TestWindow window([&] { return ui::AnyView(RootView(model)); }, {1100, 720});
        EXPECT_TRUE(window.find("noLibrary.new"));
        EXPECT_TRUE(window.findText(c.says));
        // Compared after the window has been drawn, so neither the opening nor the screen has
        // touched the file.
        EXPECT_EQ(vevuvez::testing::readFile(path), before);
    }
}

// Another program's file is told, left as it is, and the window offers what can be done instead
// of an empty desk: a new library in its place keeps the file beside it, byte for byte.
TEST_F(StartupTest, AnotherProgramsFileLeadsToTheOpeningChoicesAndANewLibraryKeepsItAside) {
    // Made by the sqlite3 program, as another program's would be.
    auto made = vevuvez::testing::runProgram(
        {"sqlite3", path, "CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('the shopping');"});
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string before = vevuvez::testing::readFile(path);
    AppModel model(startingEnvironment());
    finishOpening(model);
    EXPECT_FALSE(model.store);
    ASSERT_TRUE(model.alertMessage.peek());
    EXPECT_EQ(*model.alertMessage.peek(),
              "The library database couldn't be opened.\nThis file isn't a Vevuvez library.");
    EXPECT_EQ(rootScreen(model), RootScreen::noLibrary);
    ui::testing::TestWindow window([&] { return ui::AnyView(RootView(model)); }, {1100, 720});
    EXPECT_FALSE(window.find("root.main"));
    EXPECT_TRUE(window.find("noLibrary.new"));
    EXPECT_TRUE(window.find("noLibrary.connect"));
    EXPECT_TRUE(window.findText("This file isn't a Vevuvez library."));
    EXPECT_EQ(vevuvez::testing::readFile(path), before);

    // Cleared so that the alert read at the end is the one about the file set aside, not this
    // first one.
    model.alertMessage = std::nullopt;
    model.startNewLibrary();
    finishOpening(model);
    ASSERT_TRUE(model.store);
    EXPECT_TRUE(model.store->isEncrypted());
    EXPECT_NE(rootScreen(model), RootScreen::noLibrary);
    // The new name is matched only by its beginning, and exactly one such file must exist. It
    // keeps the .sqlite ending, and the alert must give its full name so that staff can find it.
    std::vector<std::filesystem::path> aside;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path))
        if (entry.path().filename().string().starts_with("Library (set aside ")) aside.push_back(entry.path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(aside[0].extension(), ".sqlite");
    EXPECT_EQ(vevuvez::testing::readFile(aside[0].string()), before);
    ASSERT_TRUE(model.alertMessage.peek());
    EXPECT_EQ(*model.alertMessage.peek(), "The file that was there is kept as “" + aside[0].filename().string() + "”.");
}
