// The school-system page, its connection test, Wonde access request and sync runs, through the
// server's real router over a library file, the school systems played by the loopback HTTPS
// roster peer behind a test CA.

#include <gtest/gtest.h>

#include <thread>

#include "VevuvezKit/Roster/SourceFactory.hpp"
#include "VevuvezWebServer/Core/Html.hpp"
#include "VevuvezWebServer/Program/ServerMain.hpp"
#include "VevuvezWebServer/Settings/SchoolSystemSync.hpp"
#include "VevuvezWebServer/tests/Settings/SchoolSite.hpp"

using namespace vvtest;
using vevuvez::testing::RosterPeer;

namespace {

// Counts list entries on a page; the pieces searched for here cannot overlap themselves.
size_t count(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

// Makes a plan without any roster behind it, so a test can choose the sizes freely. The leavers
// are numbered from 1 and need not exist as students, because these plans are shown but not
// applied.
StudentSyncPlan planWith(size_t leavers, int64_t synced, size_t skipped = 0) {
    StudentSyncPlan plan;
    plan.source = "oneroster";
    // The number of students the leavers are measured against when the page decides whether to ask
    // for confirmation.
    plan.currentSynced = synced;
    for (size_t i = 0; i < leavers; ++i)
        plan.leaves.push_back({.studentID = int64_t(i + 1), .name = "Leaver " + std::to_string(i + 1)});
    for (size_t i = 0; i < skipped; ++i)
        plan.skipped.push_back({.name = "Skip " + std::to_string(i + 1), .externalID = "", .reason = "No ID"});
    return plan;
}

}  // namespace

// A new library has no school system chosen, so the page offers the choice and leaves out the
// secret, the connection test, the access request and the sync settings.
TEST(SchoolSystemPages, WithNoSystemOnlyTheConnectionCardShows) {
    SchoolSite site;
    auto page = site.page("/settings/schoolsystem");
    EXPECT_TRUE(has(page, "<p class=\"muted\">Choose a system and press Save to see its settings.</p>")) << page;
    for (const char* absent :
         {"name=\"secret\"", "Test Connection", "Ask the school to approve", "Syncing", "removeSecret"})
        EXPECT_FALSE(has(page, absent)) << absent;
    EXPECT_TRUE(has(page, "<option value=\"\" selected>"));
}

// Follows one secret through its life on the page: shown as dots, kept, replaced, removed, and
// then a new one stored for another system. The form grows along the way, so the steps depend on
// their order.
TEST(SchoolSystemPages, TheSecretIsNeverShownKeptWhenEmptyReplacedAndRemovedFirst) {
    SchoolSite site;
    site.oneRoster();
    auto page = site.page("/settings/schoolsystem");
    EXPECT_TRUE(has(page,
                    "<label for=\"f-secret\">Client secret</label><input id=\"f-secret\" type=\"password\" "
                    "name=\"secret\" value=\"\" placeholder=\"••••••••\" autocomplete=\"new-password\" >"))
        << page;
    EXPECT_TRUE(has(page, "name=\"removeSecret\" value=\"1\">"));
    // The page may say that a secret exists but must not contain its text.
    EXPECT_FALSE(has(page, "client secret"));

    auto form = site.oneRosterForm();
    // This form has no secret field at all, and the stored secret stays.
    site.post("/settings/schoolsystem/save", encoded(form));
    EXPECT_EQ(site.flash(), (Flash{"Saved.", false}));
    EXPECT_EQ(SyncSecrets::read(StudentSourceKind::oneroster), "client secret");
    // The blanks at both ends are trimmed before the secret is stored.
    form.push_back({"secret", " new secret "});
    site.post("/settings/schoolsystem/save", encoded(form));
    EXPECT_EQ(SyncSecrets::read(StudentSourceKind::oneroster), "new secret");
    // The form still carries the new secret from the step before, so this also shows that removing
    // wins over a secret typed in the same post.
    form.push_back({"removeSecret", "1"});
    site.post("/settings/schoolsystem/save", encoded(form));
    EXPECT_EQ(SyncSecrets::read(StudentSourceKind::oneroster), "");
    page = site.page("/settings/schoolsystem");
    // With nothing stored, the dots give way to a hint and the box for removing the secret is
    // gone.
    EXPECT_TRUE(has(page, "placeholder=\"Not shown again\""));
    EXPECT_FALSE(has(page, "removeSecret"));

    // The secret goes to the system chosen by the same save.
    site.post("/settings/schoolsystem/save", encoded({{"studentSyncSource", "clever"}, {"secret", "district"}}));
    EXPECT_EQ(SyncSecrets::read(StudentSourceKind::clever), "district");
    EXPECT_EQ(SyncSecrets::read(StudentSourceKind::oneroster), "");
}

TEST(SchoolSystemPages, AFailureToStoreTheSecretIsTheErrorFlash) {
    SchoolSite site;
    // Puts a folder, itself not empty, where the secret's file belongs, so that the file cannot be
    // written there.
    std::filesystem::create_directories(SyncSecrets::fileURL(StudentSourceKind::clever) / "in the way");
    site.post("/settings/schoolsystem/save", encoded({{"studentSyncSource", "clever"}, {"secret", "district"}}));
    auto flash = site.flash();
    ASSERT_TRUE(flash);
    EXPECT_TRUE(flash->isError);
    EXPECT_EQ(flash->text, "The access token couldn't be saved. Check that the library's folder can be written to.");
    // Takes the folder away again, so that secrets of this kind can be stored by the tests that
    // follow.
    std::filesystem::remove_all(SyncSecrets::fileURL(StudentSourceKind::clever));
}

// Starts from settings for Wonde and saves the form for Clever, to see which fields are cleared,
// kept or held within limits when the form leaves them out or sends something unknown.
TEST(SchoolSystemPages, TheSaveWritesEveryFieldAndHoldsTheInterval) {
    SchoolSite site;
    site.store().updateSettings([](LibrarySettings& s) {
        s.studentSyncSource = "wonde";
        s.wondeSchoolID = "A1";
        s.syncIntervalHours = 48;
        s.syncAutomatically = true;
        s.wondeRegion = WondeRegion::southAfrica;
    });
    auto page = site.page("/settings/schoolsystem");
    // The stored 48 hours is not one of the ready choices, so the page adds it as an option of its
    // own and selects it. Otherwise the next save from this page would change the interval
    // unnoticed.
    EXPECT_TRUE(has(page,
                    "<option value=\"24\">Day</option><option value=\"72\">3 days</option><option value=\"48\" "
                    "selected>48 hours</option>"))
        << page;

    struct Case {
        std::string posted;
        int64_t stored;
    };
    // The interval is held between 1 and 720 hours: 0 becomes 1 and 1000 becomes 720. "twelve" is
    // no number and keeps what is stored, which is the 720 from the row before, so the order of
    // these rows matters.
    for (const auto& c : {Case{"0", 1}, Case{"1000", 720}, Case{"twelve", 720}, Case{"12", 12}}) {
        site.post("/settings/schoolsystem/save",
                  encoded({{"studentSyncSource", "clever"}, {"syncIntervalHours", c.posted}, {"wondeRegion", "mars"}}));
        EXPECT_EQ(site.store().settings().syncIntervalHours, c.stored) << c.posted;
    }
    auto s = site.store().settings();
    EXPECT_EQ(s.studentSyncSource, "clever");
    EXPECT_EQ(s.wondeSchoolID, "");  // not on the Clever page
    // The post has no such field, and a box that is missing from a form counts as not ticked.
    EXPECT_FALSE(s.syncAutomatically);
    // "mars" is no known region, so the region set at the start is still there.
    EXPECT_EQ(s.wondeRegion, WondeRegion::southAfrica);
    // An unknown system is stored as no system at all, and the Clever chosen before is not kept.
    site.post("/settings/schoolsystem/save", encoded({{"studentSyncSource", "sims"}}));
    EXPECT_EQ(site.store().settings().studentSyncSource, "");
}

TEST(SchoolSystemPages, TestConnectionTestsWhatIsOnTheFormAndSaysWhatTheSystemSaid) {
    // The replies of a route are given out in turn and the last one is repeated, so the first
    // Wonde request is accepted and each later one gets the 401.
    SchoolSite site(std::vector<Json>{
        RosterPeer::route("GET", school + "students?per_page=1",
                          {RosterPeer::reply(200, R"({"data":[]})"), RosterPeer::reply(401, "{}")}),
        RosterPeer::route("GET", "/v3.0/users?role=student&limit=1", {RosterPeer::reply(200, "{}")})});
    // Nothing has been stored yet; the token is just on the form, so a request that carries it
    // shows that the test uses what was typed.
    Fields wonde = {{"studentSyncSource", "wonde"},
                    {"wondeSchoolID", "A1930499544"},
                    {"wondeRegion", "uk"},
                    {"secret", "typed-token"}};
    site.post("/settings/schoolsystem/test", encoded(wonde));
    EXPECT_EQ(site.flash(), (Flash{"Connected. Vevuvez can read this school's students.", false}));
    auto got = site.peer->received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]["headers"]["authorization"], "Bearer typed-token");

    site.post("/settings/schoolsystem/test", encoded(wonde));
    auto refused = site.flash();
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->isError);
    // Runs the same connection test directly and compares its error with the message on the page,
    // so the wording is not repeated here. The call has to throw: the peer refuses again, and a
    // return without an error fails the test.
    try {
        testStudentSource(site.store().settings(), std::nullopt, site.app.rosterTransport);
        FAIL() << "the fake refuses from its second answer on";
    } catch (const Error& e) {
        EXPECT_EQ(refused->text, e.description());
    }

    // Clever without a token: nothing to test with; with one, the district's token is sent.
    site.post("/settings/schoolsystem/test", encoded({{"studentSyncSource", "clever"}}));
    // There is nothing to connect with, so the answer comes as an error message.
    EXPECT_EQ(site.flash(), (Flash{"Fill in the connection details first.", true}));
    site.post("/settings/schoolsystem/test", encoded({{"studentSyncSource", "clever"}, {"secret", "district-tok"}}));
    EXPECT_EQ(site.flash(), (Flash{"Connected. Vevuvez can read this school's students.", false}));
    // The last request received is the one just made, as the peer keeps them in the order they
    // came.
    EXPECT_EQ(site.peer->received().back()["headers"]["authorization"], "Bearer district-tok");
    EXPECT_EQ(site.peer->received().back()["headers"]["host"], "api.clever.com");
    // OneRoster over http: refused in words before any request, as saving refuses it.
    size_t before = site.peer->received().size();
    // The refusal is read from the body of the answer and not from a message kept in the session.
    auto httpRefused = site.post("/settings/schoolsystem/test",
                                 encoded({{"studentSyncSource", "oneroster"},
                                          {"oneRosterBaseURL", "http://sis.example.org/ims/oneroster/v1p1"},
                                          {"oneRosterTokenURL", "https://auth.example.org/oauth/token"},
                                          {"oneRosterClientID", "lib"},
                                          {"secret", "s"}}));
    EXPECT_NE(httpRefused.body.find("Server address must be a secure address starting with https://."),
              std::string::npos);
    // The same number of requests as before shows that the address was refused without contacting
    // the peer.
    EXPECT_EQ(site.peer->received().size(), before);
}

