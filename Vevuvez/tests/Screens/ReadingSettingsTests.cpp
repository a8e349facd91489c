// The Reading tab over a real library file with a fixed clock: the reading switches and family
// links, the goals, the leaderboards, and reading challenges against a challenge service on
// loopback.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "Vevuvez/Screens/Settings/ReadingSettings.hpp"
#include "Vevuvez/tests/Support/DesktopTestSupport.hpp"
#include "Vevuvez/tests/Support/ScreenTestSupport.hpp"
#include "Vevuvez/tests/Support/ServedLibrary.hpp"
#include "VevuvezKit/API/HTTPRemoteBackend.hpp"
#include "VevuvezKit/Core/Calendar.hpp"
#include "VevuvezKit/Mail/ReminderRun.hpp"
#include "VevuvezKit/Reading/ChallengeServer.hpp"
#include "VevuvezKit/Reading/CustomLeaderboard.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezKit/tests/Mail/MailTestSupport.hpp"
#include "VevuvezKit/tests/Reading/FakeChallengeService.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"
#include "platform/ui/TestKit.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;
using ui::testing::TestWindow;
using vvdesktop::isDisabled;
using vvdesktop::shows;

namespace {

// The service is named before any test runs: its address is read once per process.
std::unique_ptr<vevuvez::testing::FakeChallengeService>& processService() {
    // A function-local static is built on first use, so the constant below can rely on it whatever
    // the order of initialisation. The same service then lasts for all the tests here.
    static auto service = std::make_unique<vevuvez::testing::FakeChallengeService>();
    return service;
}
// Runs while the program's globals are set up, before main starts any test. The final 1 replaces a
// value already in the environment, and the outcome is kept so SetUp can stop on failure.
const bool serviceNamed = ::setenv(ChallengeConfig::variable, processService()->endpoint().c_str(), 1) == 0;

// Gives a challenge that differs only in id, dates and goal. The fixed 8 schools and 2 completed
// are what the plural wording is checked against later.
Challenge challenge(int64_t id, const std::string& starts, const std::string& ends, double goal = 3) {
    return {.id = id,
            .title = "Challenge " + std::to_string(id),
            .metric = "books",
            .goal = goal,
            .starts = starts,
            .ends = ends,
            .schools = 8,
            .completed = 2};
}

// A library file with a model over it, plus the shared challenge service. Members are built in the
// order written, so the region is noted before SetUp changes it.
struct ReadingTabTest : ::testing::Test, vvdesktop::ModelFixture {
    vvtest::LibraryFile library;
    AppModel model{environment()};
    RegionStyle region = AppFormat::region();

    void SetUp() override {
        ASSERT_TRUE(serviceNamed);
        // The service is shared between tests, so what the previous one left in it has to be
        // cleared first.
        service().clear();
        // Dates are shown in the region's style, and the region is global. Setting it makes the
        // expected texts independent of the machine, and TearDown puts the old one back.
        AppFormat::setRegion(RegionStyle::uk);
        model.adopt(library.store);
    }
    void TearDown() override { AppFormat::setRegion(region); }
    vevuvez::testing::FakeChallengeService& service() { return *processService(); }

