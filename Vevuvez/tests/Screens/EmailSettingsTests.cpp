/*
 * Opens the email settings pane in a test window, types and clicks by field id, and checks both
 * what is shown and what was stored. The fixture gives each test its own library and a model that
 * adopts the library's store, so an edit in the pane can be read back from the store itself. The
 * mail password is kept apart from the library, in a file Mailer looks after, and is emptied
 * around each test. The last test also draws the whole settings window, on the local library and
 * then on a store that stands for a server.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "Vevuvez/Screens/Settings/EmailSettings.hpp"
#include "Vevuvez/Screens/Settings/SettingsWindow.hpp"
#include "Vevuvez/tests/Support/ScreenTestSupport.hpp"
#include "VevuvezKit/Mail/Mailer.hpp"
#include "VevuvezKit/Mail/ReminderText.hpp"
#include "VevuvezKit/Security/LibraryKey.hpp"
#include "platform/ui/Controls.hpp"
#include "platform/ui/tests/Support/Found.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;
using ui::testing::TestWindow;
using namespace vvdesktop;

namespace {

struct EmailSettingsTest : ::testing::Test, ModelFixture {
    vvtest::LibraryFile library;
    // Base classes are built before members, so ModelFixture's environment() can be called here.
    AppModel model{environment()};

    void SetUp() override {
        // A new library doesn't reset the password, so one left by an earlier run would still be
        // there without this.
        Mailer::savePassword("");
        model.adopt(library.store);
    }
    void TearDown() override { Mailer::savePassword(""); }
    // The view builder captures the fixture and makes the pane from its model, so the window must
    // not outlive the test.
    std::unique_ptr<TestWindow> window(ui::ColorScheme scheme = ui::ColorScheme::light, double height = 1900) {
        return std::make_unique<TestWindow>([this] { return ui::AnyView(EmailSettings(model)); }, ui::Size{760, height},
                                            scheme);
    }
};

TEST_F(EmailSettingsTest, ANewLibraryShowsTheStandardMailSettings) {
    auto w = window();
    EXPECT_EQ(w->fieldText("email.port"), "587");
    EXPECT_TRUE(shows(*w, "STARTTLS (usually port 587)"));
    EXPECT_EQ(w->fieldText("email.fromHour"), "8");
    EXPECT_EQ(w->fieldText("email.dueSoon"), "2");
    EXPECT_EQ(w->fieldText("email.overdue"), "1");
    EXPECT_EQ(w->fieldText("email.every"), "7");
    for (const char* group : {"Mail server", "When to send", "End-of-term reading summaries", "Wording"})
        EXPECT_TRUE(shows(*w, group)) << group;
    auto password = w->inspect("email.password");
    ASSERT_TRUE(password);
    // The placeholder belongs to a node somewhere within the field, so the whole subtree is
    // searched for it.
    EXPECT_TRUE(password->first([](const ui::testing::ViewNode& v) { return v.placeholder == "Not shown again"; }));
}

TEST_F(EmailSettingsTest, NumbersAreHeldToTheirRangesAndTextsStoredAsTyped) {
    auto w = window();
    struct Case {
        const char* field;
        const char* typed;
        // A pointer to member lets one loop read a different setting for each row.
        int64_t LibrarySettings::*setting;
        int64_t stored;
    };
    // Numbers outside a range are pulled to its nearest end, not refused: 70 days becomes 60, port
    // 0 becomes 1, hour 30 becomes 23. Zero is a valid number of days for "due soon", so it's
    // stored as it is. The rows share one window, and each replaces what the row before left.
    const Case cases[] = {
        {"email.dueSoon", "70", &LibrarySettings::remindDueSoonDays, 60},
        {"email.dueSoon", "0", &LibrarySettings::remindDueSoonDays, 0},
        {"email.port", "0", &LibrarySettings::smtpPort, 1},
        {"email.fromHour", "30", &LibrarySettings::remindFromHour, 23},
        {"email.every", "400", &LibrarySettings::remindOverdueEveryDays, 365},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(w->replaceText(c.field, c.typed)) << c.field;
        w->update();
        EXPECT_EQ(library.store->settings().*c.setting, c.stored) << c.field << " " << c.typed;
    }
    ASSERT_TRUE(w->replaceText("email.server", " smtp.school.example "));
    // The spaces at both ends reach the store, so nothing may trim the text on its way there.
    EXPECT_EQ(library.store->settings().smtpHost, " smtp.school.example ");
}

TEST_F(EmailSettingsTest, StandardWordingEmptiesBothTextsAndShowsTheStandardOnes) {
    // Both texts are set before the window is made, so the pane opens on the library's own
    // wording.
    model.setOverdueSubject("Books late!");
    model.setOverdueBody("Please bring them back.");
    auto w = window();
    EXPECT_EQ(w->fieldText("email.overdueWording.subject"), "Books late!");
    // The body counts as shown whether it's found as drawn text or as the field's value.
    EXPECT_TRUE(shows(*w, "Please bring them back.") ||
                w->fieldText("email.overdueWording.body") == std::optional<std::string>("Please bring them back."));

    ASSERT_TRUE(clickInside(*w, "email.overdueWording.standard", "Use Standard Wording"));
    // Standard wording is stored as empty texts, not as a copy of the standard ones.
    EXPECT_EQ(library.store->settings().overdueSubject, "");
    EXPECT_EQ(library.store->settings().overdueBody, "");
    w->update();
    EXPECT_EQ(w->fieldText("email.overdueWording.subject"), "");
    // The subject field is empty now, and the standard subject appears as its placeholder. The
    // body below is different: its standard wording is looked for as a node's text.
    EXPECT_EQ(found(found(w->inspect("email.overdueWording.subject")).first([](const ui::testing::ViewNode& v) {
                  return !v.placeholder.empty();
              })).placeholder,
              ReminderText::overdueSubject());
    auto body = w->inspect("email.overdueWording.body");
    ASSERT_TRUE(body);
    EXPECT_TRUE(body->first([](const ui::testing::ViewNode& v) { return v.text == ReminderText::overdueBody(); }))
        << "the standard body is shown";
}

TEST_F(EmailSettingsTest, ThePasswordFieldWritesThePrivateFileAndEmptyingItRemovesIt) {
    auto w = window();
    ASSERT_TRUE(w->replaceText("email.password", "app password"));
    // Typing alone saves the password; no button is pressed between the edit and this check.
    EXPECT_EQ(Mailer::savedPassword(), "app password");
    EXPECT_EQ(model.mailPassword.peek(), "app password");
    ASSERT_TRUE(w->replaceText("email.password", ""));
    // The file itself has to go; an empty one left behind would fail here.
    EXPECT_FALSE(std::filesystem::exists(Mailer::passwordFileURL()));
}

TEST_F(EmailSettingsTest, TheTestButtonAsksForTheServerFirst) {
    auto w = window();
    // Nothing has filled in the server or the From address of this new library, so the click leads
    // to a message.
    ASSERT_TRUE(w->click("email.test"));
    w->update();
    EXPECT_TRUE(shows(*w, "Fill in the mail server and From address first."));
    // The point is 4 units in from the button's top left corner, so it stays on the button
    // wherever the layout puts it.
    EXPECT_EQ(w->tooltipAt({w->frame("email.test").x + 4, w->frame("email.test").y + 4}),
              "Sends a test email to the From address, to check the mail settings.");
}

TEST_F(EmailSettingsTest, APaneIsDrawnForALibraryHereAndOnAServer) {
    model.settingsTab = SettingsTab::email;
    // Unlike window(), this builds the whole SettingsWindow, which opens on the tab chosen in the
    // model above.
    auto inWindow = [this](ui::ColorScheme scheme, double height) {
        return std::make_unique<TestWindow>([this] { return ui::AnyView(SettingsWindow(model)); },
                                            ui::Size{880, height}, scheme);
    };
    model.setSmtpHost("smtp.school.example");
    model.setFromAddress("library@school.example");
    // The result is put in by hand, so the picture has one without any mail being sent.
    model.mailTestMessage = "Sent to library@school.example.";
    for (auto scheme : {ui::ColorScheme::light, ui::ColorScheme::dark}) {
        inWindow(scheme, 1900)->writePNG("settings-email-local-" + appearanceName(scheme));
    }
    // The same library is now reached through a backend, and the pane treats that as a library on
    // a server: a note takes the place of the fields.
    model.adopt(std::make_shared<LibraryStore>(std::make_shared<FailingBackend>(library.store)));
    for (auto scheme : {ui::ColorScheme::light, ui::ColorScheme::dark}) {
        auto w = window(scheme, 300);
        EXPECT_TRUE(shows(*w, "Email"));
        EXPECT_TRUE(shows(*w, "Email is sent by the server. Set it up in the web version's Settings › Email."));
        EXPECT_FALSE(w->find("email.server"));
        EXPECT_FALSE(shows(*w, "Mail server"));
        inWindow(scheme, 700)->writePNG("settings-email-server-" + appearanceName(scheme));
    }
}

}  // namespace
