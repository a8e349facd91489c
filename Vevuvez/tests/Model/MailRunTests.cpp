// The desktop's mail runs against the real curl and Debian's aiosmtpd on loopback, over a real
// library file: staff and automatic reminder runs, the test message, the mail password, and the
// background pass's mail, summaries, school-system sync and backup.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <thread>

#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/tests/Support/DesktopTestSupport.hpp"
#include "Vevuvez/tests/Support/MailRunSupport.hpp"
#include "Vevuvez/tests/Support/ServedLibrary.hpp"
#include "VevuvezKit/API/HTTPRemoteBackend.hpp"
#include "VevuvezKit/Mail/Mailer.hpp"
#include "VevuvezKit/Roster/SchoolSync.hpp"
#include "VevuvezKit/Security/LibraryKey.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezKit/tests/Mail/MailTestSupport.hpp"
#include "VevuvezKit/tests/Reading/FakeChallengeService.hpp"
#include "VevuvezWebServer/tests/Settings/SchoolSite.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"
#include "platform/ui/Application.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;
using vevuvez::testing::SMTPPeer;
using vvdesktop::pointAt;
using vvdesktop::settle;

namespace {

// An encrypted library file with mail going to the sink, adopted by a model on a fixed clock.
struct MailRunTest : ::testing::Test, vvdesktop::ModelFixture {
    // The order matters: the path needs the folder, and the store needs path and key. The model is
    // declared after them and so goes first, while the store and the sink it uses are still there.
    vvtest::TempFolder files;
    std::string path = (files.path / "Library.sqlite").string();
    Bytes key = LibraryKey::random().bytes;
    std::shared_ptr<LibraryStore> store = std::make_shared<LibraryStore>(path, key);
    std::unique_ptr<SMTPPeer> sink;
    AppModel model{environment()};
    // Counts on through the whole test, so numbers, names and titles stay unique. One test also
    // builds file names from it.
    int pupils = 0;