    // Tall enough for the whole tab, so every control can be clicked where it is drawn.
    std::unique_ptr<TestWindow> pane(ui::ColorScheme scheme = ui::ColorScheme::light) {
        // The builder reads the fixture's model, so the window must go before the fixture does.
        // The update that follows lets the tab appear, which may start a challenge refresh of its
        // own.
        auto w = std::make_unique<TestWindow>([this] { return ui::AnyView(ReadingTab(model)); }, ui::Size{760, 3900},
                                              scheme);
        w->update();
        return w;
    }
    // Until the challenge work has finished, at most ten seconds.
    void settle(TestWindow& w) {
        // A thousand turns of 10 ms make the ten seconds. If nothing is running the loop is
        // skipped and the window is updated once, so this can also follow a click that is expected
        // to start no work.
        for (int n = 0; n < 1000 && model.challengeBusy.peek(); ++n) {
            w.update();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        w.update();
        ASSERT_FALSE(model.challengeBusy.peek());
    }
    std::vector<std::string> calls() { return service().calls(); }
    // Counts entries that equal the call exactly, such as "list" or "submit 7". The list is
    // fetched once into a local, so that begin and end belong to the same vector.
    size_t count(const std::string& call) {
        auto all = calls();
        return size_t(std::count(all.begin(), all.end(), call));
    }
};

// ─── Reading ───

TEST_F(ReadingTabTest, FamilyLinksNeedAServerButTheirRowsShowWhenSwitchedOnElsewhere) {
    auto w = pane();
    // The model was given a local store, not a server, so the switch cannot be used.
    EXPECT_TRUE(isDisabled(*w, "familyLinks"));
    EXPECT_TRUE(shows(*w,
                      "Family links need a Vevuvez web server. To turn them on, connect this computer to the "
                      "school's server first: Settings › General › Connect to a Server…"));
    EXPECT_FALSE(w->find("emailFamilyLinks"));

    // The switch is disabled here, so the setting is changed in the store, as another computer
    // might do. The model's settings are then read again so that the tab sees it.
    library.store->updateSettings([](LibrarySettings& s) { s.familyLinks = true; });
    model.settings = library.store->settings();
    w->update();
    ASSERT_TRUE(w->find("familyBaseURL"));
    ASSERT_TRUE(w->find("stopFamilyLinks"));
    EXPECT_TRUE(isDisabled(*w, "emailFamilyLinks")) << "no address typed and no server";
    ASSERT_TRUE(w->replaceText("familyBaseURL", " https://library.hill.example/ "));
    w->update();
    // The spaces round the typed address are trimmed before saving, and the closing slash is kept.
    EXPECT_EQ(library.store->settings().familyBaseURL, "https://library.hill.example/");
    EXPECT_FALSE(isDisabled(*w, "emailFamilyLinks"));
}

TEST_F(ReadingTabTest, OverARealServerTheLinksGoToEveryParentByMail) {
    vvtest::TempFolder certs;
    // A mail server on this machine that keeps what it receives. A port of 0 or less means it did
    // not start, and its log then says why.
    vevuvez::testing::SMTPPeer peer("plain", certs.path);
    ASSERT_GT(peer.port, 0) << peer.log();
    vvdesktop::ServedLibrary served([&](LibraryStore& lib) {
        lib.updateSettings([&](LibrarySettings& s) {
            // Only the mail fields are copied across, so the served library keeps the rest of its
            // settings.
            LibrarySettings mail = vevuvez::testing::mailSettings(peer.port, MailSecurity::none);
            s.smtpHost = mail.smtpHost;
            s.smtpPort = mail.smtpPort;
            s.smtpSecurity = mail.smtpSecurity;
            s.fromName = mail.fromName;
            s.fromAddress = mail.fromAddress;
        });
        // One pupil with a parent address and one without, which gives the "1 email" and "1
        // student" in the message checked below.
        for (auto [number, first, parent] : {std::tuple{"S1", "Ann", "ann@home.example"}, {"S2", "Bob", ""}}) {
            Student pupil;
            pupil.admissionNumber = number;
            pupil.firstName = first;
            pupil.lastName = "Young";
            pupil.parentEmail = parent;
            lib.saveStudent(pupil);
        }
    });
    clock = Date::now();  // the server signs links by its own clock
    auto remote = std::make_shared<LibraryStore>(std::make_shared<HTTPRemoteBackend>(served.url() + "/"));
    model.adopt(remote, remote->signIn("head", "correct horse"));
    auto w = pane();
    EXPECT_FALSE(isDisabled(*w, "familyLinks"));
    EXPECT_TRUE(shows(*w,
                      "Each child's page has a private link to send home. Anyone with the link sees that "
                      "child's books, so only share it with the family. The links come from the Vevuvez web "
                      "server."));
    ASSERT_TRUE(w->click("Let parents see what their child has out"));
    w->update();
    EXPECT_FALSE(isDisabled(*w, "emailFamilyLinks")) << "the server's own address serves";
    // The server itself makes the links only from the typed address.
    ASSERT_TRUE(w->replaceText("familyBaseURL", served.url() + "/"));
    w->update();
    ASSERT_TRUE(w->click("emailFamilyLinks"));
    w->update();
    EXPECT_FALSE(model.alertMessage.peek()) << *model.alertMessage.peek();
    EXPECT_EQ(model.readingMessage.peek(), "1 email is ready to send under Reminders. 1 student has no parent email.");

    // Opens the served library without going through the web server, to see the queue and to send
    // from it.
    LibraryStore direct = served.direct();
    const std::vector<QueuedLink> queued = direct.queuedFamilyLinks();
    ASSERT_EQ(queued.size(), 1u);
    // The click only puts the link in the queue. The mail leaves when the due reminders are sent,
    // so this has to run before the peer is asked what arrived.
    ASSERT_TRUE(sendDueReminders(direct, Date::now(), ""));
    ASSERT_EQ(peer.delivered(), 1) << peer.log();
    // The message is decoded first, because mail encoding may split or escape a long address and a
    // search of the raw text could miss it.
    const std::string body =
        vevuvez::testing::decoded(vevuvez::testing::parsedMessageFile(peer.messageFile(1))["tree"]);
    EXPECT_NE(body.find(queued[0].url), std::string::npos) << body;
    // The address was typed with a closing slash, yet the link has a single slash before "family",
    // so the two are joined without doubling it.
    EXPECT_TRUE(queued[0].url.starts_with(served.url() + "/family/")) << queued[0].url;

    ASSERT_TRUE(w->click("stopFamilyLinks"));
    w->update();
    EXPECT_EQ(model.readingMessage.peek(), "Every family link has been stopped.");
}

TEST_F(ReadingTabTest, GoalsTakeTheirDefaultsAndShowWholeSchoolForNoClass) {
    auto w = pane();
    EXPECT_TRUE(shows(*w, "No goals yet."));
    // Zero and negative targets both become 1, so a goal cannot be saved with nothing to reach.
    // The last value stays in the form and is the target of the goal saved below.
    for (const char* typed : {"0", "-3"}) {
        ASSERT_TRUE(w->replaceText("goalTarget", typed));
        w->update();
        EXPECT_EQ(model.goalTarget.peek(), 1) << typed;
    }
    ASSERT_TRUE(w->replaceText("goalName", "Spring reading"));
    w->update();
    ASSERT_TRUE(w->click("addGoal"));
    w->update();
    EXPECT_EQ(model.readingMessage.peek(), "Saved.");
    std::vector<ReadingGoal> goals;
    // The store returns progress records, and only the goal inside each one is needed here.
    for (const GoalProgress& shown : library.store->readingGoals(true, model.now())) goals.push_back(shown.goal);
    ASSERT_EQ(goals.size(), 1u);
    const Calendar calendar = Calendar::current();
    const Date today = calendar.startOfDay(calendar.day(model.now()));
    EXPECT_EQ(goals[0].target, 1);
    EXPECT_EQ(goals[0].startsAt, today);
    // The end is the last second of the day sixty days on: step to the start of the day after it,
    // then take one second off. A goal that starts on 1 March lands on 30 April and ends at
    // 23:59:59 that day.
    EXPECT_EQ(goals[0].endsAt, calendar.startOfDay(calendar.day(today.adding(60 * 86400)) + 1).adding(-1));
    EXPECT_FALSE(shows(*w, "No goals yet."));
    EXPECT_TRUE(shows(
        *w, "Whole school · " + AppFormat::dateText(goals[0].startsAt) + " – " + AppFormat::dateText(goals[0].endsAt)));
    EXPECT_TRUE(shows(*w, "0 / 1"));
    EXPECT_EQ(w->fieldText("goalName"), "") << "the form is emptied after a save";

    // The button's id carries the goal's own id, not its place in the list.
    ASSERT_TRUE(w->click("deleteGoal." + std::to_string(goals[0].id)));
    w->update();
    EXPECT_TRUE(shows(*w, "No goals yet."));
    EXPECT_TRUE(library.store->readingGoals(true, model.now()).empty());
}

// ─── Leaderboards ───

TEST_F(ReadingTabTest, BoardsAreAddedRetitledAsTypedAndRemovedInPlace) {
    auto w = pane();
    ASSERT_TRUE(w->click("addLeaderboard"));
    w->update();
    std::vector<CustomLeaderboard> boards = customLeaderboards(library.store->settings());
    ASSERT_EQ(boards.size(), 1u);
    // A copy, because the list of boards is read again later while this board's id is still in
    // use.
    const CustomLeaderboard fresh = boards[0];
    EXPECT_EQ(fresh.measure, LeaderboardMeasure::books);
    EXPECT_EQ(fresh.period, LeaderboardPeriod::month);
    EXPECT_EQ(fresh.subject, "");
    EXPECT_FALSE(fresh.byClass);
    EXPECT_EQ(fresh.name, "");
    // With no name of its own, a board shows a title made from its other fields. It is kept here
    // to check that it returns when the heading is emptied.
    const std::string generated = fresh.title();
    EXPECT_FALSE(generated.empty());
    EXPECT_EQ(w->find("boardTitle." + fresh.id)->text, generated);

    ASSERT_TRUE(w->focus("boardHeading." + fresh.id));
    // No save button is pressed: typing alone must change both the title on screen and the stored
    // name.
    w->type("Owls");
    w->update();
    EXPECT_EQ(w->find("boardTitle." + fresh.id)->text, "Owls");
    EXPECT_EQ(customLeaderboards(library.store->settings())[0].name, "Owls");
    ASSERT_TRUE(w->replaceText("boardHeading." + fresh.id, ""));
    w->update();
    EXPECT_EQ(w->find("boardTitle." + fresh.id)->text, generated);

    ASSERT_TRUE(w->click("addLeaderboard"));
    w->update();
    ASSERT_TRUE(w->click("addLeaderboard"));
    w->update();
    boards = customLeaderboards(library.store->settings());
    ASSERT_EQ(boards.size(), 3u);
    // The middle board of three is removed, so the checks below also show that the others keep
    // their order.
    ASSERT_TRUE(w->click("boardRemove." + boards[1].id));
    w->update();
    const std::vector<CustomLeaderboard> left = customLeaderboards(library.store->settings());
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].id, boards[0].id);
    EXPECT_EQ(left[1].id, boards[2].id);
    EXPECT_FALSE(w->find("board." + boards[1].id));
}

