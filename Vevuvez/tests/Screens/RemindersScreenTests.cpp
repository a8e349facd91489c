/*
 * Drives the Reminders screen in a test window over a temporary library, with overdue pupils
 * written straight to the store at a fixed time. The model keeps its own lists of due and sent
 * reminders, so each test calls refreshReminders after changing the store and before looking at
 * the screen. No test presses Send Now: a send in progress is imitated by a flag on the model, and
 * finished sends are recorded in the store by hand. The checks cover when sending is possible,
 * what the screen says about it, and how due and past reminders are drawn.
 */
#include <gtest/gtest.h>

#include "Vevuvez/Screens/RemindersScreen.hpp"
#include "Vevuvez/tests/Support/ScreenTestSupport.hpp"
#include "VevuvezKit/Mail/ReminderText.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"
#include "platform/ui/tests/Support/Found.hpp"
#include "shared-ui/Theme/Theme.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;
using ui::testing::TestWindow;
using namespace vvdesktop;

namespace {

struct RemindersScreenTest : ::testing::Test, ModelFixture {
    // Declared before the model so that it is destroyed after it; the model adopts this library's
    // store in SetUp.
    vvtest::LibraryFile library;
    AppModel model{environment()};

    void SetUp() override { model.adopt(library.store); }
    // Fills in the mail settings the screen needs before it offers sending, and turns automatic
    // reminders on. The default hour of 15 is the "15:00" in the schedule text checked below.
    void mailReady(int64_t fromHour = 15) {
        model.updateSettings([&](LibrarySettings& s) {
            s.smtpHost = "smtp.school.example";
            s.fromAddress = "library@school.example";
            s.remindersAuto = true;
            s.remindFromHour = fromHour;
        });
    }
    std::unique_ptr<TestWindow> window(ui::ColorScheme scheme = ui::ColorScheme::light) {
        return std::make_unique<TestWindow>([this] { return ui::AnyView(RemindersView(model)); }, ui::Size{760, 520},
                                            scheme);
    }
    // True if the button or anything inside it is disabled, since the flag may sit on an inner
    // node. A button that isn't found gives false.
    bool sendNowDisabled(TestWindow& w) {
        auto node = w.inspect("reminders.sendNow");
        return node && (node->disabled || node->first([](const ui::testing::ViewNode& v) { return v.disabled; }));
    }
};

TEST_F(RemindersScreenTest, WithoutMailTheScreenSendsToSettingsAndCannotSend) {
    // Ann has a usable address and an overdue book, so the lack of mail settings is the only thing
    // left to stop sending.
    vvtest::addOverduePupil(*library.store, "P1", "Ann", "ann@school.example", "Owl Hill", fixedNow);
    model.refreshReminders();
    auto w = window();
    ASSERT_TRUE(w->find("reminders.notSetUp"));
    EXPECT_EQ(w->find("reminders.notSetUp")->text, "Email isn't set up yet.");
    ASSERT_TRUE(w->inspect("reminders.notSetUp"));
    EXPECT_EQ(found(w->inspect("reminders.notSetUp")->firstText("Email isn't set up yet.")).color,
              toolkit::Theme::red().resolved(ui::Appearance::light));
    EXPECT_TRUE(sendNowDisabled(*w)) << "even with a reminder listed";
    ASSERT_TRUE(w->click("reminders.openSettings"));
    // The button does two things: it selects the Email tab and asks for a window to open. Both are
    // read from the model, as this test window draws only the reminders.
    EXPECT_EQ(model.settingsTab.peek(), SettingsTab::email);
    ASSERT_TRUE(model.windowRequest.peek());
    for (auto scheme : {ui::ColorScheme::light, ui::ColorScheme::dark})
        window(scheme)->writePNG("reminders-not-set-up-" + appearanceName(scheme));
}

TEST_F(RemindersScreenTest, CardsMarkPupilsWithoutAnAddressAndSendNowNeedsOneWithAnAddress) {
    mailReady();
    vvtest::addOverduePupil(*library.store, "P1", "Ann", "", "Owl Hill", fixedNow);
    // An address without a dot after the @ is treated like an empty one, so Bob's card carries the
    // same note as Ann's.
    vvtest::addOverduePupil(*library.store, "P2", "Bob", "bob@school", "Fox Wood", fixedNow);
    model.refreshReminders();
    auto w = window();
    ASSERT_EQ(model.pendingReminders.peek().size(), 2u);
    EXPECT_EQ(shows(*w, "No email address on file"), true);
    ASSERT_TRUE(w->find("reminders.due.0"));
    EXPECT_TRUE(w->find("reminders.due.0")->text.find("No email address on file") != std::string::npos);
    ASSERT_TRUE(w->find("reminders.due.1"));
    EXPECT_TRUE(w->find("reminders.due.1")->text.find("No email address on file") != std::string::npos);
    EXPECT_TRUE(w->find("reminders.due.0")->text.find("Owl Hill") != std::string::npos);
    // Mail is set up and two reminders are due, yet nobody can be reached, so there is nothing to
    // send.
    EXPECT_TRUE(sendNowDisabled(*w));
    EXPECT_EQ(
        w->find("reminders.schedule")->text,
        "Reminders are sent automatically from 15:00 each day while Vevuvez is open. You can also send them now.");
    EXPECT_FALSE(w->find("reminders.recent")) << "nothing sent yet";

    // A third pupil with a usable address is enough to enable the button, even though the other
    // two still have none.
    vvtest::addOverduePupil(*library.store, "P3", "Cal", "cal@school.example", "Hare Lane", fixedNow);
    model.refreshReminders();
    w->update();
    EXPECT_FALSE(sendNowDisabled(*w));
    EXPECT_TRUE(shows(*w, "cal@school.example"));

    // Set by hand to show the busy state without sending. The button must be disabled as well as
    // renamed, and get its label back afterwards.
    model.isSendingReminders = true;
    w->update();
    ASSERT_TRUE(w->find("reminders.sendNow"));
    EXPECT_EQ(w->find("reminders.sendNow")->text, "Sending…");
    EXPECT_TRUE(sendNowDisabled(*w));
    model.isSendingReminders = false;
    w->update();
    EXPECT_EQ(w->find("reminders.sendNow")->text, "Send Now");

    // With automatic sending off, the schedule line must point to the button instead of naming an
    // hour.
    model.updateSettings([](LibrarySettings& s) { s.remindersAuto = false; });
    w->update();
    ASSERT_TRUE(w->find("reminders.schedule"));
    EXPECT_EQ(w->find("reminders.schedule")->text,
              "Automatic sending is off (Settings › Email). Press Send Now to send what's listed below.");
    for (auto scheme : {ui::ColorScheme::light, ui::ColorScheme::dark})
        window(scheme)->writePNG("reminders-set-up-" + appearanceName(scheme));
}

TEST_F(RemindersScreenTest, AFailedEntryShowsACrossAndItsErrorInRedWithoutADate) {
    mailReady();
    vvtest::addOverduePupil(*library.store, "P1", "Ann", "ann@school.example", "Owl Hill", fixedNow);
    vvtest::addOverduePupil(*library.store, "P2", "Bob", "bob@school.example", "Fox Wood", fixedNow);
    std::vector<PendingReminder> due = library.store->pendingReminders(fixedNow);
    ASSERT_EQ(due.size(), 2u);
    // An error text records a failed send and nullopt a successful one. Both take the reminder off
    // the due list, which is why "reminders.none" is expected below although one of them failed.
    library.store->recordReminder(due[0], std::string("550 No such mailbox"), fixedNow);
    library.store->recordReminder(due[1], std::nullopt, fixedNow);
    // Written by hand because no send runs in this test; the screen has only to show it.
    model.reminderMessage = "1 email sent. 1 failed: 550 No such mailbox";
    model.refreshReminders();
    auto w = window();
    EXPECT_TRUE(w->find("reminders.none"));
    ASSERT_TRUE(w->find("reminders.outcome"));
    EXPECT_EQ(w->find("reminders.outcome")->text, "1 email sent. 1 failed: 550 No such mailbox");
    ASSERT_TRUE(w->find("reminders.recent"));
    std::vector<ReminderLogEntry> log = model.reminderHistory.peek();
    ASSERT_EQ(log.size(), 2u);
    // Both entries were recorded at the same moment, so their order in the log isn't relied on;
    // the one with an error is the failed one.
    const ReminderLogEntry& failed = log[0].error ? log[0] : log[1];
    const ReminderLogEntry& sent = log[0].error ? log[1] : log[0];
    auto failedRow = w->inspect("reminders.sent." + std::to_string(failed.id));
    ASSERT_TRUE(failedRow);
    const ui::RGBA red = toolkit::Theme::red().resolved(ui::Appearance::light);
    EXPECT_EQ(found(failedRow->firstText("✗")).color, red);
    EXPECT_EQ(found(failedRow->firstText("550 No such mailbox")).color, red);
    // A failed row gives its error and leaves out the date, which might otherwise be read as the
    // day the email went out.
    EXPECT_FALSE(failedRow->firstText(AppFormat::dateText(failed.sentAt)));
    auto sentRow = w->inspect("reminders.sent." + std::to_string(sent.id));
    ASSERT_TRUE(sentRow);
    EXPECT_TRUE(sentRow->firstText("✓"));
    EXPECT_TRUE(sentRow->firstText(AppFormat::dateText(sent.sentAt)));
    EXPECT_TRUE(sentRow->firstText(sent.studentName + " · " + title(sent.kind) + " · " + sent.bookTitle));
    for (auto scheme : {ui::ColorScheme::light, ui::ColorScheme::dark})
        window(scheme)->writePNG("reminders-failed-entry-" + appearanceName(scheme));
}

}  // namespace
