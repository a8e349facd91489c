/*
 * Drives the settings window headlessly against a real library file in a temporary folder and
 * checks what it draws and what it writes. A test changes the model, clicks or types in a window,
 * calls update() so the views are drawn from the new state, then reads texts, alerts, the model or
 * the store. All windows of one test share that test's model, so a change made through one shows
 * in another. Dialog responders and the accent override are shared by the whole process, so they
 * are put back after each test. To stand for a library on a server, some tests wrap the local
 * store in an in-process backend.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "Vevuvez/Screens/Settings/GeneralSettings.hpp"
#include "Vevuvez/Screens/Settings/SettingsTab.hpp"
#include "Vevuvez/Screens/Settings/SettingsWindow.hpp"
#include "Vevuvez/tests/Support/DesktopTestSupport.hpp"
#include "Vevuvez/tests/Support/ServedLibrary.hpp"
#include "VevuvezKit/API/HTTPRemoteBackend.hpp"
#include "VevuvezKit/API/InProcessBackend.hpp"
#include "VevuvezKit/Core/FNV1a.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"
#include "VevuvezKit/Security/LibraryKey.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezKit/tests/Support/Pictures.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"
#include "platform/ui/TestKit.hpp"
#include "shared-ui/Theme/Theme.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;
using ui::testing::TestWindow;

namespace {

// A server's address on a backend that answers from a library in this process.
class AddressedBackend : public HTTPRemoteBackend {
public:
    // The address goes to the base class only, for code that asks the backend where it is; the
    // four calls overridden below go to the library given here, so no server has to listen at that
    // address.
    AddressedBackend(std::string address, std::shared_ptr<LibraryStore> library)
        : HTTPRemoteBackend(std::move(address)), inner_(std::move(library)) {}
    std::string call(std::string_view name, const std::string& body) override { return inner_.call(name, body); }
    ServerInfo info() override { return inner_.info(); }
    StaffMember login(const std::string& username, const std::string& password) override {
        return inner_.login(username, password);
    }
    void logout() noexcept override { inner_.logout(); }

private:
    InProcessBackend inner_;
};

// Counts whole texts, not parts of them: a sentence that merely contains the word adds nothing. A
// pane's name gives 2 when its sidebar row and its title are both drawn.
int shown(const TestWindow& w, const std::string& text) {
    const std::vector<std::string> texts = w.texts();
    return int(std::count(texts.begin(), texts.end(), text));
}

// Members are built from the top down and destroyed from the bottom up, and the order matters: the
// path needs the folder, the store needs the path and the key, and the model goes first at the
// end, while the store and its folder still exist.
struct SettingsWindowTest : ::testing::Test, vvdesktop::ModelFixture {
    vvtest::TempFolder files;
    LibraryKey key = LibraryKey::random();
    std::string path = (files.path / "Library.sqlite").string();
    std::shared_ptr<LibraryStore> store = std::make_shared<LibraryStore>(path, key.bytes);
    // Built with no library of its own from this fixture; SetUp hands it the store.
    AppModel model{environment()};

    void SetUp() override {
        // Marked before the model adopts the store, so the model meets a library whose onboarding
        // is already over.
        store->setOnboardingDone();
        model.adopt(store);
    }
    void TearDown() override {
        // Responders can hold references to a test's local variables, as the colour test's does,
        // so they must not stay set once the test has returned.
        ui::setDialogResponders({}, {});
        // A static value: a school colour chosen in one test would otherwise tint the windows of
        // the next.
        toolkit::SystemAccent::override = std::nullopt;
        model.setAppearance(AppAppearance::system);
    }
    // Tall enough that the whole General pane is in view.
    std::unique_ptr<TestWindow> window(ui::ColorScheme scheme = ui::ColorScheme::light, double height = 700) {
        // The closure builds the view from this fixture's model and holds `this`, so a window must
        // not outlive the fixture.
        return std::make_unique<TestWindow>([this] { return ui::AnyView(SettingsWindow(model)); },
                                            ui::Size{880, height}, scheme);
    }
    std::unique_ptr<TestWindow> tallWindow() { return window(ui::ColorScheme::light, 1600); }
    // A file of `size` bytes that starts as a picture of that kind starts.
    std::filesystem::path picture(const std::string& name, const std::string& head, size_t size) {
        std::string bytes = head;
        // Pads with zero bytes after the head, or cuts the head short if `size` is smaller. Only
        // the first bytes look like a picture; the rest can't be decoded.
        bytes.resize(size, '\0');
        std::filesystem::path file = files.path / name;
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement and has its full size when the path is returned.
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    }
    void chooseFiles(std::filesystem::path file) {
        // The path is captured by value because the responder runs later, when the button is
        // clicked. Each call replaces both responders, so a colour responder set before is
        // dropped.
        ui::setDialogResponders([file](const ui::FileDialogOptions&) { return std::optional(file); }, {});
    }
};

// The order, the titles and the symbol names are all fixed here, so adding, moving or renaming a
// pane means changing this table too.
TEST_F(SettingsWindowTest, TheFifteenPanesKeepTheirOrderTitlesAndSymbols) {
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"General", "gearshape"},
        {"Loans", "arrow.left.arrow.right"},
        {"Fields", "list.bullet.rectangle"},
        {"Students", "graduationcap"},
        {"Reading", "star.circle"},
        {"School System", "building.2"},
        {"Import", "square.and.arrow.down"},
        {"Year End", "calendar.badge.clock"},
        {"Staff", "person.badge.key"},
        {"Email", "envelope"},
        {"Receipts", "printer"},
        {"Sounds", "speaker.wave.2"},
        {"Backups", "externaldrive"},
        {"Data Protection", "lock.shield"},
        {"Updates", "arrow.triangle.2.circlepath"},
    };
    // Fatal on purpose: the loop indexes both lists by the same number and would run past the end
    // of a shorter one.
    ASSERT_EQ(allSettingsTabs.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(rawText(allSettingsTabs[i]), expected[i].first);
        EXPECT_EQ(symbol(allSettingsTabs[i]), expected[i].second);
        // The way back from title to pane must give the same pane, so two panes can't share a
        // title.
        EXPECT_EQ(settingsTabNamed(expected[i].first), allSettingsTabs[i]);
    }
    EXPECT_EQ(settingsTabNamed("Year End"), SettingsTab::yearEnd);
    // The lookup is exact, including capitals: "Year End" is found and "year end" is not.
    EXPECT_EQ(settingsTabNamed("year end"), std::nullopt);
    EXPECT_EQ(settingsTabNamed(""), std::nullopt);
}

TEST_F(SettingsWindowTest, WithLoginsOffEveryPaneIsThereAndEachRowChoosesItsPane) {
    auto w = window();
    for (SettingsTab tab : allSettingsTabs) EXPECT_TRUE(w->find(rawText(tab))) << rawText(tab);
    ASSERT_TRUE(w->click("Backups"));
    EXPECT_EQ(model.settingsTab.peek(), SettingsTab::backups);
    // The click has changed the model already; the texts below are read from the window only after
    // it has been drawn again.
    w->update();
    EXPECT_EQ(shown(*w, "Backups"), 2) << "the sidebar row and the pane's title";
    EXPECT_FALSE(w->findText("School colour")) << "the General pane is gone";

    // Opening again without a pane keeps the one chosen; with a pane, moves to it.
    model.openSettings(std::nullopt);
    EXPECT_EQ(model.settingsTab.peek(), SettingsTab::backups);
    ASSERT_TRUE(model.windowRequest.peek());
    EXPECT_EQ(model.windowRequest.peek()->id, "settings");
    // The serial tells one request from the next although both name the same window: opening again
    // raises it by exactly one, even when the window asked for is the same.
    const int64_t serial = model.windowRequest.peek()->serial;
    model.openSettings(SettingsTab::general);
    EXPECT_EQ(model.settingsTab.peek(), SettingsTab::general);
    EXPECT_EQ(model.windowRequest.peek()->serial, serial + 1);
}

// Two checks are covered: openSettings refuses to ask for the window at all, and a window already
// open replaces its content when the person signed in changes.
TEST_F(SettingsWindowTest, OnlyAnAdministratorGetsInAndTheWindowFollowsSigningOutAndIn) {
    const StaffMember head = vvtest::addAdministrator(*store);
    const StaffMember desk = store->addStaff("desk", "Desk Helper", "pass word 1", StaffRole::librarian);
    // The staff were added straight to the store, behind the model's back; the model has to read
    // them before it knows that logins are in use.
    model.reloadAll();
    model.currentStaff = desk;
    model.openSettings(SettingsTab::backups);
    EXPECT_FALSE(model.windowRequest.peek());
    // The refused call must leave the pane alone too: still General, where the model began, not
    // the Backups pane that was asked for.
    EXPECT_EQ(model.settingsTab.peek(), SettingsTab::general);

    model.currentStaff = head;
    model.openSettings(SettingsTab::backups);
    ASSERT_TRUE(model.windowRequest.peek());
    auto w = window();
    EXPECT_TRUE(w->find("Backups"));

    const std::vector<std::string> gate = {"Settings need an administrator.",
                                           "Ask an administrator, or sign in as one in the main window."};
    model.currentStaff = std::nullopt;
    w->update();
    // Compares the complete list of texts, so a sidebar row or pane title left visible behind the
    // gate would fail here.
    EXPECT_EQ(w->texts(), gate);
    EXPECT_TRUE(std::filesystem::exists(w->writePNG("settings-gate-light")));
    // A question can be pending when the person signs out. It must not be drawn over the gate,
    // where it could be answered by someone who isn't an administrator.
    model.confirmRollover = true;
    w->update();
    EXPECT_FALSE(w->alert()) << "no question behind the gate";
    // Cleared by hand, since no alert was there to cancel; left set, the question could come up
    // once the administrator is back.
    model.confirmRollover = false;

    StaffMember disabled = head;
    // Only this copy is changed, so the role is still administrator: a disabled account is turned
    // away in spite of its role.
    disabled.disabled = true;
    model.currentStaff = disabled;
    w->update();
    EXPECT_EQ(w->texts(), gate);

    model.currentStaff = head;
    w->update();
    // The gate hides the pane without resetting the choice, so signing in again returns to Backups
    // and not to General.
    EXPECT_EQ(model.settingsTab.peek(), SettingsTab::backups);
    EXPECT_EQ(shown(*w, "Backups"), 2) << "back on the pane it showed";

    // Opened while the administrator is signed in and only then gated, so the dark picture also
    // comes from a window that had to change.
    auto dark = window(ui::ColorScheme::dark);
    model.currentStaff = std::nullopt;
    dark->update();
    EXPECT_TRUE(std::filesystem::exists(dark->writePNG("settings-gate-dark")));
}

TEST_F(SettingsWindowTest, TheSixQuestionsReadAsTheyShouldAndCancelClearsThem) {
    auto w = window();
    // Redraws first, since an alert follows from the model's state at the last update. The
    // "(none)" text lets a closed alert be compared like a title.
    auto asked = [&] {
        w->update();
        std::optional<ui::testing::AlertInfo> alert = w->alert();
        return alert ? alert->title : std::string("(none)");
    };
    const int64_t ada = vvtest::addStudent(*store, "S1", "Ada", "Lovelace");
    const int64_t holes = vvtest::addBook(*store, "B1", "Holes");
    store->checkOut(holes, ada, {}, clock);

    // One book is out in the store, but the model is given an empty list by hand, to see the
    // plural with zero. The question counts the model's loans and doesn't ask the store.
    model.activeLoans = std::vector<LoanDetail>{};
    model.confirmReturnAll = true;
    EXPECT_EQ(asked(), "Return all 0 books that are out?");
    // Reads the true loans again, so the count goes from 0 to 1 and the wording changes to "the 1
    // book that is out".
    model.reloadCirculation();
    ASSERT_EQ(model.activeLoans.peek().size(), 1u);
    EXPECT_EQ(asked(), "Return the 1 book that is out?");
    model.returnAllCancelReservations = true;
    EXPECT_EQ(asked(), "Return the 1 book that is out? All reservations will be cancelled too.");
    EXPECT_EQ(w->alert()->buttons, (std::vector<std::string>{"Return All Books", "Cancel"}));
    w->writePNG("settings-alert-return-all-light");
    ASSERT_TRUE(w->click("Cancel"));
    EXPECT_FALSE(model.confirmReturnAll.peek());
    EXPECT_EQ(asked(), "(none)");

    const BackupInfo backup{.url = files.path / "Library-2026-03-01-090000.sqlite", .date = clock.adding(-3600)};
    model.pendingRestore = backup;
    // Formatted by the same function as the window's text, so the expected sentence holds whatever
    // regional format is in force.
    const std::string date = AppFormat::dateTimeText(backup.date);
    EXPECT_EQ(asked(), "Replace the whole library with the backup from " + date +
                           "? Anything done since then is lost, but a backup of the library as it is now is made "
                           "first.");
    // The summary is separate from the backup itself, and the question has to read well before it
    // is there. Once set, a sentence is put in the middle: 3 books, 2 students and, in the
    // singular, 1 book out.
    model.pendingRestoreSummary = BackupSummary{.books = 3, .students = 2, .loansOut = 1};
    EXPECT_EQ(asked(), "Replace the whole library with the backup from " + date +
                           "? It has 3 books, 2 students and 1 book out. Anything done since then is lost, but "
                           "a backup of the library as it is now is made first.");
    w->writePNG("settings-alert-restore-light");
    ASSERT_TRUE(w->click("Cancel"));
    EXPECT_FALSE(model.pendingRestore.peek());
    // Cancel has to clear the summary along with the backup, or the next backup chosen could be
    // described with these counts.
    EXPECT_FALSE(model.pendingRestoreSummary.peek());

    model.confirmRollover = true;
    EXPECT_EQ(asked(), "Apply the rollover?");
    w->writePNG("settings-alert-rollover-light");
    ASSERT_TRUE(w->click("Cancel"));
    EXPECT_FALSE(model.confirmRollover.peek());

    model.confirmUndoImport = true;
    EXPECT_TRUE(asked().starts_with("Put the library back as it was just before this import?"));
    w->writePNG("settings-alert-undo-import-light");
    ASSERT_TRUE(w->click("Cancel"));

    CustomField field;
    field.id = 4;
    // The angle brackets check that a name typed by a person is shown as plain text and not read
    // as markup.
    field.name = "Shelf <b>";
    // The field is only in the model, never saved: the question needs its name and nothing from
    // the store.
    model.fieldToDelete = field;
    EXPECT_EQ(asked(), "Delete the field “Shelf <b>”? Everything entered in it will be deleted.");
    w->writePNG("settings-alert-delete-field-light");
    ASSERT_TRUE(w->click("Cancel"));
    EXPECT_FALSE(model.fieldToDelete.peek());

    // A library on a server keeps its rollover to itself: no date to show.
    model.store = std::make_shared<LibraryStore>(std::make_shared<InProcessBackend>(store));
    // The store was swapped directly, without adopt(), so the rest of the model stays as it was
    // and only the source of the rollover's date has changed.
    model.confirmUndoRollover = true;
    EXPECT_EQ(asked(),
              "Put the library back as it was just before the rollover on ? Students move back to their "
              "old year and form, and leavers return. Anything else done since then (loans, returns, edits) "
              "is undone too. The library as it is now is backed up first.");
    w->writePNG("settings-alert-undo-rollover-light");
    // A second window on the same model shows the same question at the same time; one Cancel, in
    // the first window, clears it for both.
    auto dark = window(ui::ColorScheme::dark);
    dark->update();
    dark->writePNG("settings-alert-undo-rollover-dark");
    ASSERT_TRUE(w->click("Cancel"));
    EXPECT_FALSE(model.confirmUndoRollover.peek());
}

TEST_F(SettingsWindowTest, TheSchoolColourIsPickedAndGivenBack) {
    std::optional<ui::ColorDialogOptions> asked;
    // Answers the colour dialog with pure red and keeps the options it was called with, which
    // proves that the click really opened the dialog. The first argument leaves file dialogs
    // without a responder.
    ui::setDialogResponders({}, [&](const ui::ColorDialogOptions& o) {
        asked = o;
        return std::optional(ui::RGBA{1, 0, 0, 1});
    });
    auto w = tallWindow();
    EXPECT_FALSE(w->findText("Use System Accent")) << "no school colour yet";
    ASSERT_TRUE(w->click("schoolColour"));
    ASSERT_TRUE(asked);
    // The components run from 0 to 1 and are stored as two hex digits each: 1, 0, 0 becomes FF,
    // 00, 00.
    EXPECT_EQ(store->settings().schoolColour, "#FF0000");
    // The accent must change at once, without opening the library again, and go again when the
    // colour is given back.
    ASSERT_TRUE(toolkit::SystemAccent::override);
    // The button to give the colour back exists only after a redraw with a colour set, so clicking
    // it without this update would find nothing.
    w->update();
    ASSERT_TRUE(w->click("Use System Accent"));
    EXPECT_EQ(store->settings().schoolColour, "");
    EXPECT_FALSE(toolkit::SystemAccent::override);
    w->update();
    EXPECT_FALSE(w->findText("Use System Accent"));
}

// The limit counts as allowed: exactly 8,000,000 bytes is accepted whole, and 9,000,000 is refused
// with the logo left as it was.
TEST_F(SettingsWindowTest, TheLogoIsTakenUpToEightMillionBytesAndPreviewedFromOneFilePerLogo) {
    auto w = tallWindow();
    EXPECT_FALSE(w->findText("Remove Logo"));
    const Bytes header = vevuvez::testing::pictureHeader("png");
    const std::string png(header.begin(), header.end());
    chooseFiles(picture("big.png", png, 8'000'000));
    ASSERT_TRUE(w->click("Choose Logo…"));
    // The chosen file is dealt with from the event loop and not inside the click, so the events
    // have to run before the model is looked at.
    ui::Application::shared().processEvents();
    ASSERT_TRUE(model.logoData.peek()) << model.alertMessage.peek().value_or("");
    // A copy, because the model's value is replaced and removed further down, while these bytes
    // are still needed to compare and to hash.
    const Bytes taken = *model.logoData.peek();
    EXPECT_EQ(taken.size(), 8'000'000u);
    EXPECT_FALSE(model.alertMessage.peek());
    w->update();
    EXPECT_TRUE(w->findText("Remove Logo"));

    struct Refusal {
        std::filesystem::path file;
        std::string message;
    };
    // One file for each reason to refuse: the first has the right kind and too many bytes, the
    // second is small but of a kind that isn't taken.
    for (const Refusal& r :
         {Refusal{picture("huge.png", png, 9'000'000), "That image is too big. Choose one under 8 MB."},
          Refusal{picture("logo.gif", "GIF89a", 2'000), "Choose a PNG, JPEG or WebP image."}}) {
        SCOPED_TRACE(r.message);
        // Cleared for each round, so that a message left by the round before can't pass for this
        // one's.
        model.alertMessage = std::nullopt;
        chooseFiles(r.file);
        ASSERT_TRUE(w->click("Choose Logo…"));
        ui::Application::shared().processEvents();
        EXPECT_EQ(model.alertMessage.peek(), r.message);
        EXPECT_EQ(model.logoData.peek(), taken) << "the logo stays";
    }

    // The expected file name is worked out here on its own: the hash runs over all the logo's
    // bytes, so a different logo gets a different file and a stale preview isn't shown for it.
    uint64_t hash = FNV1a64::offsetBasis;
    FNV1a64::add(hash, taken.data(), taken.size());
    char name[40];
    // At most 6 characters, 16 hex digits, 4 characters and the final zero, 27 in all, so 40 is
    // enough. The name ends in .jpg even though this logo has a PNG header.
    std::snprintf(name, sizeof name, "draft-%llx.jpg", static_cast<unsigned long long>(hash));
    const std::filesystem::path preview = folder.path / "Covers" / name;
    ASSERT_TRUE(std::filesystem::exists(preview));
    EXPECT_EQ(std::filesystem::file_size(preview), taken.size());
    // Written once: a file already there is used as it is.
    std::ofstream(preview, std::ios::binary | std::ios::trunc) << "kept";
    // The same bytes again lead to the same name. The file now holds the four letters of "kept",
    // so a size of 4 afterwards shows it wasn't written anew.
    model.logoData = taken;
    w->update();
    EXPECT_EQ(std::filesystem::file_size(preview), 4u);
    EXPECT_EQ(logoPreviewFile(folder.path, Bytes{1, 2, 3}).filename().string().substr(0, 6), "draft-");

    ASSERT_TRUE(w->click("Remove Logo"));
    EXPECT_FALSE(model.logoData.peek());
    w->update();
    EXPECT_FALSE(w->findText("Remove Logo"));
}

TEST_F(SettingsWindowTest, AppearanceIsThisComputersAndTheLibrarysSettingsStayAsTheyAre) {
    auto w = tallWindow();
    // The whole settings record is kept for comparison, so an appearance that slipped into any of
    // the library's settings would show.
    const LibrarySettings before = store->settings();
    ASSERT_TRUE(w->click("appearanceMenu"));
    ASSERT_TRUE(w->chooseMenuItem({"Light"}));
    // The choice lives in this computer's preferences under this key, so other computers using the
    // same library aren't affected.
    EXPECT_EQ(model.environment().preferences->stringValue("LVAppearance", ""), "Light");
    EXPECT_EQ(model.appearance.peek(), AppAppearance::light);
    EXPECT_EQ(store->settings(), before);
}

// Numbers are padded to four digits, and the first one can't be below 1: typing 0 gives the
// example S0001, just as 1 does, while 250 gives S0250.
TEST_F(SettingsWindowTest, TheStudentIDNoteShowsTheFirstNumbersID) {
    auto w = tallWindow();
    for (auto [typed, example] :
         std::vector<std::pair<std::string, std::string>>{{"0", "S0001"}, {"1", "S0001"}, {"250", "S0250"}}) {
        SCOPED_TRACE(typed);
        ASSERT_TRUE(w->replaceText("idStart", typed));
        w->update();
        bool found = false;
        for (const std::string& text : w->texts())
            found = found || text.find("for example " + example + ".") != std::string::npos;
        EXPECT_TRUE(found);
    }
    // Nothing was pressed to save: the number typed last reached the store by itself.
    EXPECT_EQ(store->settings().studentIDStart, 250);
}

// The marker file and the model's switch have to agree at each step, both when the request is
// refused and when it is taken.
TEST_F(SettingsWindowTest, TheOfflineCopyLeavesNoMarkerOnceTurnedOff) {
    const std::filesystem::path marker = folder.path / "offline-enabled";
    // Called on the model because there is no server library yet. The request is refused without
    // an alert being needed: the switch stays off and no file is made.
    model.setOfflineKeepCopy(true);
    EXPECT_FALSE(std::filesystem::exists(marker)) << "a library here has nothing to copy";
    EXPECT_FALSE(model.offlineKeepCopy.peek());

    // A store over a backend counts as one on a server, even though this backend answers from the
    // same process; that is what makes the switch appear.
    model.store = std::make_shared<LibraryStore>(std::make_shared<InProcessBackend>(store));
    auto w = window();
    EXPECT_TRUE(w->findText("Keep a copy of the library here for when the server can't be reached"));
    ASSERT_TRUE(w->click("Keep a copy of the library here for when the server can't be reached"));
    EXPECT_TRUE(std::filesystem::exists(marker));
    EXPECT_TRUE(model.offlineKeepCopy.peek());
    w->update();
    // The same label again, now to switch off. The file itself must go, not just the switch, since
    // whoever finds the marker would take the copy as wanted.
    ASSERT_TRUE(w->click("Keep a copy of the library here for when the server can't be reached"));
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_FALSE(model.offlineKeepCopy.peek());
}

TEST_F(SettingsWindowTest, TheGeneralPaneIsDrawnForALibraryHereAndOnAServer) {
    // These three are set on the model and not typed, so the connect form and its message are
    // already there when each window is first drawn.
    model.showConnectForm = true;
    model.connectAddress = "http://192.168.1.20:8080";
    model.connectMessage = "Enter your user name and password.";
    for (auto scheme : {ui::ColorScheme::light, ui::ColorScheme::dark}) {
        const std::string suffix = scheme == ui::ColorScheme::dark ? "dark" : "light";
        auto local = window(scheme);
        EXPECT_TRUE(local->findText("Using the library on this computer."));
        EXPECT_TRUE(local->findText("Enter your user name and password."));
        EXPECT_TRUE(local->findText("Share this library"));
        local->writePNG("settings-general-local-" + suffix);
    }
    // The window lasts only for this statement, but the click acts on the shared model, so its
    // effect can be checked afterwards.
    ASSERT_TRUE(window()->click("Cancel"));
    EXPECT_FALSE(model.showConnectForm.peek());
    EXPECT_EQ(model.connectMessage.peek(), "");
    EXPECT_EQ(model.connectAddress.peek(), "http://192.168.1.20:8080") << "kept for next time";

    // The plain in-process backend has no address to show, so this one is used. The label drops
    // the scheme and the closing slash and keeps host and port.
    model.store = std::make_shared<LibraryStore>(std::make_shared<AddressedBackend>("http://10.0.0.5:8080/", store));
    for (auto scheme : {ui::ColorScheme::light, ui::ColorScheme::dark}) {
        const std::string suffix = scheme == ui::ColorScheme::dark ? "dark" : "light";
        auto server = window(scheme);
        EXPECT_TRUE(server->findText("Using the library on 10.0.0.5:8080."));
        // Sharing is offered only for a library held on this computer, not for one that is already
        // reached through a server.
        EXPECT_FALSE(server->findText("Share this library"));
        server->writePNG("settings-general-server-" + suffix);
    }
}

TEST_F(SettingsWindowTest, TheSharingPortIsHeldToItsRangeAndTheSwitchNeedsStaffLogins) {
    auto w = tallWindow();
    const std::string note =
        "Turn on staff logins first (Settings › Staff). Other devices can only connect to a library that asks for a "
        "user name and password.";
    // Looks through the whole row for a disabled view, since the disabled mark may sit on a view
    // inside it. A row that can't be found gives false.
    auto switchDisabled = [&] {
        w->update();
        std::optional<ui::testing::ViewNode> row = w->inspect("shareToggle");
        return row && row->first([](const ui::testing::ViewNode& v) { return v.disabled; }).has_value();
    };
    EXPECT_TRUE(switchDisabled()) << "logins off, sharing off";
    EXPECT_TRUE(w->findText(note));

    for (auto [typed, stored] :
         std::vector<std::pair<std::string, int64_t>>{{"80", 1024}, {"70000", 65535}, {"8081", 8081}}) {
        ASSERT_TRUE(w->replaceText("sharePort", typed));
        // Values outside the range move to the nearest end and aren't refused: 80 becomes 1024 and
        // 70000 becomes 65535, while 8081 is kept.
        EXPECT_EQ(model.sharePort.peek(), stored) << typed;
    }

    vvtest::addAdministrator(*store);
    // The administrator was added to the store directly; only after this does the model see that
    // logins are on and free the switch.
    model.reloadAll();
    EXPECT_FALSE(switchDisabled());
    EXPECT_FALSE(w->findText(note));

    // Switched on earlier, it can always be switched off, logins or not.
    model.shareEnabled = true;
    // A fresh library without staff, so logins are off again while sharing is still on: the one
    // combination where the note shows and the switch must work.
    model.adopt(std::make_shared<LibraryStore>((files.path / "Other.sqlite").string(), LibraryKey::random().bytes));
    EXPECT_FALSE(switchDisabled());
    EXPECT_TRUE(w->findText(note));
    ASSERT_TRUE(w->click("Let other devices use this library"));
    EXPECT_FALSE(model.shareEnabled.peek());
    // Now that sharing is off, the switch is locked again until there are logins.
    EXPECT_TRUE(switchDisabled());
}

TEST_F(SettingsWindowTest, ConnectSignsInToARealServerAndTheButtonGoesBackToThisComputersLibrary) {
    vvdesktop::ServedLibrary served;
    model.showConnectForm = true;
    auto w = tallWindow();
    ASSERT_TRUE(w->replaceText("connectAddress", served.url()));
    ASSERT_TRUE(w->replaceText("connectUser", "head"));
    ASSERT_TRUE(w->replaceText("connectPassword", "correct horse"));
    ASSERT_TRUE(w->click("Connect"));
    // Connecting goes on after the click returns, so the test waits for the model's work to finish
    // before it looks at the store.
    ASSERT_TRUE(vvdesktop::settleDesk(model));
    w->update();
    // Stops the test if the sign-in failed, and prints the form's message, which is the quickest
    // way to see why.
    ASSERT_TRUE(model.store && model.store->isRemote()) << model.connectMessage.peek();
    EXPECT_TRUE(w->findText("Using the library on " + model.serverLabel() + "."));

    // Must replace the store in the model, not just the label; the model is then off the server
    // before the served library is destroyed at the end of the test.
    ASSERT_TRUE(w->click("Use This Computer's Library"));
    w->update();
    ASSERT_TRUE(model.store);
    EXPECT_FALSE(model.store->isRemote());
}

TEST_F(SettingsWindowTest, TheTryOutBeepSoundsOnlyWhileTheLibrarysSoundsAreOn) {
    std::vector<ui::Beep> beeps;
    // The observer writes to a local list and is shared by the process, so it is taken off again
    // below, before the list is gone. TearDown doesn't do this.
    ui::setBeepObserver([&](ui::Beep b) { beeps.push_back(b); });
    playBeepIfSoundsOn(model, ui::Beep::information);
    playBeepIfSoundsOn(model, ui::Beep::error);
    model.setSoundsEnabled(false);
    // Asked for after the sounds were turned off, so it must add nothing: three requests, two
    // beeps.
    playBeepIfSoundsOn(model, ui::Beep::information);
    ui::setBeepObserver(nullptr);
    EXPECT_EQ(beeps, (std::vector<ui::Beep>{ui::Beep::information, ui::Beep::error}));
}

}  // namespace