// The checks run in a fixed order: first the school ID, then the name and the address together. A
// request goes out after both have passed.
TEST(SchoolSystemPages, RequestAccessChecksTheSchoolThenTheNameAndAddressAndSendsTheirParts) {
    SchoolSite site(
        std::vector<Json>{RosterPeer::route("POST", school + "request-access", {RosterPeer::reply(204, "")})});
    SyncSecrets::save("wonde-tok", StudentSourceKind::wonde);
    // The fields are changed by position further down: 1 is the school ID, 3 the name and 4 the
    // address. A field added in between would move them.
    Fields form = {{"studentSyncSource", "wonde"},
                   {"wondeSchoolID", ""},
                   {"wondeRegion", "uk"},
                   {"contactName", "Ann Lee"},
                   {"contactEmail", "ann@school.example"}};
    site.post("/settings/schoolsystem/access", encoded(form));
    // The name and address are already good here, so the message can come from the missing school
    // ID alone.
    EXPECT_EQ(site.flash(), (Flash{"Enter the school ID first.", true}));
    form[1].second = "A1930499544";

    // One address without a dot after the at sign, one with a space, one with a comma, and an
    // empty one.
    for (const char* address : {"ann@school", "ann lee@school.example", "ann,lee@school.example", ""}) {
        form[4].second = address;
        site.post("/settings/schoolsystem/access", encoded(form));
        EXPECT_EQ(site.flash(), (Flash{"Enter your name and a valid email address.", true})) << address;
    }
    form[4].second = "ann@school.example";
    // A name of blanks counts as no name, even with a good address.
    form[3].second = "   ";
    site.post("/settings/schoolsystem/access", encoded(form));
    EXPECT_EQ(site.flash(), (Flash{"Enter your name and a valid email address.", true}));
    // None of the refused forms has led to a request.
    EXPECT_TRUE(site.peer->received().empty());

    struct Case {
        const char* name;
        Json sent;
    };
    // The name is trimmed and then split at its first space: " Mary Ann  Lee " gives "Mary" and
    // "Ann  Lee", with the double space inside kept. A single word leaves the last name empty.
    const Case cases[] = {
        {"Cher", {{"first_name", "Cher"}, {"last_name", ""}, {"email_address", "ann@school.example"}}},
        {" Mary Ann  Lee ",
         {{"first_name", "Mary"}, {"last_name", "Ann  Lee"}, {"email_address", "ann@school.example"}}},
    };
    for (const auto& c : cases) {
        form[3].second = c.name;
        site.post("/settings/schoolsystem/access", encoded(form));
        EXPECT_EQ(
            site.flash(),
            (Flash{"Requested. Wonde will contact the school to approve it; then press Test Connection.", false}));
        auto got = site.peer->received();
        ASSERT_FALSE(got.empty());
        // The form has no secret, so the token stored at the start is the one sent.
        EXPECT_EQ(got.back()["headers"]["authorization"], "Bearer wonde-tok");
        // Both sides are compared as parsed JSON, so the order of the keys in the body does not
        // matter.
        EXPECT_EQ(Json::parse(got.back()["body"].get<std::string>()), c.sent) << c.name;
    }
}

