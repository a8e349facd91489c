/*
 * Checks the settings pane for syncing students from a school system: which controls appear for
 * each source, where credentials go, and when buttons are disabled. The tests click and type in a
 * window over a real model, or set the sync model's fields directly to reach states such as busy
 * or a waiting plan without any network. Results are read back from the window, the settings and
 * the credential store. Most tests also write pictures, drawn in new windows from the model's
 * state at that moment.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Model/SubModels.hpp"
#include "Vevuvez/Screens/Settings/SchoolSystemSettings.hpp"
#include "Vevuvez/tests/Support/DesktopTestSupport.hpp"
#include "Vevuvez/tests/Support/ScreenTestSupport.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"
#include "platform/ui/TestKit.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;
using ui::testing::TestWindow;

namespace {

struct SchoolSystemPaneTest : ::testing::Test, vvdesktop::ModelFixture {
    vvtest::LibraryFile library;
    // Members are built in the order they are declared, so the model must stay above the reference
    // below, which points at an object reached through it.
    AppModel model{environment()};
    SchoolSystemModel& sync = *model.schoolSystem;

    void SetUp() override { model.adopt(library.store); }
    // Saving an empty text deletes the stored file, as the Clever check further down shows, so a
    // credential typed in one test is not left for the next.
    void TearDown() override {
        for (StudentSourceKind kind :
             {StudentSourceKind::wonde, StudentSourceKind::clever, StudentSourceKind::oneroster})
            SyncSecrets::save("", kind);
    }
    std::unique_ptr<TestWindow> window(ui::ColorScheme scheme = ui::ColorScheme::light) {
        return std::make_unique<TestWindow>(
            [this] { return ui::AnyView(ui::ScrollView(ui::AnyView(SchoolSystemSettings(model)))); },
            ui::Size{720, 1100}, scheme);
    }
    // Opens new windows over the same model, so a picture shows what the model holds, not a menu
    // or focus that exists just in the test's own window.
    void shoot(const std::string& name) {
        for (auto scheme : {ui::ColorScheme::light, ui::ColorScheme::dark})
            window(scheme)->writePNG("school-system-" + name + (scheme == ui::ColorScheme::light ? "-light" : "-dark"));
    }
    // Updates first, because the tests often change the model directly just before asking.
    static bool disabled(TestWindow& w, const std::string& id) {
        w.update();
        return vvdesktop::isDisabled(w, id);
    }
    // A failed ASSERT leaves this helper but not the test that called it; the failure is recorded
    // and the caller's next lines still run.
    void choose(TestWindow& w, const std::string& source) {
        ASSERT_TRUE(w.click("schoolSystem.source"));
        ASSERT_TRUE(w.chooseMenuItem({source}));
        w.update();
    }
};

// Makes a plan with names numbered from 1, so a test can tell exactly where a list was cut. With
// 1000 already synced, a handful of leavers is a small share; a test that wants a large share
// lowers that number.
StudentSyncPlan planWith(size_t leavers, size_t skipped) {
    StudentSyncPlan plan;
    plan.source = "clever";
    plan.currentSynced = 1000;
    for (size_t i = 1; i <= leavers; ++i)
        plan.leaves.push_back({.studentID = int64_t(i), .name = "Leaver " + std::to_string(i)});
    for (size_t i = 1; i <= skipped; ++i)
        plan.skipped.push_back({.name = "Skipped " + std::to_string(i), .reason = "no student number"});
    return plan;
}

TEST_F(SchoolSystemPaneTest, AServerLibraryShowsTheNoteAndNothingAShowsTheMenuAlone) {
    auto w = window();
    EXPECT_TRUE(w->findText("Nothing (add students here)"));
    EXPECT_FALSE(w->findText("Test Connection"));
    EXPECT_FALSE(w->findText("Syncing"));
    shoot("none");

    // A store built over a backend counts as a server's library. The model's store is replaced
    // outright, so a new window is opened to draw the pane for it.
    model.store = std::make_shared<LibraryStore>(std::make_shared<vvdesktop::FailingBackend>(library.store));
    w = window();
    EXPECT_TRUE(w->findText("The server looks after syncing students. Set it up in the server's own settings."));
    EXPECT_FALSE(w->find("schoolSystem.source"));
    EXPECT_FALSE(w->findText("Sync Now"));
}

TEST_F(SchoolSystemPaneTest, EachSourceKeepsItsOwnCredentialWhichIsNeverShown) {
    auto w = window();
    choose(*w, "Wonde");
    EXPECT_EQ(model.settings.peek().studentSyncSource, "wonde");
    EXPECT_TRUE(w->findText("Ask the school to approve"));
    ASSERT_TRUE(w->focus("schoolSystem.credential"));
    w->type("wonde-secret-1");
    // No button is pressed between typing and this check: the credential is stored as it is typed.
    EXPECT_EQ(SyncSecrets::read(StudentSourceKind::wonde), "wonde-secret-1");
    shoot("wonde");
    // Searches for the beginning of the secret, so a text that showed it with its last characters
    // cut off would fail too.
    for (const std::string& text : w->texts()) EXPECT_EQ(text.find("wonde-secret"), std::string::npos) << text;

    choose(*w, "Clever");
    EXPECT_EQ(w->fieldText("schoolSystem.credential"), "") << "no Clever token stored";
    EXPECT_FALSE(w->findText("Ask the school to approve"));
    ASSERT_TRUE(w->replaceText("schoolSystem.credential", "  clever-secret  "));
    EXPECT_EQ(SyncSecrets::read(StudentSourceKind::clever), "clever-secret") << "stored trimmed";
    shoot("clever");

    // Going back and forth shows that changing the source loads that source's stored credential
    // and does not overwrite the other's.
    choose(*w, "Wonde");
    EXPECT_EQ(sync.token.peek(), "wonde-secret-1");
    choose(*w, "Clever");
    EXPECT_EQ(sync.token.peek(), "clever-secret");
    // An emptied field removes the file instead of leaving one with nothing in it.
    ASSERT_TRUE(w->replaceText("schoolSystem.credential", ""));
    EXPECT_FALSE(std::filesystem::exists(SyncSecrets::fileURL(StudentSourceKind::clever))) << "cleared: deleted";

    choose(*w, "OneRoster");
    EXPECT_TRUE(w->findText("Client secret"));
    // The address is trimmed like the credential but is kept in the settings, not among the
    // secrets.
    ASSERT_TRUE(w->replaceText("schoolSystem.oneRosterBaseURL", "  https://sis.example.org/ims/oneroster/v1p1 "));
    EXPECT_EQ(model.settings.peek().oneRosterBaseURL, "https://sis.example.org/ims/oneroster/v1p1");
    shoot("oneroster");
}

TEST_F(SchoolSystemPaneTest, TheIntervalFollowsTheSwitchAndNamesAnyStoredNumber) {
    model.setStudentSyncSource(StudentSourceKind::clever);
    // The menu must show a stored interval as its title, here "8 hours", even while the switch
    // keeps it disabled.
    model.setSyncIntervalHours(8);
    model.setSyncAutomatically(false);
    auto w = window();
    EXPECT_TRUE(disabled(*w, "schoolSystem.interval")) << "automatic sync off";
    ASSERT_TRUE(w->find("schoolSystem.interval"));
    EXPECT_EQ(w->find("schoolSystem.interval")->text, "8 hours");
    ASSERT_TRUE(w->click("Sync automatically"));
    EXPECT_TRUE(model.settings.peek().syncAutomatically);
    EXPECT_FALSE(disabled(*w, "schoolSystem.interval"));
    ASSERT_TRUE(w->click("schoolSystem.interval"));
    // The title is turned into hours before it is stored: 3 days times 24 gives 72.
    ASSERT_TRUE(w->chooseMenuItem({"3 days"}));
    EXPECT_EQ(model.settings.peek().syncIntervalHours, 72);
    // Without a credential the two buttons differ on purpose: Sync Now is off, while Test
    // Connection stays on because its answer tells the user what to fill in.
    EXPECT_TRUE(disabled(*w, "schoolSystem.syncNow")) << "no credential: nothing to sync with";
    EXPECT_FALSE(disabled(*w, "schoolSystem.test")) << "Test Connection says what is missing";
    ASSERT_TRUE(w->click("schoolSystem.test"));
    ASSERT_TRUE(w->find("schoolSystem.status"));
    EXPECT_EQ(w->find("schoolSystem.status")->text, "Fill in the connection details first.");
    shoot("failure");
}

TEST_F(SchoolSystemPaneTest, WhileBusyOnlyThePlansButtonsWorkAndLongListsAreCut) {
    model.setStudentSyncSource(StudentSourceKind::clever);
    // With a credential present, the busy flag is what disables the buttons checked below, not
    // missing details.
    sync.token = std::string("district-token");
    // Both lists run over their limits. Of 15 leavers 12 are named, leaving "and 3 more"; of 7
    // skipped students 6 are shown, leaving "and 1 more".
    sync.plan = planWith(15, 7);
    sync.isBusy = true;
    auto w = window();
    for (const char* id : {"schoolSystem.test", "schoolSystem.syncNow", "schoolSystem.preview"})
        EXPECT_TRUE(disabled(*w, id)) << id;
    EXPECT_TRUE(w->findText("Syncing…"));
    EXPECT_FALSE(disabled(*w, "schoolSystem.plan"));

    std::string named;
    // Builds "Leaver 1, Leaver 2" and so on up to 12, with the comma placed before each name
    // except the first.
    for (int i = 1; i <= 12; ++i) named += (i > 1 ? ", " : "") + std::string("Leaver ") + std::to_string(i);
    ASSERT_TRUE(w->find("schoolSystem.leavers"));
    EXPECT_EQ(w->find("schoolSystem.leavers")->text, named + " and 3 more");
    EXPECT_TRUE(w->findText("Skipped 6: no student number"));
    EXPECT_FALSE(w->findText("Skipped 7: no student number"));
    ASSERT_TRUE(w->find("schoolSystem.moreSkipped"));
    EXPECT_EQ(w->find("schoolSystem.moreSkipped")->text, " and 1 more");
    EXPECT_TRUE(w->findText("15 students marked as having left:"));
    EXPECT_TRUE(w->findText("Apply")) << "15 of 1,000 synced need no confirmation";
    sync.isBusy = false;
    shoot("preview");

    // Exactly at the limits, 12 and 6, the names stand alone with nothing about more.
    sync.plan = planWith(12, 6);
    w->update();
    EXPECT_EQ(w->find("schoolSystem.leavers")->text, named);
    EXPECT_FALSE(w->find("schoolSystem.moreSkipped"));

    // Six leavers out of 10 synced are 60 percent, which changes the button to Apply Anyway; 15 of
    // 1000 above were 1.5 percent and got the plain Apply.
    StudentSyncPlan many = planWith(6, 0);
    many.currentSynced = 10;
    sync.plan = many;
    w->update();
    ASSERT_TRUE(w->click("Cancel"));
    EXPECT_FALSE(sync.plan.peek());
    EXPECT_EQ(sync.status.peek(), "Nothing was changed.");
    // Cancel cleared the plan, so it has to be set again before the button's title can be read.
    sync.plan = many;
    w->update();
    EXPECT_TRUE(w->findText("Apply Anyway"));
}

TEST_F(SchoolSystemPaneTest, RequestAccessIsDisabledWhileBusy) {
    model.setStudentSyncSource(StudentSourceKind::wonde);
    auto w = window();
    EXPECT_FALSE(disabled(*w, "schoolSystem.requestAccess"));
    // The same window is used before and after, so the flag alone accounts for the change.
    sync.isBusy = true;
    EXPECT_TRUE(disabled(*w, "schoolSystem.requestAccess"));
}

}  // namespace