TEST_F(ReadingTabTest, AListThatDoesNotDecodeIsNeverOverwritten) {
    // Text that cannot be read as a list of boards. Adding to it as if it were empty would destroy
    // whatever was stored, so the model must raise an alert and leave the text alone.
    library.store->updateSettings([](LibrarySettings& s) { s.customLeaderboardsJSON = "{not a list"; });
    model.settings = library.store->settings();
    auto w = pane();
    ASSERT_TRUE(w->click("addLeaderboard"));
    w->update();
    EXPECT_EQ(library.store->settings().customLeaderboardsJSON, "{not a list");
    ASSERT_TRUE(model.alertMessage.peek());
    EXPECT_NE(model.alertMessage.peek()->find("isn't in the correct format"), std::string::npos)
        << *model.alertMessage.peek();
    // Removing must hold back too, even for an id that matches nothing, since writing the list
    // back would replace the unreadable text.
    model.removeCustomLeaderboard("anything");
    EXPECT_EQ(library.store->settings().customLeaderboardsJSON, "{not a list");
}

TEST_F(ReadingTabTest, TheMainBoardsRowsStayEditableWhenOffAndChosenBookNeedsABook) {
    auto w = pane();
    ASSERT_EQ(model.settings->leaderboard, LeaderboardMode::off);
    EXPECT_FALSE(isDisabled(*w, "leaderboardCount"));
    // The click opens the menu, and the item is then chosen from the open menu, so the two calls
    // belong together in this order.
    ASSERT_TRUE(w->click("leaderboardOver"));
    ASSERT_TRUE(w->chooseMenuItem({"All time"}));
    w->update();
    EXPECT_EQ(library.store->settings().leaderboardPeriod, LeaderboardPeriod::allTime);
    ASSERT_TRUE(w->click("leaderboardCount"));
    ASSERT_TRUE(w->chooseMenuItem({"Pages read"}));
    w->update();
    EXPECT_EQ(library.store->settings().leaderboardMeasure, LeaderboardMeasure::pages);

    const std::string line = "Choose a book from its page to feature it.";
    // No book has been featured, so the hint shows for the chosen mode alone. That mode comes
    // first, so the two later rounds also check that the hint goes away again.
    for (auto [mode, entry, shown] : {std::tuple{BookOfTheWeekMode::chosen, "Chosen by staff", true},
                                      {BookOfTheWeekMode::popular, "Most borrowed this week", false},
                                      {BookOfTheWeekMode::off, "Off", false}}) {
        ASSERT_TRUE(w->click("bookOfTheWeek"));
        ASSERT_TRUE(w->chooseMenuItem({entry})) << entry;
        w->update();
        EXPECT_EQ(library.store->settings().bookOfTheWeek, mode) << entry;
        EXPECT_EQ(shows(*w, line), shown) << entry;
    }
}