    void SetUp() override {
        // The mail password lives in a file of its own, not in the library, so it would carry over
        // from one test to the next. It is emptied here and again at the end.
        Mailer::savePassword("");
        store->setOnboardingDone();
        startSink();
    }
    void TearDown() override {
        // A run goes on in the background, so it has to end before the sink and the library are
        // taken away.
        settle([&] { return !model.isSendingReminders.peek(); });
        Mailer::savePassword("");
    }
    void startSink(const std::vector<std::string>& options = {}) {
        sink = std::make_unique<SMTPPeer>("plain", files.path, "", "", options);
        // A new sink has its own port. The settings in the store are changed first and the store
        // is then adopted again, so the model picks the port up.
        pointAt(*store, sink->port);
        model.adopt(store);
    }
    int64_t pupil(const std::string& email) {
        const std::string n = std::to_string(++pupils);
        // The first pupil is P1, "Pupil1" with "Book 1", the next P2, and so on, each with a book
        // overdue by the test's clock.
        return vvtest::addOverduePupil(*store, "P" + n, "Pupil" + n, email, "Book " + n, clock);
    }
    void sendNow() {
        model.sendReminders(false);
        // A failed assertion leaves only this helper, not the calling test, whose own checks then
        // still run.
        ASSERT_TRUE(settle([&] { return !model.isSendingReminders.peek(); }));
    }
};

TEST_F(MailRunTest, StaffRunsSkipUnusableAddressesCountAndStopAfterThreeFailuresBeforeASuccess) {
    struct Case {
        const char* what;
        std::vector<std::string> to;
        std::vector<std::string> sinkOptions;
        const char* message;  // the start of the outcome line
        int delivered;
        size_t logged;
        size_t stillDue;
    };
    std::vector<std::string> firstThreeRefused, tenFine;
    for (int i = 0; i < 10; ++i) {
        // The sink turns down addresses that begin with "refused". Here that is the first three of
        // ten.
        firstThreeRefused.push_back((i < 3 ? "refused" : "pupil") + std::to_string(i) + "@school.example");
        tenFine.push_back("pupil" + std::to_string(i) + "@school.example");
    }
    // Unusable addresses are neither logged nor taken off the due list: 0 logged, 3 still due. A
    // refused message is logged and no longer due. Three refusals before any success end the run,
    // so of ten pupils 3 are logged and 7 remain. Once one message has gone out, failures don't
    // stop it: 1 sent and 9 failed make 10 logged and none left.
    const std::vector<Case> cases = {
        {"one sent", {"ann@school.example"}, {}, "1 email sent.", 1, 1, 0},
        {"no usable address", {"", "a@bc", "<a>@b.c"}, {}, "Nothing to send.", 0, 0, 3},
        {"two refused",
         {"refused1@school.example", "refused2@school.example"},
         {},
         "0 emails sent. 2 failed: ",
         0,
         2,
         0},
        {"first three of ten refused", firstThreeRefused, {}, "0 emails sent. 3 failed: ", 0, 3, 7},
        {"first sent, nine refused", tenFine, {"--accept", "1"}, "1 email sent. 9 failed: ", 1, 10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A library file for each case. Every case adds at least one pupil, so the suffix differs
        // each time: 0, 1, 4, 6 and 16.
        store = std::make_shared<LibraryStore>(path + std::to_string(pupils), key);
        store->setOnboardingDone();
        startSink(c.sinkOptions);
        for (const std::string& to : c.to) pupil(to);
        // Emptied so that the outcome of an earlier case can't pass for this one's.
        model.reminderMessage = std::string();
        sendNow();
        // Only the start is compared, because the text after "failed: " is the mail error itself.
        EXPECT_TRUE(model.reminderMessage.peek().starts_with(c.message)) << model.reminderMessage.peek();
        EXPECT_EQ(sink->delivered(), c.delivered);
        EXPECT_EQ(store->reminderHistory(40).size(), c.logged);
        EXPECT_EQ(store->pendingReminders(clock).size(), c.stillDue);
    }
}

TEST_F(MailRunTest, TwoFailuresNameTheSecondError) {
    pupil("refused1@school.example");
    pupil("refused2@school.example");
    sendNow();
    std::vector<ReminderLogEntry> log = store->reminderHistory(40);
    ASSERT_EQ(log.size(), 2u);
    ASSERT_TRUE(log[0].error);
    // The first log entry belongs to the second pupil, so the line quotes the last error, not the
    // first.
    EXPECT_EQ(model.reminderMessage.peek(), "0 emails sent. 2 failed: " + *log[0].error);  // newest first
    EXPECT_EQ(model.reminderHistory.peek().size(), 2u);
}

TEST_F(MailRunTest, AnAutomaticRunWaitsForTheHourAndForAutomaticSending) {
    LibrarySettings s = store->settings();
    s.remindersAuto = true;
    s.remindFromHour = 8;
    store->saveSettings(s);
    model.adopt(store);
    // One minute before the hour, with automatic sending on: the hour alone holds the run back.
    clock = vvtest::localTimeOn(vvdesktop::fixedNow, 7, 59);
    pupil("ann@school.example");

    model.sendReminders(true);
    // The flag is set before sendReminders returns, so reading it at once shows whether a run was
    // started. Nothing has to be waited for.
    EXPECT_FALSE(model.isSendingReminders.peek());
    clock = vvtest::localTimeOn(vvdesktop::fixedNow, 8, 0);
    // Now the hour has come and the setting alone holds the run back.
    model.updateSettings([](LibrarySettings& changed) { changed.remindersAuto = false; });
    model.sendReminders(true);
    EXPECT_FALSE(model.isSendingReminders.peek());
    EXPECT_EQ(sink->delivered(), 0);

    model.updateSettings([](LibrarySettings& changed) { changed.remindersAuto = true; });
    model.sendReminders(true);
    EXPECT_TRUE(model.isSendingReminders.peek());
    model.sendReminders(false);  // a second run while one goes does nothing
    ASSERT_TRUE(settle([&] { return !model.isSendingReminders.peek(); }));
    EXPECT_EQ(sink->delivered(), 1);
    EXPECT_EQ(model.reminderMessage.peek(), "1 email sent.");
    EXPECT_EQ(model.reminderHistory.peek().size(), 1u);

    // Emptied first to show that the automatic run leaves it alone. A staff run with nothing due
    // would write "Nothing to send."
    model.reminderMessage = std::string();
    model.sendReminders(true);  // nothing left: an automatic run says nothing
    ASSERT_TRUE(settle([&] { return !model.isSendingReminders.peek(); }));
    EXPECT_EQ(model.reminderMessage.peek(), "");
    EXPECT_EQ(sink->delivered(), 1);
}

TEST_F(MailRunTest, ARunLogsIntoTheLibraryItStartedWithWhenAnotherIsOpenedMeanwhile) {
    // The delay keeps the first message on its way long enough for another library to be opened.
    startSink({"--delay", "1"});
    pupil("ann@school.example");
    model.sendReminders(false);
    ASSERT_TRUE(model.isSendingReminders.peek());
    auto other = std::make_shared<LibraryStore>((files.path / "Other.sqlite").string(), key);
    other->setOnboardingDone();
    // The second library uses the same sink, so a message sent to Olly by mistake would raise the
    // delivered count.
    pointAt(*other, sink->port);
    vvtest::addOverduePupil(*other, "O1", "Olly", "olly@school.example", "Other Book", clock);
    model.adopt(other);
    ASSERT_TRUE(settle([&] { return !model.isSendingReminders.peek(); }));

    EXPECT_EQ(sink->delivered(), 1);
    // The entry goes to the library the run began with. Logged in the other one, it would leave
    // Ann due here and she would be mailed twice.
    EXPECT_EQ(store->reminderHistory(40).size(), 1u);
    EXPECT_TRUE(store->pendingReminders(clock).empty()) << "the next run mails nobody again";
    EXPECT_TRUE(other->reminderHistory(40).empty());
    EXPECT_EQ(other->pendingReminders(clock).size(), 1u);
}

TEST_F(MailRunTest, AModelGoneDuringARunEndsIt) {
    startSink({"--delay", "1"});
    for (int i = 0; i < 3; ++i) pupil("pupil" + std::to_string(i) + "@school.example");
    {
        // Lives only in this block. It goes once the first of three messages is delivered, with
        // the run still under way.
        AppModel shortLived(environment());
        shortLived.adopt(store);
        shortLived.sendReminders(false);
        ASSERT_TRUE(settle([&] { return sink->delivered() == 1; }));
    }
    // The delivered message still gets its log entry, although the model may be gone by then.
    ASSERT_TRUE(settle([&] { return store->reminderHistory(40).size() == 1; }));
    // Leaves time for further messages to arrive if the run had carried on.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_LE(sink->delivered(), 2) << "at most the message in flight";
    // Whether a second message was already under way depends on timing, so the test only asks that
    // at least one of the three pupils is still due.
    EXPECT_GE(store->pendingReminders(clock).size(), 1u);
}

TEST_F(MailRunTest, TheTestMessageGoesToTheFromAddressAndNeedsAServerAndAFullAddress) {
    pupil("ann@school.example");
    struct Case {
        const char* host;
        const char* from;
    };
    // A host of spaces counts as none, and a From address whose domain has no dot is not a full
    // address.
    for (Case c : {Case{"", "library@hillside.example"}, Case{"  ", "library@hillside.example"},
                   Case{"127.0.0.1", "library@hillside"}}) {
        model.updateSettings([&](LibrarySettings& changed) {
            changed.smtpHost = c.host;
            changed.fromAddress = c.from;
        });
        model.sendTestEmail();
        // Read without waiting: when the settings don't do, the answer is there as the call
        // returns.
        EXPECT_EQ(model.mailTestMessage.peek(), "Fill in the mail server and From address first.") << c.host << c.from;
    }
    // The loop left settings that can't send, so the working server and address are put back and
    // adopted.
    pointAt(*store, sink->port);
    model.adopt(store);
    model.sendTestEmail();
    EXPECT_EQ(model.mailTestMessage.peek(), "Sending…");
    // "Sending…" is set before the call returns, so any other text means that the attempt is over.
    ASSERT_TRUE(settle([&] { return model.mailTestMessage.peek() != "Sending…"; }));
    EXPECT_EQ(model.mailTestMessage.peek(), "Sent to library@hillside.example.");
    ASSERT_EQ(sink->delivered(), 1);
    // The overdue pupil has a usable address, yet the test message goes only to the library's own
    // From address.
    EXPECT_EQ(sink->envelope(1)["to"], Json::array({"library@hillside.example"}));
    Json parsed = vevuvez::testing::parsedMessageFile(sink->messageFile(1));
    EXPECT_EQ(parsed["subject"], "Vevuvez test email");
    EXPECT_EQ(vevuvez::testing::decoded(parsed["tree"]),
              "This is a test from Vevuvez For Vavoduv. If you can read it, reminders can be sent.");
    // A test message is no reminder. Logged as one, it would show in the history of mail to
    // pupils.
    EXPECT_TRUE(store->reminderHistory(40).empty());

    // Nothing listens on this port, so the connection itself fails.
    model.updateSettings([](LibrarySettings& changed) { changed.smtpPort = vevuvez::testing::closedPort(); });
    model.sendTestEmail();
    ASSERT_TRUE(settle([&] { return model.mailTestMessage.peek() != "Sending…"; }));
    EXPECT_TRUE(model.mailTestMessage.peek().starts_with("Failed: ")) << model.mailTestMessage.peek();
    // The prefix alone would tell staff nothing, so some reason has to follow it.
    EXPECT_GT(model.mailTestMessage.peek().size(), std::string("Failed: ").size());
}

TEST_F(MailRunTest, ThePasswordFieldWritesTheProtectedFileAndClearingItDeletesIt) {
    model.setMailPassword("s3cret pass");
    EXPECT_EQ(model.mailPassword.peek(), "s3cret pass");
    EXPECT_EQ(Mailer::savedPassword(), "s3cret pass");
    // Looks for a part of the password in the raw file, so storing it as plain text would be
    // noticed.
    EXPECT_EQ(vevuvez::testing::readFile(Mailer::passwordFileURL()).find("s3cret"), std::string::npos)
        << "never in the clear";

    model.setMailPassword("");
    EXPECT_FALSE(std::filesystem::exists(Mailer::passwordFileURL()));
    // Without a saved password the message still goes out, and the sink reports that the sender
    // did not log in.
    model.sendTestEmail();
    ASSERT_TRUE(settle([&] { return model.mailTestMessage.peek() != "Sending…"; }));
    ASSERT_EQ(sink->delivered(), 1) << model.mailTestMessage.peek();
    EXPECT_EQ(sink->envelope(1)["authenticated"], false);
}

// The real VevuvezWeb sends for a desktop connected to it; the desktop's own loop never does.
TEST_F(MailRunTest, ALibraryOnAServerIsMailedByTheServerOnlyWhenStaffAsk) {
    // Prepares the library behind the server. The address and the overdue pupil are put there, not
    // in the fixture's own store.
    vvdesktop::ServedLibrary served([&](LibraryStore& library) {
        pointAt(library, sink->port);
        vvtest::addOverduePupil(library, "S1", "Sam", "sam@school.example", "Served Book");
    });
    auto remote = std::make_shared<LibraryStore>(std::make_shared<HTTPRemoteBackend>(served.url() + "/"));
    StaffMember head = remote->signIn("head", "correct horse");
    model.adopt(remote, head);
    // Copied in by hand from the server's library, so the model works with that library's
    // settings.
    model.settings = remote->settings();

    model.housekeepingPass();
    model.sendReminders(true);
    EXPECT_FALSE(model.isSendingReminders.peek());
    // A run started by mistake would work in the background, so the sink is given a moment before
    // it is found empty.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(sink->delivered(), 0);

    model.sendReminders(false);
    EXPECT_TRUE(model.isSendingReminders.peek());
    ASSERT_TRUE(settle([&] { return !model.isSendingReminders.peek(); }));
    EXPECT_EQ(model.reminderMessage.peek(), "1 email sent.");
    EXPECT_EQ(sink->delivered(), 1);
    EXPECT_EQ(sink->envelope(1)["to"], Json::array({"sam@school.example"}));
    // Read straight from the server's library, which shows that the log is kept there and not on
    // the desktop.
    EXPECT_EQ(served.direct().reminderHistory(40).size(), 1u);

    model.sendReminders(false);
    ASSERT_TRUE(settle([&] { return !model.isSendingReminders.peek(); }));
    // The one reminder is logged, so nothing is due. A staff run says so, where an automatic one
    // stays silent.
    EXPECT_EQ(model.reminderMessage.peek(), "Nothing to send.");
}

// One pass over a library here: the due reminder and the term's summary reach the sink, the
// school's system is synced and a backup is made.
TEST_F(MailRunTest, ALocalPassMailsSyncsAndBacksUp) {
    vvtest::clearSecrets();
    // Stands in for the school's system. The users page answers with two pupils first and three
    // the next time, so the second sync finds exactly one new pupil. The list of homeroom classes
    // is empty.
    vvtest::RosterPeer roster(std::vector<Json>{
        vvtest::tokenRoute(),
        vvtest::RosterPeer::route(
            "GET", vvtest::usersPage,
            {vvtest::RosterPeer::reply(200, vvtest::users(0, 2)), vvtest::RosterPeer::reply(200, vvtest::users(0, 3))}),
        vvtest::RosterPeer::route("GET",
                                  "/ims/oneroster/v1p1/classes?limit=1000&offset=0&filter=classType%3D%27homeroom%27",
                                  {vvtest::RosterPeer::reply(200, R"({"classes":[]})")})});
    LibrarySettings s = store->settings();
    s.studentSyncSource = "oneroster";
    s.oneRosterBaseURL = "https://sis.example.org/ims/oneroster/v1p1";
    s.oneRosterTokenURL = "https://auth.example.org/oauth/token";
    s.oneRosterClientID = "vevuvez-library";
    s.syncAutomatically = true;
    s.syncIntervalHours = 1;
    s.backupFolder = (files.path / "Backups").string();
    store->saveSettings(s);
    // The first sync is a person's: planned, then applied.
    SchoolSyncOutcome first =
        syncStudentsFromSource([&](const std::function<void(LibraryStore&)>& work) { work(*store); }, s,
                               "client secret", roster.transport(), false, std::nullopt);
    // The first sync returns a plan that waits for approval. It is applied by hand here, giving
    // the two pupils that the automatic sync then adds to.
    ASSERT_TRUE(first.waiting) << first.status;
    applyStudentSyncPlan(*store, *first.waiting, std::nullopt);
    ASSERT_EQ(store->searchStudents("", std::nullopt, true).size(), 2u);

    // Synced just now by the real clock; the pass comes two hours later.
    clock = Date::now().adding(2 * 3600.0);
    char today[16];
    // The date is taken from the model's clock, which runs two hours ahead, and in local time.
    // Started at 23:00, the test needs tomorrow's date for the summary to be due.
    std::time_t moment = std::time_t(clock.secondsSince1970);
    std::tm local{};
    ::localtime_r(&moment, &local);
    std::strftime(today, sizeof today, "%Y-%m-%d", &local);
    // Read again, because saving the earlier copy would write over anything that the sync has
    // since put in the settings.
    s = store->settings();
    s.remindersAuto = true;
    // From hour 0, so the time of day at which the test runs can't hold the reminder back.
    s.remindFromHour = 0;
    s.summaryAuto = true;
    s.summaryDates = today;
    store->saveSettings(s);
    Student parented;
    parented.admissionNumber = "F1";
    parented.firstName = "Fay";
    parented.lastName = "Reader";
    parented.email = "fay@school.example";
    parented.parentEmail = "carer@home.example";
    int64_t fay = store->saveStudent(parented).id;
    // Lent thirty days before the clock, so the book is overdue when the pass comes.
    store->checkOut(vvtest::addBook(*store, "B-F1", "Summer Book"), fay, {}, clock.adding(-30 * 86400.0));
    model.adopt(store);
    model.schoolSystem->token = "client secret";
    model.schoolSystem->transport = roster.transport();

    model.housekeepingPass();
    // The pass starts reminders, summaries and the sync, each with its own flag. Waiting for one
    // of them would let the checks run too early.
    ASSERT_TRUE(settle([&] {
        return !model.isSendingReminders.peek() && !model.isSendingScheduledSummaries &&
               !model.schoolSystem->isBusy.peek();
    }));
    std::vector<std::string> recipients;
    for (int n = 1; n <= sink->delivered(); ++n) {
        const Json envelope = sink->envelope(n);
        for (const auto& to : envelope["to"]) recipients.push_back(to.get<std::string>());
    }
    // Reminders and summaries are separate runs, so the order of arrival isn't fixed. Sorting
    // makes the comparison independent of it.
    std::sort(recipients.begin(), recipients.end());
    EXPECT_EQ(recipients, (std::vector<std::string>{"carer@home.example", "fay@school.example"})) << today;
    EXPECT_EQ(model.schoolSystem->status.peek(), "Synced: 1 student added.");
    EXPECT_EQ(store->searchStudents("", std::nullopt, true).size(), 4u);  // three from the school, and Fay
    ASSERT_EQ(model.backups.peek().size(), 1u);
    EXPECT_EQ(model.backupStatus.peek(), "Backed up to " + model.backups.peek()[0].url.filename().string() + ".");

    model.housekeepingPass();  // nothing more is due
    ASSERT_TRUE(settle([&] { return !model.isSendingReminders.peek() && !model.isSendingScheduledSummaries; }));
    // The same clock and the same library: both messages are on record as sent, so the count stays
    // at 2.
    EXPECT_EQ(sink->delivered(), 2);
    vvtest::clearSecrets();
}

// The loop refreshes the challenges on a worker for an administrator (or with logins off) every six
// hours while some challenge is joined, against a challenge service on loopback.
TEST_F(MailRunTest, ChallengesAreRefreshedForAnAdministratorEverySixHours) {
    vevuvez::testing::FakeChallengeService service;
    // Runs from 2020 to 2099, so the challenge is open at the test's clock.
    service.setChallenges(Json::array({vevuvez::testing::challenge(7, "2020-01-01", "2099-12-31").toJson()}));
    // The model gets its challenge server from this function, so replacing it sends the requests
    // to the loopback service. The endpoint is captured by value.
    model.challengeServer = [endpoint = service.endpoint()] { return ChallengeServer(endpoint); };
    LibrarySettings s = store->settings();
    s.challengesOn = true;
    s.schoolName = "Hillside";
    store->saveSettings(s);
    // With a staff member in the library, logins are on, and a refresh then needs an administrator
    // signed in.
    StaffMember head = vvtest::addAdministrator(*store);
    model.adopt(store);
    auto lists = [&] {
        auto calls = service.calls();
        return std::count(calls.begin(), calls.end(), "list");
    };
    // Also returns true when the pass starts no refresh, as the flag is then never set. The count
    // of "list" calls tells the two apart.
    auto pass = [&] {
        model.housekeepingPass();
        return settle([&] { return !model.challengeBusy.peek(); });
    };

    ASSERT_TRUE(pass());
    EXPECT_EQ(lists(), 0) << "nothing joined";
    // Joining removes the first obstacle. Nobody is signed in yet, so the count still stays at 0.
    store->setChallengeJoined(7, true);
    ASSERT_TRUE(pass());
    EXPECT_EQ(lists(), 0) << "logins on and nobody signed in";

    model.currentStaff = head;
    // Called directly and not through pass, which would wait until the busy flag is down again.
    model.housekeepingPass();
    EXPECT_TRUE(model.challengeBusy.peek()) << "the pass goes on while the service answers";
    ASSERT_TRUE(settle([&] { return !model.challengeBusy.peek(); }));
    EXPECT_EQ(lists(), 1);
    ASSERT_TRUE(model.challengeOverview.peek()) << model.challengeProblem.peek();
    EXPECT_EQ(model.challengeOverview.peek()->challenges.size(), 1u);
    // The refresh is stamped with the model's clock, from which the next one is reckoned.
    EXPECT_EQ(model.lastChallengeSync.secondsSince1970, clock.secondsSince1970);

    // One second short of the pause nothing is asked. The second added below reaches it exactly,
    // and that is enough for a refresh.
    clock = clock.adding(AppModel::challengeRefreshPause - 1);
    ASSERT_TRUE(pass());
    EXPECT_EQ(lists(), 1);
    clock = clock.adding(1);
    service.set("list", {503, R"({"ok": false, "error": "down"})"});
    ASSERT_TRUE(pass());
    // The service is asked again and fails. The problem is reported beside the overview from the
    // earlier answer, so staff don't lose the list while the service is down.
    EXPECT_EQ(lists(), 2);
    EXPECT_NE(model.challengeProblem.peek(), "");
    EXPECT_TRUE(model.challengeOverview.peek()) << "the last overview stays";
}

}  // namespace
