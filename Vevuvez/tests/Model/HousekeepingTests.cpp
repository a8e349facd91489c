/*
 * Runs AppModel's regular upkeep, its school logo and its backup restore against an encrypted
 * library file. A housekeeping pass lets lapsed holds go, puts up a notice and, for a local
 * library, makes a backup when one is due. Tests move the fixture's clock forward to make holds
 * and backups fall due, and the loop test steps a manual UI clock as well. Results are read from
 * the model's observable fields, and logo and restore results also through a second store opened
 * on the same path and key.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "OstrinLocalisation/Translator.hpp"
#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Shell/ResourceFolder.hpp"
#include "Vevuvez/tests/Support/DesktopTestSupport.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Security/KeyVault.hpp"
#include "VevuvezKit/Security/LibraryKey.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezKit/tests/Support/Pictures.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"
#include "platform/ui/Application.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;

namespace {

// In seconds, the unit that clock.adding() takes.
constexpr double day = 86400;

// An encrypted library in a folder of its own, adopted by a model that was made without reaching
// one; two readers and two books on the shelf.
struct HousekeepingTest : ::testing::Test, vvdesktop::ModelFixture {
    // The order of these members matters: the folder, path and key must exist before the store
    // opens the file, and the folder object outlives both store and model.
    vvtest::TempFolder files;
    std::string path = (files.path / "Library.sqlite").string();
    Bytes key = LibraryKey::random().bytes;
    std::shared_ptr<LibraryStore> store = std::make_shared<LibraryStore>(path, key);
    AppModel model{environment()};
    int64_t ada = 0, ben = 0, holes = 0, wonder = 0;

    void SetUp() override {
        store->setOnboardingDone();
        // The settings are read, changed in one field and saved, which keeps the rest. The backup
        // folder lies inside the temporary one.
        LibrarySettings settings = store->settings();
        settings.backupFolder = (files.path / "Backups").string();
        store->saveSettings(settings);
        ada = vvtest::addStudent(*store, "S1", "Ada", "Lovelace");
        ben = vvtest::addStudent(*store, "S2", "Ben", "Okri");
        holes = vvtest::addBook(*store, "B1", "Holes");
        wonder = vvtest::addBook(*store, "B2", "Wonder");
        model.adopt(store);
    }
    // Pads head with zero bytes up to size. A 16-byte head with size 100 gets 84 zeros; the max
    // keeps a head longer than size from being cut.
    std::filesystem::path file(const std::string& name, const std::string& head, size_t size) {
        std::string bytes = head;
        bytes.resize(std::max(size, head.size()), '\0');
        return files.write(name, bytes);
    }
    // Each book returned and kept for the other reader, then the hold time run out.
    void lapseTwoReservations() {
        // The order counts: each book is out to one reader while the other reserves it, so that
        // the check-in starts the hold. The clock moves last, because holds started after the jump
        // would still be running.
        store->checkOut(holes, ben, {}, clock);
        store->checkOut(wonder, ada, {}, clock);
        store->reserve(holes, ada, clock);
        store->reserve(wonder, ben, clock);
        store->checkIn(holes, false, clock);
        store->checkIn(wonder, false, clock);
        clock = clock.adding(8 * day);
    }
};

TEST_F(HousekeepingTest, LapsedReservationsGiveOneNoticeJoinedBySemicolons) {
    lapseTwoReservations();
    model.housekeepingPass();
    EXPECT_EQ(model.reservationNotice.peek(),
              "Ada Lovelace didn't collect “Holes” in time; Ben Okri didn't collect “Wonder” in time.");
    EXPECT_TRUE(model.reservations.peek().empty());

    // Emptied so that a repeated notice would show.
    model.reservationNotice = std::string();
    model.housekeepingPass();  // nothing more lapsed
    EXPECT_EQ(model.reservationNotice.peek(), "");
}

// French names the book first, which the English text names second.
TEST_F(HousekeepingTest, ALapsedReservationInFrenchNamesTheBookThenThePupil) {
    // The translator's state is shared by the whole process. Resetting it in a destructor restores
    // it even when an assertion leaves the test early, so later tests don't run in French.
    struct French {
        French() {
            ostrin::Translator::reset();
            ostrin::Translator::addSource(VevuvezLocalisation::source());
            ostrin::Translator::addSource({resourceFolder(), VevuvezLocalisation::subdirectory});
            ostrin::Translator::setLanguage(ostrin::AppLanguage::french, std::nullopt);
        }
        ~French() { ostrin::Translator::reset(); }
    } french;
    store->checkOut(holes, ben, {}, clock);
    store->reserve(holes, ada, clock);
    store->checkIn(holes, false, clock);
    clock = clock.adding(8 * day);
    model.housekeepingPass();
    // The spaces inside the quotation marks are non-breaking. They are written as escapes because
    // an ordinary space would look the same and not match.
    EXPECT_EQ(model.reservationNotice.peek(), "«\u00a0Holes\u00a0» n'a pas été retiré à temps par Ada Lovelace.");
}

// A hold that lapsed while the program was closed is let go as the library is opened, not only at
// the first housekeeping pass minutes later.
TEST_F(HousekeepingTest, AHoldThatLapsedWhileClosedIsNeverShownReady) {
    lapseTwoReservations();
    // The fixture's model adopted the store before these holds existed. This one adopts it after
    // they ran out, and no housekeeping pass is called, so adopt() alone must let them go.
    AppModel opened(environment());
    opened.adopt(store);
    EXPECT_TRUE(opened.reservations.peek().empty());
    EXPECT_EQ(opened.reservationNotice.peek(),
              "Ada Lovelace didn't collect “Holes” in time; Ben Okri didn't collect “Wonder” in time.");
}

TEST_F(HousekeepingTest, ALocalLibraryIsBackedUpWhenDueAndAFailureIsShown) {
    model.housekeepingPass();
    ASSERT_EQ(model.backups.peek().size(), 1u);
    EXPECT_EQ(model.backupStatus.peek(), "Backed up to " + model.backups.peek()[0].url.filename().string() + ".");

    model.backupStatus = std::string();
    model.housekeepingPass();  // the next one isn't due for a day
    EXPECT_EQ(model.backupStatus.peek(), "");
    EXPECT_EQ(model.backups.peek().size(), 1u);

    LibrarySettings settings = store->settings();
    // A plain file stands where the path needs a folder, so the backup folder can't be created.
    settings.backupFolder = files.write("in the way", "a file, not a folder").string() + "/Backups";
    store->saveSettings(settings);
    // Two days make the next backup due; without the jump the pass would skip it and no failure
    // would appear.
    clock = clock.adding(2 * day);
    model.housekeepingPass();
    // Searching backwards from position 0 can match only at the start. The size check then asks
    // for some reason after the prefix without fixing its wording.
    EXPECT_EQ(model.backupStatus.peek().rfind("Backup failed: ", 0), 0u) << model.backupStatus.peek();
    EXPECT_GT(model.backupStatus.peek().size(), std::string("Backup failed: ").size());
}

TEST_F(HousekeepingTest, ALibraryOnAServerOnlyLetsReservationsLapse) {
    // The backend wraps the fixture's own store, so holds made directly in that store are seen by
    // the model through the remote one.
    auto remote = std::make_shared<LibraryStore>(std::make_shared<vvdesktop::FailingBackend>(store));
    model.adopt(remote);
    lapseTwoReservations();
    model.housekeepingPass();
    EXPECT_NE(model.reservationNotice.peek(), "");
    EXPECT_EQ(model.backupStatus.peek(), "");
    EXPECT_TRUE(store->backups().empty());
    model.backUpNow();
    EXPECT_EQ(model.backupStatus.peek(), "Backups are made by the server.");
}

TEST_F(HousekeepingTest, TheLoopRunsAtOnceThenEveryFiveMinutesOnTheClockAndEndsWithTheModel) {
    // Two clocks are at work: the loop waits on this one, while holds are dated by the fixture's
    // clock. The test moves each separately.
    auto uiClock = std::make_shared<ui::ManualClock>();
    vvdesktop::ClockInUse clockInUse(uiClock);
    // Declared outside the block because the running model is destroyed at its end.
    std::string notice;
    {
        AppModel::Environment e = environment();
        e.libraryPath = path;
        e.startsUp = true;
        // Hands out the fixture's key whatever name is asked for, so the model can open the
        // encrypted file during start-up. Saving and deleting do nothing.
        struct Vault : KeyVault {
            Bytes key;
            std::optional<LibraryKey> loadKey(const std::string&) const override { return LibraryKey{key}; }
            void saveKey(const LibraryKey&, const std::string&) override {}
            void deleteKey(const std::string&) noexcept override {}
        };
        auto vault = std::make_shared<Vault>();
        vault->key = key;
        e.vault = vault;
        AppModel running(e);
        // Opening gets at most 1000 rounds, about 10 real seconds and 100 on the manual clock.
        for (int i = 0; i < 1000 && running.isOpeningLibrary.peek(); ++i) {
            ui::Application::shared().processEvents();
            uiClock->advance(0.1);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(running.store);
        // The holds lapse only after the library is open, so a later pass has to find them.
        lapseTwoReservations();
        // Up to 100 seconds may have gone by on the manual clock since the first pass. With a
        // pause of 300, this step reaches at most 100 + 199 = 299, just short of the next pass;
        // the further 101 bring it to at least 300.
        uiClock->advance(AppModel::housekeepingPause - 101);
        ui::Application::shared().processEvents();
        EXPECT_EQ(running.reservationNotice.peek(), "");
        uiClock->advance(101);
        ui::Application::shared().processEvents();
        notice = running.reservationNotice.peek();
    }
    EXPECT_NE(notice, "");
    // Any wait left over from the destroyed model falls due here. Nothing is asserted; the test
    // only has to get through it.
    uiClock->advance(AppModel::housekeepingPause);
    ui::Application::shared().processEvents();  // the loop finds the model gone
}

TEST_F(HousekeepingTest, TheLogoIsCheckedByItsFirstBytesAndItsSize) {
    struct Case {
        std::string name, head;
        size_t size;
        std::string alert;  // empty: accepted
    };
    const std::string wrongKind = "Choose a PNG, JPEG or WebP image.";
    auto header = [](const char* kind) {
        Bytes b = vevuvez::testing::pictureHeader(kind);
        return std::string(b.begin(), b.end());
    };
    // The size limit is inclusive: 8,000,000 bytes pass and one more is refused. The kind is
    // judged before the size, so the 9,000,000-byte GIF gets the message about kind. WAV and AVI
    // files open with RIFF just as WebP does, so those four bytes can't decide. Their strings
    // carry an explicit length of 16 because they contain zero bytes, where a plain literal would
    // stop after five characters.
    const std::vector<Case> cases = {
        {"exact.jpg", header("jpeg"), 8'000'000, ""},
        {"over.jpg", header("jpeg"), 8'000'001, "That image is too big. Choose one under 8 MB."},
        {"logo.png", header("png"), 100, ""},
        {"logo.webp", header("webp"), 100, ""},
        {"unreadable.jpg", "\xFF\xD8\xFF", 100,
         "Choose a PNG, JPEG or WebP picture of at most 8000 pixels a side and 40 megapixels."},
        {"sound.wav", std::string("RIFF\x10\0\0\0WAVEfmt ", 16), 100, wrongKind},
        {"film.avi", std::string("RIFF\x10\0\0\0AVI LIST", 16), 100, wrongKind},
        {"logo.gif", "GIF89a", 100, wrongKind},
        {"huge.gif", "GIF89a", 9'000'000, wrongKind},
        {"empty.png", "", 0, wrongKind},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the logo and alert of the case before, so a refused file must leave none and an
        // accepted one must set its own.
        model.removeSchoolLogo();
        model.alertMessage = std::nullopt;
        std::filesystem::path logo = file(c.name, c.head, c.size);
        model.setSchoolLogo(logo);
        if (c.alert.empty()) {
            EXPECT_FALSE(model.alertMessage.peek());
            ASSERT_TRUE(model.logoData.peek());
            EXPECT_EQ(model.logoData.peek()->size(), c.size);
            // A store opened afresh shows that the logo reached the file and not just the model's
            // memory.
            EXPECT_EQ(LibraryStore(path, key).schoolLogo(), model.logoData.peek());
            EXPECT_EQ(model.kiosk->logoData.peek(), model.logoData.peek()) << "the student window shows it too";
        } else {
            EXPECT_EQ(model.alertMessage.peek(), c.alert);
            EXPECT_FALSE(model.logoData.peek());
            EXPECT_FALSE(model.kiosk->logoData.peek()) << "removed from the student window too";
            EXPECT_FALSE(LibraryStore(path, key).schoolLogo());
        }
        std::filesystem::remove(logo);
    }
    model.setSchoolLogo(files.path / "missing.png");
    EXPECT_TRUE(model.alertMessage.peek());
}

TEST_F(HousekeepingTest, OnlyAnAdministratorRestoresAndTheBackupsRowsComeBack) {
    StaffMember head = vvtest::addAdministrator(*store);
    StaffMember helper = store->addStaff("helper", "Library Helper", "second horse", StaffRole::librarian);
    model.adopt(store, head);
    model.backUpNow();
    ASSERT_EQ(model.backups.peek().size(), 1u) << model.backupStatus.peek();
    const BackupInfo backup = model.backups.peek()[0];
    // Added after the backup, so the count tells the states apart: 3 books before a restore, 2
    // after.
    vvtest::addBook(*store, "B3", "Matilda");
    clock = clock.adding(60);

    // A librarian is turned away at both steps: preparing leaves nothing pending, and calling
    // restoreBackup() directly leaves all 3 books in place.
    model.adopt(store, helper);
    model.prepareRestore(backup);
    EXPECT_FALSE(model.pendingRestore.peek());
    model.restoreBackup(backup);
    EXPECT_EQ(LibraryStore(path, key).searchBooks("").size(), 3u);

    model.adopt(store, head);
    // Gives the restore a selection to clear.
    model.selectBook(*store->book(holes));
    model.prepareRestore(backup);
    ASSERT_TRUE(model.pendingRestoreSummary.peek());
    // The summary describes the backup, with 2 books, while the open library still has 3.
    EXPECT_EQ(model.pendingRestoreSummary.peek()->books, 2);
    EXPECT_EQ(model.pendingRestore.peek(), backup);
    model.restoreBackup(backup);
    EXPECT_FALSE(model.pendingRestore.peek());
    EXPECT_FALSE(model.selectedBookID.peek());
    EXPECT_EQ(model.books.peek().size(), 2u);
    EXPECT_EQ(LibraryStore(path, key).searchBooks("").size(), 2u);
    EXPECT_EQ(model.backupStatus.peek().rfind("Restored the backup from ", 0), 0u) << model.backupStatus.peek();
    EXPECT_EQ(model.backups.peek().size(), 2u);  // the copy of what was there before
    // The backup was taken before this entry existed, so it has to be written after the old
    // contents are back.
    EXPECT_EQ(store->recentActivity(1).at(0).action, "Restored a backup");
}

}  // namespace