// ─── Challenges ───

TEST_F(ReadingTabTest, TwoRefreshesAtOnceMakeOneExchange) {
    service().setChallenges(Json::array({challenge(7, "2026-02-01", "2026-06-30").toJson()}));
    library.store->updateSettings([](LibrarySettings& s) { s.challengesOn = true; });
    model.settings = library.store->settings();
    auto w = pane();
    settle(*w);  // the pane's own refresh on appearing
    // The tab's own refresh has already asked for the list, so the later count is measured from
    // here and not from zero.
    const size_t lists = count("list");
    // The slow answer keeps the first exchange running while the second is asked for. With a quick
    // answer the two might simply follow each other.
    service().setDelay(std::chrono::milliseconds(300));
    const Date first = model.now();
    model.updateChallengesNow();
    // The clock moves on, so a second exchange that did start would leave a later time than the
    // first, and the check on the last sync would show it.
    clock = clock.adding(5);
    model.updateChallengesNow();
    EXPECT_EQ(model.lastChallengeSync, first);
    settle(*w);
    service().setDelay(std::chrono::milliseconds(0));
    // Exactly one more list request, although the refresh was asked for twice.
    EXPECT_EQ(count("list"), lists + 1);
    ASSERT_TRUE(model.challengeOverview.peek());
    EXPECT_EQ(model.challengeOverview.peek()->challenges.size(), 1u);
    EXPECT_TRUE(shows(*w, "Updated " + AppFormat::dateTimeText(model.challengeOverview.peek()->updated)));
}