// Goes through three syncs in a row: the first stops with a plan to approve, the second adds a
// student without asking, and the third finds nothing to do.
TEST(SchoolSystemPages, AFirstSyncWaitsForApplyAndLaterOnesApplyAtOnce) {
    // One reply for each sync: three users, then four, then the same four again.
    SchoolSite site(std::vector<Json>{
        tokenRoute(), RosterPeer::route("GET", usersPage,
                                        {RosterPeer::reply(200, users(0, 3)), RosterPeer::reply(200, users(0, 4)),
                                         RosterPeer::reply(200, users(0, 4))})});
    site.oneRoster();
    // An applied sync is entered in the activity log when someone is signed in, so the session
    // gets an administrator; the next test covers the case without logins.
    auto admin = addAdministrator(site.store());
    site.app.sessions.setStaff(site.token, admin);

    EXPECT_EQ(headerValue(site.sync(), "Location"), "/settings/schoolsystem");
    EXPECT_EQ(site.flash(), std::nullopt);
    EXPECT_EQ(site.status(), (std::pair<std::string, bool>{"Check what will change, then apply it.", false}));
    // The plan has been worked out and shown, but no student has been added yet.
    EXPECT_EQ(site.studentCount(), 0u);
    auto page = site.page("/settings/schoolsystem");
    EXPECT_TRUE(has(page, "<h2 style=\"margin-top:0\">What will change</h2><p>3 new students<br>")) << page;
    EXPECT_TRUE(has(page, "<p class=\"muted\">Check what will change, then apply it.</p>"));
    EXPECT_TRUE(has(page, "<button>Apply</button>"));

    site.post("/settings/schoolsystem/apply", "");
    EXPECT_EQ(site.studentCount(), 3u);
    EXPECT_FALSE(site.planWaiting());
    EXPECT_EQ(site.status(), (std::pair<std::string, bool>{"Synced: 3 students added.", false}));
    auto activity = site.store().recentActivity(1).at(0);
    EXPECT_EQ(activity.action, "Synced students");
    EXPECT_EQ(activity.detail, "3 students added");
    EXPECT_TRUE(has(site.page("/settings/schoolsystem"), "Last synced "));

    site.sync();
    // The roster now also lists u3, and that one student is added with no plan left waiting.
    EXPECT_EQ(site.studentCount(), 4u);
    EXPECT_FALSE(site.planWaiting());
    EXPECT_EQ(site.status().first, "Synced: 1 student added.");

    // Counted before the third sync, to show that a sync that changes nothing also adds nothing to
    // the log.
    size_t rows = site.store().recentActivity(-1).size();
    site.sync();
    EXPECT_EQ(site.status(), (std::pair<std::string, bool>{"Everything was already up to date.", false}));
    EXPECT_EQ(site.store().recentActivity(-1).size(), rows);

    // Apply with nothing pending changes nothing.
    site.post("/settings/schoolsystem/apply", "");
    EXPECT_EQ(site.status().first, "Everything was already up to date.");
    // Discarding sets its status even when no plan waits, unlike applying, which leaves the
    // earlier status in place.
    site.post("/settings/schoolsystem/discard", "");
    EXPECT_EQ(site.status(), (std::pair<std::string, bool>{"Nothing was changed.", false}));
}

