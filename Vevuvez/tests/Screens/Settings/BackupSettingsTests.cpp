/*
 * Tests the backup settings with real backup files: the automatic controls, the choice of folder,
 * the list of backups and the restore that replaces the library. Actions in the window go through
 * the model to the store, and the checks compare all three. Backups made directly in the store
 * need a reload of the model before the pane lists them. The fixture's clock sets the backup
 * times, so texts with dates can be compared exactly.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "Vevuvez/Screens/Settings/BackupSettings.hpp"
#include "Vevuvez/tests/Support/ScreenTestSupport.hpp"
#include "Vevuvez/tests/Support/SettingsPaneSupport.hpp"
#include "VevuvezKit/API/InProcessBackend.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"
#include "platform/ui/tests/Support/Found.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;
using ui::testing::TestWindow;
using vvdesktop::isDisabled;
using vvdesktop::shows;
using vvdesktop::showsStarting;

namespace {

struct BackupPaneTest : ::testing::Test, vvdesktop::SettingsPaneFixture {
    // Real backups, an hour apart, the newest `count` hours before the clock.
    void backUp(int count) {
        // Counts down so that the oldest is made first. A count of 3 gives backups three hours,
        // two hours and one hour before the clock.
        for (int i = count; i >= 1; --i) store->backUp(clock.adding(-3600.0 * i));
        model->reloadAll();
    }
    size_t restoreRows(const TestWindow& w) {
        // The prefix includes the start of the file name, which leaves out other views whose ids
        // also begin with "backup".
        return w.tree().all([](const ui::testing::ViewNode& v) { return v.id.starts_with("backup.Library-"); }).size();
    }
};

TEST(BackupTexts, SizesAreWholeKilobytesOfAtLeastOneAndOddIntervalsAreSpelledOut) {
    // A kilobyte is 1024 bytes and parts are dropped: 2047 gives 1, and 1,536,000 gives exactly
    // 1500. A result of 0 is raised to 1, so even an empty file reads "1 KB".
    for (auto [bytes, text] : std::vector<std::pair<int64_t, std::string>>{
             {0, "1 KB"}, {500, "1 KB"}, {2047, "1 KB"}, {1'536'000, "1500 KB"}})
        EXPECT_EQ(backupSizeText(bytes), text) << bytes;
    // An hour, a day and a week have names of their own; 48 hours has none and is spelled out in
    // hours, not days.
    for (auto [hours, title] : std::vector<std::pair<int64_t, std::string>>{
             {1, "Every hour"}, {24, "Every day"}, {168, "Every week"}, {48, "Every 48 hours"}})
        EXPECT_EQ(backupIntervalTitle(hours), title) << hours;
}

TEST_F(BackupPaneTest, TheAutomaticControlsWaitForTheSwitchAndTheDefaultFolderButtonForAFolder) {
    model->setBackupsEnabled(false);
    auto w = window(SettingsTab::backups);
    EXPECT_TRUE(isDisabled(*w, "backupControls"));
    // A backup by hand does not depend on the automatic switch.
    EXPECT_FALSE(isDisabled(*w, "Back Up Now"));
    ASSERT_TRUE(w->click("backupsEnabled"));
    EXPECT_TRUE(store->settings().backupsEnabled);
    w->update();
    EXPECT_FALSE(isDisabled(*w, "backupControls"));

    // Set through the model so that the menu must show a value outside its named intervals.
    // Choosing a week then stores 7 times 24, or 168 hours.
    model->setBackupIntervalHours(48);
    w->update();
    ASSERT_TRUE(w->inspect("backupInterval"));
    EXPECT_TRUE(w->inspect("backupInterval")->firstText("Every 48 hours"));
    ASSERT_TRUE(w->click("backupInterval"));
    ASSERT_TRUE(w->chooseMenuItem({"Every week"}));
    EXPECT_EQ(store->settings().backupIntervalHours, 168);

    ASSERT_TRUE(w->click("Use Default Folder"));
    EXPECT_EQ(store->settings().backupFolder, "");
    w->update();
    EXPECT_FALSE(w->findText("Use Default Folder"));
    // The default folder is shown as the field's placeholder, so the search looks inside the row
    // for the first view that has one.
    EXPECT_EQ(found(found(w->inspect("backupFolder")).first([](const ui::testing::ViewNode& v) {
                  return !v.placeholder.empty();
              })).placeholder,
              store->backupFolder().string());
    const std::filesystem::path chosen = folder.path / "Elsewhere";
    std::filesystem::create_directories(chosen);
    std::optional<ui::FileDialogOptions> asked;
    // Answers the folder dialog in place of a user and keeps the options it was opened with. It
    // refers to local variables, so it must be removed before this test ends.
    ui::setDialogResponders(
        [&](const ui::FileDialogOptions& o) {
            asked = o;
            return std::optional(chosen);
        },
        {});
    ASSERT_TRUE(w->click("Choose Folder…"));
    // The dialog's answer arrives through the event queue, so events must run before the
    // responders are taken away.
    ui::Application::shared().processEvents();
    ui::setDialogResponders({}, {});
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->kind, ui::FileDialogOptions::Kind::chooseFolder);
    EXPECT_EQ(store->settings().backupFolder, chosen.string());
    w->update();
    EXPECT_TRUE(w->findText("Use Default Folder"));
}

TEST_F(BackupPaneTest, WithoutBackupsTheStatusSaysSoAndBackUpNowMakesARealOne) {
    auto w = window(SettingsTab::backups);
    EXPECT_TRUE(shows(*w, "No backup has been made yet."));
    EXPECT_TRUE(shows(*w, "0 backups in the folder"));
    EXPECT_FALSE(shows(*w, "Restore"));

    ASSERT_TRUE(w->click("Back Up Now"));
    ASSERT_EQ(model->backups.peek().size(), 1u);
    // A copy, so the later checks do not depend on the model's list staying as it is.
    const BackupInfo made = model->backups.peek().front();
    EXPECT_EQ(model->backupStatus.peek(), "Backed up to " + made.url.filename().string() + ".");
    // Opens the new file with the library's key and counts its students, which proves that it is a
    // readable backup and not just a file with the right name.
    EXPECT_EQ(LibraryStore::inspectBackup(made.url, key.bytes).students, 0);
    w->update();
    EXPECT_TRUE(shows(*w, "Last backup: " + AppFormat::dateTimeText(clock)));
    EXPECT_TRUE(shows(*w, "1 backup in the folder"));
    EXPECT_EQ(restoreRows(*w), 1u);
}

TEST_F(BackupPaneTest, TheTwelveNewestAreListedAndARestoreThroughTheQuestionReplacesTheLibrary) {
    // One more than the pane lists, so 13 backups must give 12 rows and the note about older ones.
    backUp(13);
    // Added after the backups, so none of them contains this student. Her disappearance later
    // shows that the restore worked.
    vvtest::addStudent(*store, "S1", "Ada", "Lovelace");
    model->reloadAll();
    ASSERT_EQ(model->students.peek().size(), 1u);
    ASSERT_EQ(model->backups.peek().size(), 13u) << store->backupFolder();
    auto w = window(SettingsTab::backups);
    ASSERT_EQ(restoreRows(*w), 12u);
    EXPECT_TRUE(shows(*w, "The 12 newest backups are listed. Older ones are in the backup folder."));
    const std::vector<BackupInfo>& listed = model->backups.peek();
    const std::vector<ui::testing::ViewNode> rows =
        w->tree().all([](const ui::testing::ViewNode& v) { return v.id.starts_with("backup.Library-"); });
    EXPECT_EQ(rows.front().id, "backup." + listed[0].url.filename().string()) << "newest first";
    // Checks the dates too, as the row's id alone shows that the pane follows the model's order
    // but not what that order is.
    EXPECT_GT(listed[0].date.secondsSince1970, listed[1].date.secondsSince1970);
    for (auto scheme : {ui::ColorScheme::light, ui::ColorScheme::dark})
        window(SettingsTab::backups, scheme)->writePNG("settings-backups-list-" + vvdesktop::appearanceName(scheme));

    // Copied out of the list, because the restore reloads the model while this backup's date is
    // still needed for the last check.
    const BackupInfo newest = listed[0];
    ASSERT_TRUE(vvdesktop::clickInside(*w, rows.front().id, "Restore…"));
    ASSERT_TRUE(model->pendingRestore.peek()) << model->backupStatus.peek();
    // The counts come from the backup and not from the library in use, which holds one student at
    // this point.
    EXPECT_EQ(asked(*w), "Replace the whole library with the backup from " + AppFormat::dateTimeText(newest.date) +
                             "? It has 0 books, 0 students and 0 books out. Anything done since then is lost, "
                             "but a backup of the library as it is now is made first.");
    w->writePNG("settings-backups-alert-restore-light");
    // The dark picture needs a second window over the same model. The summary is kept beforehand,
    // and both it and the backup are set again afterwards, so that the question is pending when
    // the first window's button is clicked.
    const std::optional<BackupSummary> summary = model->pendingRestoreSummary.peek();
    window(SettingsTab::backups, ui::ColorScheme::dark)->writePNG("settings-backups-alert-restore-dark");
    model->pendingRestoreSummary = summary;
    model->pendingRestore = newest;
    ASSERT_TRUE(w->click("Restore Backup"));
    EXPECT_TRUE(model->students.peek().empty()) << "the screens were reloaded";
    // The line above looks at the model; this one asks the store itself, so an emptied list over
    // an unchanged library would not pass.
    EXPECT_TRUE(store->searchStudents("", std::nullopt, true).empty());
    EXPECT_TRUE(model->backupStatus.peek().starts_with("Restored the backup from " +
                                                       AppFormat::dateTimeText(newest.date) + "."));
}

TEST_F(BackupPaneTest, ADamagedBackupPutsTheErrorInTheStatusLineAndAsksNothing) {
    backUp(1);
    const std::filesystem::path damaged = store->backupFolder() / "Library-2026-03-02-120000.sqlite";
    // Has the name of a backup but is 4096 bytes of the letter x, which is no SQLite database. It
    // is still listed, so the damage comes to light when Restore is pressed.
    std::ofstream(damaged, std::ios::binary) << std::string(4096, 'x');
    model->reloadAll();
    ASSERT_EQ(model->backups.peek().front().url, damaged);
    auto w = window(SettingsTab::backups);
    ASSERT_TRUE(vvdesktop::clickInside(*w, "backup." + damaged.filename().string(), "Restore…"));
    // The helper gives "(none)" when no question is open. The backup is read before the user is
    // asked, so a damaged one never gets as far as the question.
    EXPECT_EQ(asked(*w), "(none)");
    EXPECT_FALSE(model->backupStatus.peek().empty());
    EXPECT_TRUE(shows(*w, model->backupStatus.peek()));
}

TEST_F(BackupPaneTest, AServersLibraryShowsOnlyTheServersNote) {
    // The same local store placed behind a backend is enough for the pane to treat it as a
    // server's library and hide its own controls.
    model->store = std::make_shared<LibraryStore>(std::make_shared<InProcessBackend>(store));
    auto w = window(SettingsTab::backups);
    EXPECT_TRUE(shows(*w,
                      "Backups are made on the server. Open the web version's Settings › Backups to back up, "
                      "download or restore the library."));
    EXPECT_FALSE(w->findText("Back Up Now"));
    EXPECT_FALSE(w->findText("Automatic backups"));
}

}  // namespace
