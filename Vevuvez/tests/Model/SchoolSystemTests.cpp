/*
 * Tests the model that brings pupils in from a school system: when a sync may start, when its plan
 * waits for a person, and what is said afterwards. A call runs in the background and hands its
 * result back through the application's event loop, so a test starts it, processes events until
 * isBusy clears, and then reads the plan, the status and the number of requests. Automatic syncs
 * are steered by moving the fixture's clock. A fake service answers in process, except in the last
 * test, which sends its requests over HTTPS to a local peer.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Model/SubModels.hpp"
#include "Vevuvez/tests/Support/DesktopTestSupport.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Roster/SyncInterval.hpp"
#include "VevuvezKit/Roster/WondeClient.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezKit/tests/Roster/RosterFakes.hpp"
#include "VevuvezKit/tests/Roster/RosterPeer.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"
#include "platform/ui/Application.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;
using vevuvez::testing::FakeService;

namespace {

// Clever's list of students: pupils numbered from `first`, `count` of them.
std::string cleverStudents(int first, int count) {
    // cleverStudents(1, 4) gives ids c1 to c4 with student numbers S1 to S4, so a shorter list
    // from the same start keeps the same pupils and the others read as leavers. The empty links
    // offer no further page, which keeps a sync at one request.
    Json data = Json::array();
    for (int i = first; i < first + count; ++i) {
        const std::string n = std::to_string(i);
        data.push_back({{"data",
                         {{"id", "c" + n},
                          {"name", {{"first", "Pupil"}, {"last", "Number " + n}}},
                          {"roles", {{"student", {{"student_number", "S" + n}, {"grade", "5"}}}}}}}});
    }
    return Json{{"data", data}, {"links", Json::array()}}.dump();
}

// Members are built in this order and taken down in reverse. sync refers into model, so model has
// to come before it, and the library outlasts the model that adopts its store.
struct SchoolSystemTest : ::testing::Test, vvdesktop::ModelFixture {
    vvtest::LibraryFile library;
    AppModel model{environment()};
    SchoolSystemModel& sync = *model.schoolSystem;
    FakeService clever;
    int listed = 10;  // how many pupils the school system lists

    void SetUp() override {
        model.adopt(library.store);
        // An administrator is made current before the setters run, because once there are logins
        // the settings can be changed by an administrator alone.
        model.currentStaff = vvtest::addAdministrator(*library.store);
        model.reloadStaff();
        model.setStudentSyncSource(StudentSourceKind::clever);
        sync.token = std::string("district-token");
        // The route reads listed when a request arrives, so a test can change the number between
        // two syncs.
        clever.route = [this](const HTTPRequest&) { return FakeService::reply(200, cleverStudents(1, listed)); };
        sync.transport = clever.transport();
    }
    // Runs the posted work until the slow call has come back, at most 20 s.
    void settle() {
        // isBusy can't clear unless events are processed here, because the result arrives as
        // posted work. After a call that was refused at once the loop ends immediately. A failed
        // ASSERT leaves this helper but not the test that called it.
        for (int i = 0; i < 400 && sync.isBusy.peek(); ++i) {
            ui::Application::shared().processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_FALSE(sync.isBusy.peek()) << "the call didn't come back";
    }
    void syncNow(bool preview = false) {
        sync.sync(preview);
        settle();
    }
    // The first sync by hand, reviewed and applied, at the fixture's clock.
    void firstSync() {
        // A library that has never synced gets a waiting plan even when no preview was asked for,
        // so nothing is stored until apply is called.
        syncNow();
        ASSERT_TRUE(sync.plan.peek()) << sync.status.peek();
        sync.apply();
        ASSERT_TRUE(sync.lastSyncDate());
    }
    // The setting as the library file may hold it, past the setter.
    void storedSource(const std::string& text) {
        // This alters the model's copy of the settings. The setter takes a StudentSourceKind, so
        // it couldn't write an unknown spelling.
        model.settings.modify([&](LibrarySettings& s) { s.studentSyncSource = text; });
    }
    void storedInterval(int64_t hours) {
        // The setter leaves the old interval in place when given 0, so such a number has to be
        // planted in the model's copy.
        model.settings.modify([&](LibrarySettings& s) { s.syncIntervalHours = hours; });
    }
    size_t requests() const { return clever.requests.size(); }
    std::vector<std::string> activities() {
        std::vector<std::string> out;
        for (const ActivityEntry& e : library.store->recentActivity(-1)) out.push_back(e.action);
        return out;
    }
};

TEST(SyncIntervalTitle, NamesTheMenusHoursAndAnyOtherNumber) {
    // Whole days are named as days, 24 hours as “Day” and 72 as “3 days”; the other numbers stay
    // in hours, with the singular for 1.
    const std::pair<int64_t, const char*> cases[] = {{6, "6 hours"}, {12, "12 hours"}, {24, "Day"},   {72, "3 days"},
                                                     {8, "8 hours"}, {1, "1 hour"},    {0, "0 hours"}};
    for (auto [hours, title] : cases) EXPECT_EQ(syncIntervalTitle(hours), title) << hours;
}

TEST(SyncPlanConfirmation, FiveLeaversAndMoreThanAFifthOfTheSynced) {
    // Both conditions must hold. Four of ten is 40% but fewer than five; five of 24 is about 20.8%
    // and needs confirming; five of 25 is exactly a fifth, which isn't more than one.
    EXPECT_FALSE(StudentSyncPlan::leaversNeedConfirmation(4, 0));
    EXPECT_FALSE(StudentSyncPlan::leaversNeedConfirmation(4, 10));
    EXPECT_TRUE(StudentSyncPlan::leaversNeedConfirmation(5, 24));
    EXPECT_FALSE(StudentSyncPlan::leaversNeedConfirmation(5, 25));
}

TEST_F(SchoolSystemTest, TheFirstSyncWaitsForReviewAndTheAutomaticOneFollowsTheInterval) {
    model.setSyncAutomatically(true);
    sync.syncIfDue();
    EXPECT_EQ(requests(), 0u) << "never synced: never automatic";

    syncNow();
    ASSERT_TRUE(sync.plan.peek());
    EXPECT_EQ(sync.status.peek(), "Check what will change, then apply it.");
    EXPECT_FALSE(sync.statusIsError.peek());
    EXPECT_EQ(sync.plan.peek()->creates.size(), 10u);
    EXPECT_TRUE(model.students.peek().empty()) << "nothing applied yet";
    sync.syncIfDue();
    EXPECT_EQ(requests(), 1u) << "a plan waits: no automatic sync";

    sync.apply();
    EXPECT_FALSE(sync.plan.peek());
    EXPECT_EQ(model.students.peek().size(), 10u) << "the lists are reloaded";
    EXPECT_EQ(activities().front(), "Synced students");
    EXPECT_EQ(sync.lastSyncDate(), std::optional<Date>(clock));

    // Intervals of 0 or less count as one hour; the attempt an hour ago is the first sync's.
    for (int64_t hours : {int64_t(0), int64_t(-3)}) {
        // The expected counts run across both passes. For 0 they go from 1 to 2, and for -3 from 2
        // to 3, because the last sync date is read again on each pass and the hour is measured
        // from the sync just done.
        SCOPED_TRACE(hours);
        storedInterval(hours);
        const Date synced = *sync.lastSyncDate();
        clock = synced.adding(3599);
        sync.syncIfDue();
        EXPECT_EQ(requests(), 1u + (hours == 0 ? 0 : 1)) << "not yet an hour";
        clock = synced.adding(3600);
        sync.syncIfDue();
        settle();
        EXPECT_EQ(requests(), 2u + (hours == 0 ? 0 : 1)) << "an hour on";
        EXPECT_FALSE(sync.plan.peek()) << "nothing to review: applied at once";
    }
}

TEST_F(SchoolSystemTest, AFailingSourceIsTriedAgainOnlyAfterAnHour) {
    model.setSyncAutomatically(true);
    model.setSyncIntervalHours(6);
    firstSync();
    const Date synced = *sync.lastSyncDate();
    // A 401 makes each further sync fail, so the library stays due and only the time of the last
    // try can hold a sync back.
    clever.route = [](const HTTPRequest&) { return FakeService::reply(401, "{}"); };

    clock = synced.adding(6 * 3600);
    sync.syncIfDue();
    settle();
    // The count is taken as it stands, so the test doesn't depend on how many requests one failed
    // sync makes.
    const size_t failed = requests();
    EXPECT_TRUE(sync.statusIsError.peek());
    EXPECT_FALSE(sync.status.peek().empty());
    EXPECT_EQ(sync.lastAttempt, clock);
    // Two waits apply: six hours since the last good sync and one hour since the last try. At six
    // hours and 3599 seconds the first is over and the second isn't; one second more ends both.
    clock = clock.adding(3599);
    sync.syncIfDue();
    EXPECT_EQ(requests(), failed) << "the interval is long past, the last try isn't";
    clock = clock.adding(1);
    sync.syncIfDue();
    settle();
    EXPECT_GT(requests(), failed);
}

TEST_F(SchoolSystemTest, ManyLeaversWaitWithTheWarningAndStopTheAutomaticSync) {
    model.setSyncAutomatically(true);
    firstSync();
    listed = 4;  // six of ten leave: more than a fifth
    // 25 hours is past the default interval of a day, so the automatic sync does run. It is the
    // size of its result that keeps it from being applied.
    clock = sync.lastSyncDate()->adding(25 * 3600);
    sync.syncIfDue();
    settle();
    ASSERT_TRUE(sync.plan.peek());
    EXPECT_EQ(sync.plan.peek()->leaves.size(), 6u);
    EXPECT_EQ(sync.status.peek(), "This would mark 6 students as having left. Check the list before applying it.");
    EXPECT_TRUE(sync.statusIsError.peek());
    const size_t asked = requests();
    // Two more hours are past the wait after a try, which leaves the waiting plan as the one thing
    // holding the sync back.
    clock = clock.adding(2 * 3600);
    sync.syncIfDue();
    EXPECT_EQ(requests(), asked) << "no further automatic sync while the plan waits";

    sync.discardPlan();
    EXPECT_FALSE(sync.plan.peek());
    EXPECT_EQ(sync.status.peek(), "Nothing was changed.");
    EXPECT_EQ(model.students.peek().size(), 10u);
}

TEST_F(SchoolSystemTest, TheAutomaticTickDoesNothingUnlessEveryConditionHolds) {
    model.setSyncAutomatically(true);
    firstSync();
    // Two days after the first sync the next one is due, so each case below starts from a state in
    // which a sync would run and breaks a single condition.
    const Date due = sync.lastSyncDate()->adding(48 * 3600);
    struct Case {
        std::string name;
        std::function<void()> set, undo;
    };
    std::shared_ptr<LibraryStore> local = model.store;
    // For “not yet due”, 48 less 25 hours is 23 hours after the first sync, an hour short of the
    // default day. The server case swaps the store pointer and leaves the model's settings and
    // token alone, so the kind of library is all that changes.
    const std::vector<Case> cases = {
        {"a source named with a capital", [&] { storedSource("Clever"); },
         [&] { model.setStudentSyncSource(StudentSourceKind::clever); }},
        {"busy", [&] { sync.isBusy = true; }, [&] { sync.isBusy = false; }},
        {"automatic sync off", [&] { model.setSyncAutomatically(false); }, [&] { model.setSyncAutomatically(true); }},
        {"not yet due", [&] { clock = due.adding(-25 * 3600); }, [&] { clock = due; }},
        {"no credential", [&] { sync.token = std::string(); }, [&] { sync.token = std::string("district-token"); }},
        {"a library on a server",
         [&] { model.store = std::make_shared<LibraryStore>(std::make_shared<vvdesktop::FailingBackend>(local)); },
         [&] { model.store = local; }},
    };
    clock = due;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A sync that starts moves lastAttempt to the clock, so an unmoved value shows that none
        // did.
        const Date attempted = sync.lastAttempt;
        c.set();
        sync.syncIfDue();
        EXPECT_EQ(sync.lastAttempt, attempted) << "no sync started";
        EXPECT_NE(sync.status.peek(), "Syncing…");
        // Each case has to be undone, or the next one would be stopped by two conditions and prove
        // nothing about its own.
        c.undo();
    }
    EXPECT_EQ(sync.source(), std::optional<StudentSourceKind>(StudentSourceKind::clever));
    storedSource("Clever");
    EXPECT_EQ(sync.source(), std::nullopt) << "matched exactly";
    model.setStudentSyncSource(StudentSourceKind::clever);
    // Without this run the cases above would also pass if syncIfDue did nothing at all.
    sync.syncIfDue();
    settle();
    EXPECT_GT(requests(), 1u) << "with every condition holding it runs";
}

TEST_F(SchoolSystemTest, AnUnchangedPlanSaysSoRecordsNothingAndStillReloads) {
    firstSync();
    const size_t logged = activities().size();
    // The list is the same as last time, so the plan is empty. An automatic sync would apply it at
    // once; a preview keeps it for review.
    syncNow(true);
    ASSERT_TRUE(sync.plan.peek()) << "a preview always waits";
    EXPECT_TRUE(sync.plan.peek()->isEmpty());
    // Emptied by hand so that the ten pupils found at the end can only come from a reload.
    model.students.set({});
    sync.apply();
    EXPECT_EQ(sync.status.peek(), StudentSyncResult{}.summary(StudentSyncPlan{}));
    EXPECT_FALSE(sync.statusIsError.peek());
    EXPECT_EQ(activities().size(), logged);
    EXPECT_EQ(model.students.peek().size(), 10u);
}

TEST_F(SchoolSystemTest, TestingTheConnectionTakesOneCallAtATimeAndSaysHowItWent) {
    sync.testConnection();
    // No events have been processed yet, so the busy flag and the status must be set before
    // testConnection returns. That is what lets the next two calls be turned away.
    EXPECT_TRUE(sync.isBusy.peek());
    EXPECT_EQ(sync.status.peek(), "Checking…");
    sync.testConnection();  // ignored while busy
    sync.sync(false);       // so is a sync
    settle();
    // One request after three calls: those made while busy were dropped, not queued.
    EXPECT_EQ(requests(), 1u);
    EXPECT_EQ(sync.status.peek(), "Connected. Vevuvez can read this school's students.");
    EXPECT_FALSE(sync.statusIsError.peek());
    EXPECT_EQ(FakeService::header(clever.requests[0], "Authorization"), "Bearer district-token");

    clever.route = [](const HTTPRequest&) { return FakeService::reply(401, "{}"); };
    sync.testConnection();
    settle();
    EXPECT_TRUE(sync.statusIsError.peek());
    EXPECT_NE(sync.status.peek(), "Checking…");

    sync.token = std::string();
    sync.testConnection();
    EXPECT_EQ(sync.status.peek(), "Fill in the connection details first.");
    sync.sync(false);
    EXPECT_EQ(sync.status.peek(), "Fill in the connection details first.");
    // Still two, one answered with 200 and one with 401. Without a token nothing is sent.
    EXPECT_EQ(requests(), 2u);
}

TEST_F(SchoolSystemTest, AnAccessRequestSendsTheNameSplitAtTheFirstSpaceAndRefusesBadAddresses) {
    model.setStudentSyncSource(StudentSourceKind::wonde);
    sync.token = std::string("wonde-token");
    sync.requestAccess();
    EXPECT_EQ(sync.status.peek(), "Enter the school ID first.");
    // The setter trims the ID, which then stands in the request's path without its spaces.
    model.setWondeSchoolID("  A1930499544 ");
    clever.route = [](const HTTPRequest&) { return FakeService::reply(200, "{}"); };

    struct Case {
        std::string name, email;
        std::optional<std::pair<std::string, std::string>> sent;  // first and last name
    };
    // The name is trimmed and cut at its first space: “  Mary Ann Lee ” gives “Mary” and “Ann
    // Lee”, and “Sam” leaves the last name empty. The address isn't trimmed, so a leading space
    // refuses it, as do a second @ and a domain without a dot.
    const Case cases[] = {
        {"Sam", "sam@school.org", std::pair<std::string, std::string>{"Sam", ""}},
        {"  Mary Ann Lee ", "mary@school.org", std::pair<std::string, std::string>{"Mary", "Ann Lee"}},
        {"   ", "sam@school.org", std::nullopt},
        {"Sam", " sam@school.org", std::nullopt},
        {"Sam", "sam@@school.org", std::nullopt},
        {"Sam", "sam@school", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " / " + c.email);
        const size_t before = requests();
        sync.contactName = c.name;
        sync.contactEmail = c.email;
        sync.requestAccess();
        settle();
        if (!c.sent) {
            EXPECT_EQ(sync.status.peek(), "Enter your name and a valid email address.");
            EXPECT_EQ(requests(), before) << "refused before any request";
            continue;
        }
        ASSERT_EQ(requests(), before + 1);
        const HTTPRequest& sent = clever.requests.back();
        EXPECT_EQ(sent.method, "POST");
        EXPECT_TRUE(sent.url.ends_with("/schools/A1930499544/request-access")) << sent.url;
        // Comparing parsed JSON leaves key order and spacing out of the test.
        EXPECT_EQ(parseJson(sent.body),
                  (Json{{"first_name", c.sent->first}, {"last_name", c.sent->second}, {"email_address", c.email}}));
        EXPECT_EQ(sync.status.peek(),
                  "Requested. Wonde will contact the school to approve it; then press Test Connection.");
    }
}

}  // namespace

namespace {

using vevuvez::testing::RosterPeer;

// The same roads over the real clients and libcurl, against the loopback HTTPS peer that plays the
// three services under their own host names, its certificate signed by a test CA.
struct SchoolSystemOverHTTPS : SchoolSystemTest {
    // Held by pointer because the routes are known only once the test has built them. The
    // inherited SetUp has put in the fake's transport, which start replaces, so start has to come
    // before the first call.
    std::unique_ptr<RosterPeer> peer;
    void start(const std::vector<Json>& routes) {
        peer = std::make_unique<RosterPeer>(routes);
        sync.transport = peer->transport();
    }
};

const std::string wondeSchool = "/v1.0/schools/A1930499544/";

TEST_F(SchoolSystemOverHTTPS, OneRosterSignsInForTheFirstSyncAndCleverAndEachWondeRegionAnswerTheTest) {
    Json users = Json::array();
    for (int i = 1; i <= 3; ++i)
        users.push_back({{"sourcedId", "u" + std::to_string(i)},
                         {"role", "student"},
                         {"givenName", "Pupil"},
                         {"familyName", "Number " + std::to_string(i)},
                         {"identifier", std::to_string(5000 + i)},
                         {"grades", {"03"}}});
    // In the filter, %3D is an equals sign and %27 an apostrophe, so the request asks for
    // role='student'. One peer answers for all the services, whose paths differ.
    start({RosterPeer::route("POST", "/oauth/token",
                             {RosterPeer::reply(200, R"({"access_token":"tok-9","token_type":"bearer"})")}),
           RosterPeer::route("GET", "/ims/oneroster/v1p1/users?limit=1000&offset=0&filter=role%3D%27student%27",
                             {RosterPeer::reply(200, Json{{"users", users}}.dump())}),
           RosterPeer::route("GET", "/v3.0/users?role=student&limit=1",
                             {RosterPeer::reply(200, R"({"data":[],"links":[]})")}),
           RosterPeer::route("GET", wondeSchool + "students?per_page=1", {RosterPeer::reply(200, R"({"data":[]})")})});

    model.setStudentSyncSource(StudentSourceKind::oneroster);
    model.setOneRosterBaseURL("https://sis.example.org/ims/oneroster/v1p1");
    model.setOneRosterTokenURL("https://auth.example.org/oauth/token");
    model.setOneRosterClientID("vevuvez-library");
    // The peer has no route for homerooms, so they are switched off.
    model.setOneRosterHomerooms(false);
    sync.token = std::string("client secret");
    syncNow();
    ASSERT_TRUE(sync.plan.peek()) << sync.status.peek();
    EXPECT_EQ(sync.plan.peek()->creates.size(), 3u);
    sync.apply();
    EXPECT_EQ(model.students.peek().size(), 3u) << sync.status.peek();
    auto got = peer->received();
    // Request 0 is the sign-in and request 1 the list of users, which carries the token the first
    // one returned. The two go to different hosts.
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[0]["target"], "/oauth/token");
    EXPECT_EQ(got[0]["headers"]["host"], "auth.example.org");
    EXPECT_EQ(got[1]["headers"]["host"], "sis.example.org");
    EXPECT_EQ(got[1]["headers"]["authorization"], "Bearer tok-9");
    // The secret travels to the token address alone and is never recorded.
    for (size_t i = 1; i < got.size(); ++i) EXPECT_EQ(got[i].dump().find("client%20secret"), std::string::npos);
    for (const ActivityEntry& e : library.store->recentActivity(-1))
        EXPECT_EQ((e.action + e.detail).find("client secret"), std::string::npos);

    model.setStudentSyncSource(StudentSourceKind::clever);
    sync.token = std::string("district-token");
    sync.testConnection();
    settle();
    EXPECT_EQ(sync.status.peek(), "Connected. Vevuvez can read this school's students.");
    EXPECT_EQ(peer->received().back()["headers"]["host"], "api.clever.com");

    model.setStudentSyncSource(StudentSourceKind::wonde);
    model.setWondeSchoolID("A1930499544");
    sync.token = std::string("wonde-tok");
    // The one Wonde route above serves every region, since the path stays the same and the Host
    // header is what changes.
    for (WondeRegion region : allCases<WondeRegion>()) {
        SCOPED_TRACE(apiHost(region));
        model.setWondeRegion(region);
        sync.testConnection();
        settle();
        EXPECT_EQ(sync.status.peek(), "Connected. Vevuvez can read this school's students.");
        const Json last = peer->received().back();
        EXPECT_EQ(last["headers"]["host"], apiHost(region));
        EXPECT_EQ(last["headers"]["authorization"], "Bearer wonde-tok");
    }
}

}  // namespace
