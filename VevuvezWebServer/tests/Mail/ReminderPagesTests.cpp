// The reminders page, Send Now and the reminder run, through the server's real router over a
// library file, mailing through the SMTP test peer with the system's curl.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <thread>

#include "VevuvezKit/API/HTTPRemoteBackend.hpp"
#include "VevuvezKit/Mail/ReminderRun.hpp"
#include "VevuvezWebServer/Mail/ReminderRuns.hpp"
#include "VevuvezWebServer/tests/Mail/MailSite.hpp"

using namespace vvtest;

namespace {

// The search goes on one character past each hit, so overlapping matches count separately: "aa" is
// found twice in "aaa". The pieces counted here can't overlap themselves, so for them this is the
// plain number of occurrences.
size_t count(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

// Reads the flag under app.lock, because one test polls it while a run on another thread changes
// it. The lock is given up on return, so the answer holds only for the moment of the call.
bool busy(AppState& app) {
    std::lock_guard guard(app.lock);
    return app.sendingReminders;
}

// The process's time zone while it lives.
struct TimeZone {
    // The old value is copied into a string first, since the pointer getenv returns may not
    // survive the setenv that follows. Without tzset the C library could go on using the zone it
    // had already read.
    explicit TimeZone(const char* zone) {
        if (const char* was = std::getenv("TZ")) saved = was;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // A variable that was unset must be unset again: an empty TZ is not the same as none to the C
    // library. Later tests in the process would otherwise run on this zone.
    ~TimeZone() {
        if (saved)
            ::setenv("TZ", saved->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    // Empty when TZ was not set on entry, which is what the destructor goes by.
    std::optional<std::string> saved;
};

// Today at hour:minute on the process's clock.
Date todayAt(int hour, int minute) { return localTimeOn(Date::now(), hour, minute); }

}  // namespace

TEST(ReminderPages, SendNowMailsEverySendableReminderOnceAndLogsEach) {
    MailSite site;
    // Without a port nothing below could be delivered, so the test stops here and shows the peer's
    // log.
    ASSERT_GT(site.peer->port, 0) << site.peer->log();
    site.pupil("Ann", "ann@school.example", "Owl Hill");
    site.pupil("Bob", "bob@school.example", "Fox Wood");
    site.pupil("Cal", "cal.school.example", "Hare Lane");  // no "@": never sent, logged or counted

    auto page = site.page("/reminders");
    EXPECT_TRUE(has(page, "Automatic sending is off (Settings › Email).")) << page;
    EXPECT_EQ(count(page, "No email address on file"), 1u);
    EXPECT_TRUE(has(page, "<button>Send Now</button>"));
    EXPECT_FALSE(has(page, "Recently sent"));

    // The post itself answers with a redirect. The outcome travels as a flash in the session and
    // is read separately.
    auto sent = site.post("/reminders/send", "");
    EXPECT_EQ(sent.status, 303);
    EXPECT_EQ(headerValue(sent, "Location"), "/reminders");
    EXPECT_EQ(site.flash(), (Flash{"2 emails sent.", false}));
    // Sorted because the order in which the two pupils are mailed is not what is being checked.
    auto to = site.recipients();
    std::sort(to.begin(), to.end());
    EXPECT_EQ(to, (std::vector<std::string>{"ann@school.example", "bob@school.example"}));
    EXPECT_EQ(site.peer->envelope(1)["from"], "library@hillside.example");

    // Three pupils are overdue but two entries are expected: the reminder that can't be sent
    // leaves no trace in the history, not even a failure.
    auto history = site.store().reminderHistory(40);
    ASSERT_EQ(history.size(), 2u);
    for (const auto& entry : history) EXPECT_FALSE(entry.error) << entry.bookTitle;
    page = site.page("/reminders");
    // Only successes start a row this way. A failed entry opens its cell with a coloured span, so
    // it would not be counted.
    EXPECT_EQ(count(page, "<tr><td>✓ "), 2u);
    EXPECT_TRUE(has(page, "✓ Ann Pupil · Overdue · Owl Hill")) << page;
    // Only Cal's is left, and it can't be sent.
    EXPECT_EQ(count(page, "No email address on file"), 1u);
    // The button goes by what can be sent, not by what is listed: one reminder is still shown, yet
    // there is nothing to send.
    EXPECT_TRUE(has(page, "<button disabled>Send Now</button>"));

    // Posts although the button is disabled, so the run itself has to find that nothing is left.
    // The delivered count staying at 2 shows that nobody was mailed twice.
    EXPECT_EQ(site.post("/reminders/send", "").status, 303);
    EXPECT_EQ(site.flash(), (Flash{"Nothing to send.", false}));
    EXPECT_EQ(site.peer->delivered(), 2);
}

// Five pupils are due in each case. With the port closed, three tries fail and the run stops,
// leaving 5 - 3 = 2 untried. With one message accepted first, the four refusals that follow don't
// stop it, so all five are tried and 5 - 5 = 0 remain.
TEST(ReminderPages, ThreeFailuresBeforeAnySuccessStopTheRunAndASuccessFirstLetsItGoOn) {
    struct Case {
        const char* name;
        std::vector<std::string> peerOptions;
        bool closedPort;
        // Each attempt is logged once, so logged is sent + failed: 0 + 3 = 3 and 1 + 4 = 5.
        int64_t sent, failed, logged;
        bool isError;
    };
    const Case cases[] = {
        {"closed port", {}, true, 0, 3, 3, true},
        {"one taken, then refusals", {"--accept", "1"}, false, 1, 4, 5, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MailSite site(c.peerOptions);
        // Only the settings move to the closed port. The peer keeps running, so its delivered
        // count can still be read and must be 0.
        if (c.closedPort) site.mailTo(vevuvez::testing::closedPort());
        for (const char* name : {"Ann", "Bob", "Cal", "Dee", "Eve"})
            site.pupil(name, std::string(name) + "@school.example");

        site.post("/reminders/send", "");
        auto flash = site.flash();
        ASSERT_TRUE(flash);
        auto history = site.store().reminderHistory(40);
        ASSERT_EQ(int64_t(history.size()), c.logged);
        // The history comes newest first and the last attempt fails in both cases, so its front
        // entry has to carry an error. The expected flash is built from that error, which the
        // summary reports as the last one.
        ASSERT_TRUE(history.front().error);
        EXPECT_EQ(flash->text, summary({.sent = c.sent, .failed = c.failed, .lastError = *history.front().error}));
        // A run that sent something is not shown as an error, even with four failures after it.
        EXPECT_EQ(flash->isError, c.isError);
        EXPECT_EQ(site.peer->delivered(), int(c.sent));
        int64_t failures = 0;
        for (const auto& entry : history) failures += entry.error ? 1 : 0;
        EXPECT_EQ(failures, c.failed);
        // The untried stay due; the failed wait their six hours.
        EXPECT_EQ(int64_t(site.store().pendingReminders(Date::now()).size()), 5 - c.logged);
        auto page = site.page("/reminders");
        EXPECT_EQ(int64_t(count(page, "<span style=\"color:var(--bad)\">✗</span>")), c.failed);
        // The mail server's wording reaches the page, so it is looked for in its escaped form.
        EXPECT_TRUE(has(page, htmlEscape(*history.front().error)));
    }
}

TEST(ReminderPages, ASecondRunWhileOneIsSendingIsTurnedAwayAndPagesKeepAnswering) {
    // The delay keeps the first run open long enough for all the checks made before the join.
    MailSite site({"--delay", "2"});
    site.pupil("Ann", "ann@school.example");

    // The post returns only when its run is over, so it needs a thread of its own for a second one
    // to overlap it.
    std::thread first([&] { site.post("/reminders/send", ""); });
    // Waits up to 500 × 10 ms = 5 s for the run to begin. Posting earlier could let the second
    // request win the claim and turn the first one away.
    for (int wait = 0; wait < 500 && !busy(site.app); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(busy(site.app));

    // Being turned away still gives the usual redirect. Only the flash tells the two outcomes
    // apart.
    EXPECT_EQ(site.post("/reminders/send", "").status, 303);
    EXPECT_EQ(site.flash(), (Flash{"Emails are already being sent. Try again in a minute.", true}));
    EXPECT_FALSE(runReminders(site.app, false, Date::now()).run);
    // The store is free while the message is on its way.
    EXPECT_TRUE(has(site.page("/reminders"), "Ready to send"));
    EXPECT_TRUE(has(site.page("/settings/email"), "Mail server"));
    // Still sending after both pages were drawn, so they were answered during the run and did not
    // have to wait for it.
    EXPECT_TRUE(busy(site.app));
    first.join();

    EXPECT_FALSE(busy(site.app));
    EXPECT_EQ(site.flash(), (Flash{"1 email sent.", false}));
    EXPECT_EQ(site.peer->delivered(), 1);
    // A run that finds nothing still counts as a run: the result is present with nothingDue set,
    // whereas a refused run has no result and gives a reason.
    auto again = runReminders(site.app, false, Date::now());
    ASSERT_TRUE(again.run);
    EXPECT_TRUE(again.run->nothingDue);
}

TEST(ReminderPages, OneMailRunAtATimeAndTheClaimIsGivenBackHoweverTheRunEnds) {
    MailSite site;
    try {
        // Both claims live in the try block, so the exception destroys them while unwinding. That
        // is the path under test: the claim has to be given back without any call to do so.
        MailRunClaim run(site.app);
        ASSERT_TRUE(run.held());
        MailRunClaim second(site.app);
        EXPECT_FALSE(second.held());
        EXPECT_EQ(runReminders(site.app, false, Date::now()).why, NoReminderRun::busy);
        throw std::runtime_error("the run failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(busy(site.app));
    // A temporary claim, held only to the end of this statement.
    EXPECT_TRUE(MailRunClaim(site.app).held());
}

TEST(ReminderPages, AScheduledRunWaitsForItsHourAndForAutomaticSending) {
    // Set before any time is worked out, so the hour is judged on the process's clock and not on
    // UTC. Tokyo has no daylight saving, so 6:59 and 7:00 exist on each day the test may run.
    TimeZone tokyo("Asia/Tokyo");
    MailSite site;
    site.pupil("Ann", "ann@school.example");
    site.store().updateSettings([](LibrarySettings& s) {
        s.remindersAuto = true;
        s.remindFromHour = 7;
    });
    // Checks the helper itself first. If the zone had not taken effect, the checks below would
    // prove nothing.
    EXPECT_EQ(localHour(todayAt(6, 59)), 6);

    // The second argument marks a scheduled run. The other tests pass false, as for a run started
    // by hand, which goes ahead with automatic sending off.
    auto early = runReminders(site.app, true, todayAt(6, 59));
    EXPECT_FALSE(early.run);
    EXPECT_EQ(early.why, NoReminderRun::notNow);
    EXPECT_EQ(site.peer->delivered(), 0);
    // A run refused for the hour must not keep the claim, or later runs would find the app busy.
    EXPECT_FALSE(busy(site.app));

    site.store().updateSettings([](LibrarySettings& s) { s.remindersAuto = false; });
    // Noon is well past the hour of 7, so the switch alone can be what stops this run.
    EXPECT_FALSE(runReminders(site.app, true, todayAt(12, 0)).run);
    EXPECT_EQ(site.peer->delivered(), 0);
    site.store().updateSettings([](LibrarySettings& s) { s.remindersAuto = true; });

    // The hour counts from its first minute: 7:00 is sent, 6:59 was not.
    auto onTime = runReminders(site.app, true, todayAt(7, 0));
    ASSERT_TRUE(onTime.run);
    EXPECT_EQ(onTime.run->sent, 1);
    EXPECT_EQ(site.peer->delivered(), 1);
}

TEST(ReminderPages, WithoutMailSetUpNothingIsSentAndTheStatusSaysSo) {
    MailSite site;
    site.pupil("Ann", "ann@school.example");
    // A sender address without "@" is enough for mail to count as not set up, although host and
    // port are still filled in.
    site.store().updateSettings([](LibrarySettings& s) { s.fromAddress = "library"; });

    auto page = site.page("/reminders");
    // The apostrophe is escaped in the page, while the flash below holds the same words as plain
    // text.
    EXPECT_TRUE(has(page,
                    "<p><span style=\"color:var(--bad)\">Email isn&#39;t set up yet.</span> <a class=\"button "
                    "plain small\" href=\"/settings/email\">Open Settings…</a></p>"))
        << page;
    EXPECT_TRUE(has(page, "<button disabled>Send Now</button>"));
    site.post("/reminders/send", "");
    EXPECT_EQ(site.flash(), (Flash{"Email isn't set up yet.", true}));
    EXPECT_EQ(runReminders(site.app, false, Date::now()).why, NoReminderRun::notSetUp);
    EXPECT_EQ(site.peer->delivered(), 0);
    // Nothing is logged for a run that could not start, so the reminder isn't held back as it
    // would be after a failed attempt.
    EXPECT_TRUE(site.store().reminderHistory(40).empty());

    site.store().updateSettings([](LibrarySettings& s) {
        s.fromAddress = "library@hillside.example";
        s.remindersAuto = true;
        s.remindFromHour = 15;
    });
    page = site.page("/reminders");
    EXPECT_TRUE(has(page,
                    "<p class=\"muted\">Reminders are sent automatically from 15:00 each day while Vevuvez is "
                    "open. You can also send them now.</p>"));
}

TEST(ReminderPages, NothingDueAndTheNewestFortyLogEntries) {
    MailSite site;
    auto page = site.page("/reminders");
    EXPECT_TRUE(has(page, "<tr><td class=\"muted\">No reminders are due.</td></tr>"));
    EXPECT_TRUE(has(page, "<button disabled>Send Now</button>"));

    int64_t ann = site.pupil("Ann", "ann@school.example");
    // One entry more than the page shows. Entry n is dated 100 - n hours ago, so Title-01 is 99
    // hours old, Title-41 is 59 hours old, and the first is the one to drop off.
    for (int n = 1; n <= 41; ++n) {
        char title[16];
        // Two digits keep the searches exact: an unpadded "Title-1" would also be found in
        // "Title-10".
        std::snprintf(title, sizeof title, "Title-%02d", n);
        PendingReminder reminder{.kind = ReminderKind::overdue,
                                 .studentID = ann,
                                 .studentName = "Ann Pupil",
                                 .to = "ann@school.example",
                                 .items = {{.refID = 1000 + n, .title = title}}};
        std::optional<std::string> error;
        // Only the newest entry fails, with angle brackets in its error to show that the reason is
        // escaped too.
        if (n == 41) error = "550 <mailbox> full";
        site.store().recordReminder(reminder, error, Date::now().adding(-3600.0 * (100 - n)));
    }
    page = site.page("/reminders");
    EXPECT_FALSE(has(page, "Title-01"));
    EXPECT_TRUE(has(page, "Title-02"));
    EXPECT_EQ(count(page, "<tr><td>"), 41u);  // 40 in the log and Ann's due reminder
    EXPECT_TRUE(has(page,
                    "<tr><td><span style=\"color:var(--bad)\">✗</span> Ann Pupil · Overdue · Title-41</td><td "
                    "class=\"muted\" style=\"text-align:right\">550 &lt;mailbox&gt; full</td></tr>"))
        << page;
    EXPECT_LT(page.find("Title-41"), page.find("Title-40"));
}

TEST(ReminderPages, ALibrarianMaySeeAndSendReminders) {
    MailSite site;
    site.pupil("Ann", "ann@school.example");
    site.signInLibrarian();
    EXPECT_TRUE(has(site.page("/reminders"), "Ready to send"));
    // The redirect back to the reminders page shows that the role was let through and not sent
    // elsewhere.
    EXPECT_EQ(headerValue(site.post("/reminders/send", ""), "Location"), "/reminders");
    EXPECT_EQ(site.flash(), (Flash{"1 email sent.", false}));
}

TEST(ReminderPages, NamesAndTitlesAreShownAsText) {
    MailSite site;
    const std::string name = "<script>alert(1)</script>";
    const std::string title = "\"><img src=x onerror=alert(2)>";
    site.pupil(name, "ann@school.example", title);
    // Bob can't be mailed, so his row stays in the due list after the run. The second page then
    // shows the title in both the due list and the log.
    site.pupil("Bob", "not an address", title);
    auto page = site.page("/reminders");
    EXPECT_FALSE(has(page, "<script>alert"));
    EXPECT_FALSE(has(page, "<img src=x"));
    EXPECT_TRUE(has(page, htmlEscape(name)));
    site.post("/reminders/send", "");
    page = site.page("/reminders");
    // The helper gives each pupil the last name Pupil, so the escaped form covers the whole
    // displayed name.
    EXPECT_TRUE(has(page, "✓ " + htmlEscape(name + " Pupil") + " · Overdue · " + htmlEscape(title))) << page;
    EXPECT_FALSE(has(page, "<script>alert"));
    EXPECT_FALSE(has(page, "<img src=x"));
}

TEST(ReminderPages, TheApisSendRemindersRunsTheSameRunAndKeepsItsAnswer) {
    WebConfig config;
    config.api = true;
    CurrentConfig current(config);
    // The library comes before the app, the peer and the server, which use its store and folder,
    // and so is destroyed after them.
    LibraryFile library;
    AppState app{library.store};
    vevuvez::testing::SMTPPeer peer("plain", library.folder.path);
    addAdministrator(*library.store);
    library.store->updateSettings([&](LibrarySettings& s) {
        s.smtpHost = "127.0.0.1";
        s.smtpPort = peer.port;
        s.smtpSecurity = MailSecurity::none;
        s.fromAddress = "library@hillside.example";
    });
    addOverduePupil(*library.store, "P1", "Ann", "ann@school.example", "Owl Hill");
    RunningServer server(app.makeRouter());
    LibraryStore desk(std::make_shared<HTTPRemoteBackend>("http://127.0.0.1:" + std::to_string(server.port())));
    desk.signIn("head", "correct horse");

    // A run that sends one reminder moves the revision on by exactly one.
    int64_t before = app.revision;
    EXPECT_EQ(desk.sendReminders(), (ReminderRunResult{.sent = 1}));
    EXPECT_EQ(app.revision, before + 1);
    EXPECT_EQ(peer.delivered(), 1);
    {
        // Held only inside this block, so the call after it can run again.
        MailRunClaim another(app);
        EXPECT_EQ(desk.sendReminders(), (ReminderRunResult{.lastError = "Email isn't set up yet."}));
    }
    EXPECT_EQ(desk.sendReminders(), (ReminderRunResult{.nothingDue = true}));
}