// No staff exist in this library, so there is nobody to name in the activity log. The two students
// are added all the same.
TEST(SchoolSystemPages, WithLoginsOffAnAppliedSyncLogsNothing) {
    SchoolSite site(
        std::vector<Json>{tokenRoute(), RosterPeer::route("GET", usersPage, {RosterPeer::reply(200, users(0, 2))})});
    site.oneRoster();
    site.sync("preview");
    ASSERT_TRUE(site.planWaiting());
    site.post("/settings/schoolsystem/apply", "");
    EXPECT_EQ(site.studentCount(), 2u);
    EXPECT_TRUE(site.store().recentActivity(-1).empty());
}

// The first reply gives a plan and the second is a server error. The failure replaces the status
// but not the plan, so an administrator can still apply what was previewed.
TEST(SchoolSystemPages, ASyncThatFailsSaysWhyAndKeepsThePendingPlan) {
    SchoolSite site(std::vector<Json>{
        tokenRoute(),
        RosterPeer::route("GET", usersPage, {RosterPeer::reply(200, users(0, 2)), RosterPeer::reply(500, "")})});
    site.oneRoster();
    site.sync("preview");
    ASSERT_TRUE(site.planWaiting());
    site.sync();
    auto [text, isError] = site.status();
    EXPECT_TRUE(isError);
    // The status names the code the school system answered with, so the user learns more than that
    // the sync failed.
    EXPECT_TRUE(has(text, "500")) << text;
    EXPECT_TRUE(site.planWaiting());
    EXPECT_TRUE(has(site.page("/settings/schoolsystem"), "<p style=\"color:var(--danger, #d33)\">"));

    // The posted form has no secret, so clearing the stored one leaves nothing to connect with,
    // and the status changes from the server error to this message.
    SyncSecrets::save("", StudentSourceKind::oneroster);
    site.sync();
    EXPECT_EQ(site.status(), (std::pair<std::string, bool>{"Fill in the connection details first.", true}));
}