TEST_F(ReadingTabTest, ALibrarianSwitchingOnSavesButFetchesNothing) {
    vvtest::addAdministrator(*library.store);
    StaffMember librarian = library.store->addStaff("sam", "Sam Reed", "a long password", StaffRole::librarian);
    // The setting itself is an administrator's; the librarian's session then meets it on.
    library.store->updateSettings([](LibrarySettings& s) { s.challengesOn = true; });
    // The session is set on the model directly, in place of signing in, so the tab treats the user
    // as a librarian.
    model.loginsEnabled = true;
    model.currentStaff = librarian;
    model.settings = library.store->settings();
    // Every kind of call is counted, so a request other than the list would be noticed as well.
    const size_t before = calls().size();
    auto w = pane();
    ASSERT_TRUE(w->find("updateNow"));
    ASSERT_TRUE(w->click("updateNow"));
    w->update();
    EXPECT_FALSE(model.challengeBusy.peek());
    EXPECT_EQ(calls().size(), before) << "neither appearing nor Update Now asked the service";
    EXPECT_FALSE(model.challengeOverview.peek());

    // Called directly, past the tab's controls, to show that the model itself starts no challenge
    // work for a librarian.
    model.setChallengesEnabled(true);
    EXPECT_FALSE(model.challengeBusy.peek());
    EXPECT_EQ(calls().size(), before);
}