TEST(SchoolSystemPages, APlanNeedsConfirmationWhenMoreThanAFifthWouldLeave) {
    struct Case {
        size_t leavers;
        int64_t synced;
        bool confirm;
    };
    SchoolSite site;
    site.oneRoster();
    // Exactly a fifth, 5 of 25, does not ask, while 5 of 24 is just over and does. 4 of 10 is a
    // far larger share and still does not ask, so the share alone does not decide: a handful of
    // leavers passes. 30 of 100 is over on both counts.
    for (const auto& c : {Case{5, 25, false}, Case{5, 24, true}, Case{4, 10, false}, Case{30, 100, true}}) {
        SCOPED_TRACE(std::to_string(c.leavers) + " of " + std::to_string(c.synced));
        {
            // The plan is set under the lock that guards it, and the block ends before the page is
            // asked for, so the test is not holding the lock while the server answers.
            std::lock_guard guard(site.app.lock);
            site.app.syncPlan = planWith(c.leavers, c.synced);
        }
        auto page = site.page("/settings/schoolsystem");
        EXPECT_EQ(has(page, "<button class=\"danger\">Apply Anyway</button>"), c.confirm);
        EXPECT_EQ(has(page, "<button>Apply</button>"), !c.confirm);
        // The count of leavers stands out in the danger colour just when the page also asks for
        // confirmation.
        EXPECT_EQ(has(page, "<p><strong style=\"color:var(--danger, #d33)\">" + std::to_string(c.leavers) +
                                " students marked as having left:</strong>"),
                  c.confirm);
    }
}

// Both lists are cut short. Of 15 leavers 12 are named and "3 more" stands for the rest; of 8
// skipped 6 are listed, followed by "2 more".
TEST(SchoolSystemPages, ThePreviewNamesTwelveLeaversAndSixSkipped) {
    SchoolSite site;
    site.oneRoster();
    {
        std::lock_guard guard(site.app.lock);
        // With 1000 students synced, 15 leavers are 1.5 per cent, so the page does not ask for
        // confirmation and shows the plain list.
        site.app.syncPlan = planWith(15, 1000, 8);
    }
    auto page = site.page("/settings/schoolsystem");
    EXPECT_TRUE(has(page, "Leaver 11, Leaver 12 and 3 more</span>")) << page;
    EXPECT_FALSE(has(page, "Leaver 13"));
    EXPECT_TRUE(has(page, "<p>8 skipped:</p><ul class=\"muted\">"));
    // The closing entry with the number left over starts differently, so it is not counted among
    // the six.
    EXPECT_EQ(count(page, "<li>Skip "), 6u);
    EXPECT_TRUE(has(page, "<li>Skip 6: No ID</li><li> and 2 more</li></ul>"));
}

// Checks that a sync cannot run twice at once and that a plan cannot be applied twice, by sending
// each kind of post while another is under way.
TEST(SchoolSystemPages, TwoSyncNowPostsMakeOneRunAndTwoApplyPostsApplyOnce) {
    // The roster's reply is held back, which keeps the first sync running long enough for the
    // second post to meet it.
    SchoolSite site(std::vector<Json>{tokenRoute(), RosterPeer::route("GET", usersPage, {[] {
                                                                          Json slow =
                                                                              RosterPeer::reply(200, users(0, 3));
                                                                          slow["delay"] = 1.5;
                                                                          return slow;
                                                                      }()})});
    site.oneRoster();
    std::thread first([&] { site.sync(); });
    // Waits until the first sync is marked as running, for about five seconds at most. Without
    // this the second post might arrive first and be the one that does the work. The lock is let
    // go before each pause, so the sync can set its mark.
    for (int wait = 0; wait < 500; ++wait) {
        {
            std::lock_guard guard(site.app.lock);
            if (site.app.syncing) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The second post gets the usual redirect and not an error, although it starts nothing.
    EXPECT_EQ(headerValue(site.sync(), "Location"), "/settings/schoolsystem");
    EXPECT_EQ(site.status().first, "");  // the second run did nothing
    first.join();
    // Asked after the first sync has ended, so a second request for the roster would have been
    // seen.
    EXPECT_EQ(site.requestsTo(usersPage), 1u);
    ASSERT_TRUE(site.planWaiting());

    // Either post may come first. Whichever takes the plan applies it, and the other finds none
    // and leaves the status alone.
    std::thread a([&] { site.post("/settings/schoolsystem/apply", ""); });
    std::thread b([&] { site.post("/settings/schoolsystem/apply", ""); });
    a.join();
    b.join();
    EXPECT_EQ(site.studentCount(), 3u);
    // Holds whichever post finished last, so the one without a plan has not written over the
    // result.
    EXPECT_EQ(site.status().first, "Synced: 3 students added.");
}

// Calls the housekeeping pass directly with a chosen time, so no test has to wait for an hour to
// go by. A plan still waiting holds the automatic sync back, because someone has yet to decide on
// it.
TEST(SchoolSystemPages, TheHousekeepingPassStartsADueSyncUnlessAPlanWaits) {
    SchoolSite site(std::vector<Json>{
        tokenRoute(), RosterPeer::route("GET", usersPage,
                                        {RosterPeer::reply(200, users(0, 2)), RosterPeer::reply(200, users(0, 3))})});
    site.oneRoster();
    site.sync("preview");
    site.post("/settings/schoolsystem/apply", "");
    ASSERT_EQ(site.studentCount(), 2u);
    site.store().updateSettings([](LibrarySettings& s) {
        s.syncAutomatically = true;
        s.syncIntervalHours = 1;
    });
    {
        std::lock_guard guard(site.app.lock);
        // The preview above counts as an attempt, so the time of the last one is moved far back;
        // otherwise the waiting plan would not be the one thing that stops the sync.
        site.app.lastSyncAttempt = distantPast;
        // Even a plan with nothing in it counts as waiting.
        site.app.syncPlan = StudentSyncPlan{};
    }
    // Two hours ahead is beyond the interval of one hour, so a sync is due.
    Date later = Date::now().adding(2 * 3600.0);
    housekeepingPass(site.app, later);
    // The one request is the preview's own, made before the pass.
    EXPECT_EQ(site.requestsTo(usersPage), 1u);  // a plan waits

    // Removes the waiting plan without applying it, so the next pass has nothing left to hold it
    // back.
    takeSyncPlan(site.app);
    housekeepingPass(site.app, later);
    EXPECT_EQ(site.requestsTo(usersPage), 2u);
    // An earlier sync has already been applied, so this one adds its new student without asking.
    EXPECT_EQ(site.studentCount(), 3u);
    EXPECT_EQ(site.status().first, "Synced: 1 student added.");
    // Tried just now: not again within the hour.
    housekeepingPass(site.app, Date::now().adding(1800));
    EXPECT_EQ(site.requestsTo(usersPage), 2u);
}

// The session is turned into a librarian's, and each route has to answer with the way home and
// leave the settings, the secret, the plan, the status and the messages untouched.
TEST(SchoolSystemPages, ALibrarianIsSentHomeFromEveryRoute) {
    SchoolSite site;
    site.oneRoster();
    addAdministrator(site.store());
    site.app.sessions.setStaff(site.token,
                               site.store().addStaff("lib", "Librarian", "correct horse", StaffRole::librarian));
    {
        std::lock_guard guard(site.app.lock);
        // With a plan waiting, apply and discard would have something to take, so finding it still
        // there afterwards means something.
        site.app.syncPlan = planWith(1, 10);
    }
    auto page = site.send("GET", "/settings/schoolsystem");
    EXPECT_EQ(page.status, 303);
    EXPECT_EQ(headerValue(page, "Location"), "/");
    // If a post got through, this form would switch the system to Clever and change or remove a
    // secret, which the checks at the end would notice.
    Fields form = {{"studentSyncSource", "clever"}, {"secret", "x"}, {"removeSecret", "1"}};
    for (const char* route : {"save", "test", "access", "sync", "preview", "apply", "discard"}) {
        auto answer = site.post(std::string("/settings/schoolsystem/") + route, encoded(form));
        EXPECT_EQ(answer.status, 303) << route;
        EXPECT_EQ(headerValue(answer, "Location"), "/") << route;
    }
    EXPECT_EQ(site.store().settings().studentSyncSource, "oneroster");
    EXPECT_EQ(SyncSecrets::read(StudentSourceKind::oneroster), "client secret");
    EXPECT_TRUE(site.planWaiting());
    EXPECT_EQ(site.status().first, "");
    EXPECT_EQ(site.flash(), std::nullopt);
}

// Names from the roster are outside text, and the preview shows them before any student is added,
// so the page has to escape them there.
TEST(SchoolSystemPages, RosterNamesAreShownAsText) {
    const std::string name = "<script>alert(1)</script>";
    const std::string other = "\"><img src=x onerror=alert(2)>";
    SchoolSite site(
        std::vector<Json>{tokenRoute(), RosterPeer::route("GET", usersPage, {RosterPeer::reply(200, [&] {
                                                              Json list = Json::parse(users(0, 2, {name, other}));
                                                              // Listing the second pupil again puts that pupil
                                                              // among the skipped, where the page shows the name
                                                              // along with a reason.
                                                              Json twice = list["users"][1];  // skipped
                                                              list["users"].push_back(twice);
                                                              return list.dump();
                                                          }())})});
    site.oneRoster();
    // This is the first sync, so its plan waits and the page asked for next shows it.
    site.sync();
    auto page = site.page("/settings/schoolsystem");
    EXPECT_FALSE(has(page, "<script>alert"));
    EXPECT_FALSE(has(page, "<img src=x"));
    // The expected entry goes through the same escaping as the page, with the family name that
    // users() gives each pupil.
    EXPECT_TRUE(has(page, "<li>" + htmlEscape(other + " Roster: It appears twice in the list.") + "</li>")) << page;
}