TEST_F(ReadingTabTest, JoiningWithoutASchoolNameAsksForItAndDoesNotRefresh) {
    service().setChallenges(Json::array({challenge(7, "2026-02-01", "2026-06-30").toJson()}));
    library.store->updateSettings([](LibrarySettings& s) {
        s.challengesOn = true;
        // A name made only of spaces counts as no name.
        s.schoolName = "  ";
    });
    model.settings = library.store->settings();
    auto w = pane();
    settle(*w);
    // Taken after the tab's own refresh has finished, so any further call must come from the click
    // on Join.
    const size_t before = calls().size();
    ASSERT_TRUE(w->click("join.7"));
    settle(*w);
    EXPECT_EQ(calls().size(), before) << "no registration and no refresh";
    EXPECT_EQ(model.challengeProblem.peek(), "Add your school's name in Settings before joining a challenge.");
    EXPECT_TRUE(shows(*w, "Add your school's name in Settings before joining a challenge."));
    // A refused join sets the problem text but leaves the list on screen, so the user can add the
    // name and try again.
    ASSERT_TRUE(model.challengeOverview.peek()) << "the earlier overview stays";
    EXPECT_TRUE(library.store->joinedChallenges().empty());
}

TEST_F(ReadingTabTest, JoiningThenLeavingGoesThroughTheServiceAndTheLibrary) {
    service().setChallenges(Json::array({challenge(7, "2026-02-01", "2026-06-30").toJson()}));
    library.store->updateSettings([](LibrarySettings& s) {
        s.challengesOn = true;
        s.schoolName = "Hillside";
    });
    model.settings = library.store->settings();
    auto w = pane();
    settle(*w);
    ASSERT_TRUE(w->click("join.7"));
    settle(*w);
    EXPECT_EQ(model.challengeProblem.peek(), "");
    EXPECT_EQ(library.store->joinedChallenges(), (std::set<int64_t>{7}));
    // The library had no account before. Joining registers the school first, and the account is
    // kept in the store.
    ASSERT_TRUE(library.store->challengeAccount());
    EXPECT_EQ(count("submit 7"), 1u) << "the refresh after joining sends the totals";
    EXPECT_TRUE(shows(*w, "Your score: 1.5 books per student · Place 2 of 9"));
    ASSERT_TRUE(w->click("leave.7"));
    settle(*w);
    EXPECT_TRUE(library.store->joinedChallenges().empty());
    EXPECT_EQ(count("leave 7"), 1u);
    // The challenge is still offered by the service, so once it has been left it can be joined
    // again.
    ASSERT_TRUE(w->find("join.7"));
}

TEST_F(ReadingTabTest, CardsWriteGoalsCountsAndTheTopFive) {
    library.store->updateSettings([](LibrarySettings& s) { s.challengesOn = true; });
    model.settings = library.store->settings();
    // The four cards cover the cases that decide the wording and the buttons: running, ended and
    // joined, ended but never joined, and not yet started. They depend on the fixture's clock
    // falling inside the first one's dates.
    ChallengeStatus running{.challenge = challenge(1, "2026-02-01", "2026-06-30", 3)};
    // One school and one completed replace the usual 8 and 2, so that the singular wording is
    // used.
    running.challenge.schools = 1;
    running.challenge.completed = 1;
    // Scores fall by half a point a rank: 4.5 - 1 * 0.5 is 4 for the first and 3 for the third,
    // which agrees with the place and score given as the school's own below.
    for (int64_t rank = 1; rank <= 8; ++rank)
        running.top.push_back({.rank = rank,
                               .name = "School " + std::to_string(rank),
                               .score = 4.5 - rank * 0.5,
                               .completed = rank == 1,
                               .you = rank == 3});
    running.mine = ChallengeStanding{.rank = 3, .of = 8, .score = 3, .completed = true};
    ChallengeStatus ended{.challenge = challenge(2, "2026-01-01", "2026-01-31", 2.5), .joined = true};
    ChallengeStatus missed{.challenge = challenge(3, "2026-01-01", "2026-01-31")};
    ChallengeStatus coming{.challenge = challenge(4, "2026-09-01", "2026-10-31")};
    model.challengeOverview = ChallengeOverview{.challenges = {running, ended, missed, coming}, .updated = model.now()};
    auto w = pane();
    settle(*w);  // the refresh on appearing fails or succeeds; either way a fresh overview is set below
    // Set a second time because the refresh on appearing may have replaced the first. It has to
    // come after settling, or that refresh could still overwrite it.
    model.challengeOverview = ChallengeOverview{.challenges = {running, ended, missed, coming}, .updated = model.now()};
    w->update();

    EXPECT_TRUE(shows(*w, "Until 2026-06-30 · Goal: 3 books per student"));
    // A goal with a fraction is written with two decimals, 2.50, while a whole one has none, as
    // the 3 above.
    EXPECT_TRUE(shows(*w, "Finished 2026-01-31 · Goal: 2.50 books per student"));
    EXPECT_TRUE(shows(*w, "Starts 2026-09-01 · Goal: 3 books per student"));
    EXPECT_TRUE(shows(*w, "1 school taking part · 1 has completed it"));
    EXPECT_TRUE(shows(*w, "8 schools taking part · 2 have completed it"));
    EXPECT_TRUE(shows(*w, "Your score: 3 books per student · Place 3 of 8 \u2705"));
    auto first = w->inspect("challenge.1");
    ASSERT_TRUE(first);
    // Rows are numbered from 0, so row.4 is the fifth and row.5 would be the sixth.
    EXPECT_TRUE(w->find("row.4"));
    EXPECT_FALSE(w->find("row.5")) << "five of eight rows";
    EXPECT_TRUE(shows(*w, "School 3 (you)"));
    ASSERT_TRUE(w->inspect("School 3 (you)"));
    // The school's own row stands out by its weight as well as by "(you)", and the row above it is
    // checked to be regular.
    EXPECT_EQ(w->inspect("School 3 (you)")->font.weight, ui::Font::Weight::bold);
    ASSERT_TRUE(w->inspect("School 2"));
    EXPECT_EQ(w->inspect("School 2")->font.weight, ui::Font::Weight::regular);
    // The first rank's score of 4, with the mark for having completed the goal.
    EXPECT_TRUE(shows(*w, "4 \u2705"));
    EXPECT_TRUE(w->find("leave.2")) << "an ended joined challenge can still be left";
    // An ended challenge that was never joined offers neither button, while one still to come can
    // already be joined.
    EXPECT_FALSE(w->find("join.3"));
    EXPECT_FALSE(w->find("leave.3"));
    EXPECT_TRUE(w->find("join.4"));
    EXPECT_TRUE(shows(
        *w, "Schools that completed a challenge (and chose to be listed) are shown at " + ChallengeConfig::website()));
}

// Closes the process's service, so it stays the last test that needs one.
TEST_F(ReadingTabTest, SwitchingOffWithTheServerUnreachableStillSwitchesOff) {
    service().setChallenges(Json::array({challenge(7, "2026-02-01", "2026-06-30").toJson()}));
    library.store->updateSettings([](LibrarySettings& s) {
        s.challengesOn = true;
        s.schoolName = "Hillside";
    });
    // With an account saved there is something the service has to be told when challenges are
    // switched off.
    library.store->saveChallengeAccount(ChallengeAccount{.schoolID = "SCH-1", .secret = "s3cret"});
    model.settings = library.store->settings();
    auto w = pane();
    settle(*w);
    ASSERT_TRUE(model.challengeOverview.peek());
    // Set only after the first refresh, which must succeed so that there is an overview to lose.
    // From here on the service drops the connection.
    service().setHangingUp(true);

    ASSERT_TRUE(w->click("Take part in reading challenges"));
    w->update();
    // Checked before settling: the setting goes off at once and does not wait for the service's
    // answer.
    EXPECT_FALSE(library.store->settings().challengesOn);
    EXPECT_FALSE(model.challengeOverview.peek());
    EXPECT_FALSE(w->find("updateNow")) << "the list goes at once";
    settle(*w);
    const std::string problem = model.challengeProblem.peek();
    const std::string lead = "Challenges are off, but the challenge server could not be told: ";
    // The text after the lead differs with the kind of failure, so it is only required to be
    // there.
    EXPECT_TRUE(problem.starts_with(lead) && problem.size() > lead.size()) << problem;
    EXPECT_TRUE(library.store->challengeAccount()) << "kept until the server confirms";
    // Being listed makes sense only while taking part, so its switch is disabled once challenges
    // are off.
    EXPECT_TRUE(isDisabled(*w, "challengesListed"));
}

}  // namespace

namespace {

TEST_F(ReadingTabTest, ScreenshotsInLightAndDark) {
    library.store->updateSettings([](LibrarySettings& s) {
        s.familyLinks = true;
        s.familyBaseURL = "https://library.hill.example/";
        s.challengesOn = true;
        s.challengesListed = true;
        s.bookOfTheWeek = BookOfTheWeekMode::chosen;
    });
    model.settings = library.store->settings();
    // Two boards are added and only the second is changed, so the pictures show a generated title
    // beside a typed one.
    model.addCustomLeaderboard();
    model.addCustomLeaderboard();
    const std::vector<CustomLeaderboard> boards = customLeaderboards(library.store->settings());
    ASSERT_EQ(boards.size(), 2u);
    model.updateCustomLeaderboard(boards[1].id, [](CustomLeaderboard& b) {
        b.name = "Fantasy fans";
        b.subject = "Fantasy";
        b.byClass = true;
    });
    // The form's fields are set on the model and saved from there, without typing into the window.
    model.goalName = "Read 500 books by Easter";
    model.goalTarget = 500;
    model.saveReadingGoal();
    ChallengeStatus running{.challenge = challenge(1, "2026-02-01", "2026-06-30", 3), .joined = true};
    running.challenge.details = "Read as many books as you can before the summer.";
    // Rank 2 is the school's own row: 4.5 - 2 * 0.5 is 3.5, the same score as in its standing
    // below. Six rows are given, one more than a card shows.
    for (int64_t rank = 1; rank <= 6; ++rank)
        running.top.push_back({.rank = rank,
                               .name = rank == 2 ? "Hillside Primary" : "A school in the UK",
                               .score = 4.5 - rank * 0.5,
                               .completed = rank == 1,
                               .you = rank == 2});
    running.mine = ChallengeStanding{.rank = 2, .of = 8, .score = 3.5, .completed = true};
    ChallengeStatus ended{.challenge = challenge(2, "2026-01-01", "2026-01-31", 2.5), .joined = true};
    ChallengeStatus coming{.challenge = challenge(4, "2026-09-01", "2026-10-31")};
    const ChallengeOverview overview{.challenges = {running, ended, coming}, .updated = model.now()};
    for (auto [scheme, name] :
         {std::pair{ui::ColorScheme::light, "reading-tab-light"}, {ui::ColorScheme::dark, "reading-tab-dark"}}) {
        TestWindow w(
            [this] {
                // The frame fills the window and pins the tab to the top left, so the content
                // starts at the same corner whatever its height.
                return ui::AnyView(ReadingTab(model))
                    .frame({.maxWidth = ui::infinity,
                            .maxHeight = ui::infinity,
                            .alignment = ui::Alignment::topLeading()});
            },
            ui::Size{760, 2900}, scheme);
        w.update();
        settle(w);  // the refresh on appearing; the cards shown are the ones set here
        // The refresh may have failed and left a problem text, which would otherwise be drawn in
        // the picture.
        model.challengeProblem = std::string();
        // Set again in each round, because each new window makes its own refresh, which can
        // replace or clear the cards.
        model.challengeOverview = overview;
        w.update();
        // The last card and the second board must be present before the picture is written, so a
        // half-filled tab is not taken for a good one.
        ASSERT_TRUE(w.find("challenge.4"));
        ASSERT_TRUE(w.find("board." + boards[1].id));
        EXPECT_TRUE(std::filesystem::exists(w.writePNG(name)));
    }
}

}  // namespace
