// The reading-challenge settings pages against the real VevuvezWeb on a loopback port over an
// encrypted library, sent by curl with a cookie jar, and a fake challenge service on 127.0.0.1
// named by VEVUVEZ_CHALLENGES_URL.

#include <gtest/gtest.h>

#include <future>
#include <optional>

#include "VevuvezKit/Security/LibraryKey.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezKit/tests/Reading/FakeChallengeService.hpp"
#include "VevuvezWebServer/tests/Support/CurlBrowser.hpp"
#include "VevuvezWebServer/tests/Support/TempFolder.hpp"
#include "VevuvezWebServer/tests/Support/WebProgram.hpp"

using namespace vevuvez;
using namespace vvtest;
using vevuvez::testing::FakeChallengeService;

namespace {

bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// Entries are compared whole, so a call about one challenge is counted by its action and id
// together, as in "submit 7".
size_t count(const std::vector<std::string>& calls, const std::string& action) {
    return size_t(std::count(calls.begin(), calls.end(), action));
}

// The numbers are picked for the text they give on the card: goal 12 is drawn without decimals,
// one school takes the singular and zero completed takes "have".
Json challenge(int64_t id, const std::string& title, const std::string& starts, const std::string& ends) {
    return {{"id", id},          {"title", title}, {"details", "Read as many books as you can."},
            {"metric", "books"}, {"goal", 12},     {"starts", starts},
            {"ends", ends},      {"schools", 1},   {"completed", 0}};
}

// A library with an administrator and a librarian, served by the real program, whose challenge
// service is the test's fake.
struct ChallengeSite {
    // The order of these members matters. The file's path is built from the folder, and since
    // members are destroyed in reverse, the program's object goes before the service it calls and
    // the folder it works in.
    TempFolder folder;
    std::filesystem::path file = folder.path / "Library.sqlite";
    LibraryKey key = LibraryKey::random();
    FakeChallengeService service;
    // Empty until the constructor has filled the library and the service, because the program
    // needs both from its start.
    std::optional<ServingWeb> web;
    int browsers = 0;

    explicit ChallengeSite(bool challengesOn, std::initializer_list<int64_t> joined = {}) {
        {
            // The block closes this connection before the program opens the same file.
            LibraryStore store(file.string(), key.bytes);
            store.setOnboardingDone();
            store.addStaff("head", "Head Librarian", "correct horse", StaffRole::admin);
            store.addStaff("lib", "Librarian", "correct horse", StaffRole::librarian);
            store.updateSettings([&](LibrarySettings& s) {
                s.schoolName = "Hillside";
                s.challengesOn = challengesOn;
            });
            // Joining is written straight to the store and the service hears nothing of it. A site
            // built with {7} therefore has no registration until its first refresh makes one.
            for (int64_t id : joined) store.setChallengeJoined(id, true);
        }
        service.setChallenges(Json::array({challenge(7, "Spring Sprint", "2025-03-01", "2099-03-31")}));
        // The key goes to the program as its recovery text, while the test's own connections use
        // the raw bytes of the same key. The data home is placed inside the temporary folder, away
        // from that of the user running the tests.
        web.emplace(ProgramRun{.environment = {{"VEVUVEZ_DB", file.string()},
                                               {"VEVUVEZ_DB_KEY", key.recoveryText()},
                                               {"VEVUVEZ_CHALLENGES_URL", service.endpoint()},
                                               {"XDG_DATA_HOME", (folder.path / "home").string()}},
                               .folder = folder.path});
    }
    CurlBrowser signedIn(const std::string& username) {
        // The running number gives every browser a cookie file of its own, such as head1.txt and
        // head2.txt, so the same person can hold two separate sessions.
        CurlBrowser browser(web->url(), folder.path / (username + std::to_string(++browsers) + ".txt"));
        browser.get("/login");
        auto answer = browser.post("/login", {{"username", username}, {"password", "correct horse"}});
        // EXPECT and not ASSERT, because gtest's ASSERT macros can't be used in a function that
        // returns a value. A failed sign-in is reported here and the test then goes on.
        EXPECT_EQ(answer.location, "/") << answer.body;
        browser.get("/");
        return browser;
    }
    std::vector<std::string> calls() { return service.calls(); }
    // The store as the server left it, read through a connection of the test's own.
    template <class Use>
    auto withLibrary(Use&& use) {
        // Each call opens a new connection and closes it on return. The plain auto return type
        // makes a copy of the result, but a pointer into the store would not outlive the call.
        LibraryStore store(file.string(), key.bytes);
        return use(store);
    }
    // Reads at most the 50 latest entries and keeps just their action texts, enough to compare the
    // log before and after a step.
    std::vector<std::string> activity() {
        return withLibrary([](LibraryStore& s) {
            std::vector<std::string> actions;
            for (const auto& entry : s.recentActivity(50)) actions.push_back(entry.action);
            return actions;
        });
    }
};

}  // namespace

TEST(ChallengeProgram, TheFirstVisitRefreshesBeforeDrawingAndASecondWithinTheHourDoesNot) {
    ChallengeSite site(true);
    auto head = site.signedIn("head");
    auto first = head.get("/settings/challenges");
    ASSERT_EQ(first.status, 200) << first.body;
    // The program starts without an overview, so the visit has to ask for one. The card in this
    // same answer shows that the page waited for it.
    EXPECT_EQ(count(site.calls(), "list"), 1u);
    EXPECT_TRUE(has(first.body, "<h2 style=\"margin:0\">Spring Sprint</h2>")) << first.body;
    EXPECT_TRUE(has(first.body, "Until 2099-03-31 · Goal: 12 books per student")) << first.body;
    EXPECT_TRUE(has(first.body, "1 school taking part · 0 have completed it"));
    EXPECT_TRUE(has(first.body, "action=\"/settings/challenges/7/join\""));
    EXPECT_TRUE(has(first.body, "<span class=\"muted\">Updated "));
    // The overview is minutes old at most, so the page is drawn from it and the count stays at
    // one.
    auto second = head.get("/settings/challenges");
    EXPECT_EQ(second.status, 200);
    EXPECT_EQ(count(site.calls(), "list"), 1u);
}

TEST(ChallengeProgram, AFailedRefreshKeepsTheCardsAndShowsItsErrorAboveTheUpdateRow) {
    ChallengeSite site(true);
    auto head = site.signedIn("head");
    head.get("/settings/challenges");
    // The failure is set up after a visit that succeeded, so there are cards to keep.
    site.service.set("list", {500, R"({"ok": false, "error": "The service is resting"})"});
    auto refreshed = head.post("/settings/challenges/refresh", {});
    EXPECT_EQ(refreshed.status, 303);
    EXPECT_EQ(refreshed.location, "/settings/challenges");
    auto page = head.get("/settings/challenges");
    EXPECT_EQ(count(site.calls(), "list"), 2u);  // the failure moved the last refresh on: no third try
    auto error = page.body.find("<div class=\"flash error\">");
    auto update = page.body.find("action=\"/settings/challenges/refresh\"");
    // This has to be an ASSERT, since substr below would throw if the position were npos.
    ASSERT_NE(error, std::string::npos) << page.body;
    EXPECT_LT(error, update);
    // Looking at 200 characters from the box's opening ties the message to the error box and not
    // to some other part of the page.
    EXPECT_TRUE(has(page.body.substr(error, 200), "The service is resting")) << page.body.substr(error, 200);
    EXPECT_TRUE(has(page.body, "Spring Sprint"));
}

TEST(ChallengeProgram, ARefreshAskedForWhileOneRunsIsSkipped) {
    ChallengeSite site(true);
    auto head = site.signedIn("head");
    // Two sessions are needed because the first browser is busy with the slow request on another
    // thread.
    auto other = site.signedIn("head");
    // The second refresh is asked for once the service has the first, which it then holds for 4 s.
    site.service.setDelay(std::chrono::milliseconds(4000));
    auto slow = std::async(std::launch::async, [&] { return head.post("/settings/challenges/refresh", {}); });
    // Waits up to 3000 times 10 ms, about 30 seconds, for the first request to reach the service.
    // Asking sooner could let the second refresh run first.
    for (int i = 0; i < 3000 && count(site.calls(), "list") == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(count(site.calls(), "list"), 1u);
    auto quick = other.post("/settings/challenges/refresh", {});
    EXPECT_EQ(quick.status, 303);
    EXPECT_EQ(slow.get().status, 303);
    // Counted after both posts have been answered, so a second refresh that had merely waited its
    // turn would show up as 2.
    EXPECT_EQ(count(site.calls(), "list"), 1u);
}

TEST(ChallengeProgram, SwitchingOffRemovesTheSchoolAndClearsTheCards) {
    ChallengeSite site(true, {7});
    auto head = site.signedIn("head");
    head.get("/settings/challenges");
    ASSERT_EQ(count(site.calls(), "register"), 1u);  // joined: the refresh registered and reported
    // An unticked box sends nothing, so leaving out challengesOn is what switches challenges off.
    // The listing stays ticked, which matters for the last step below.
    auto off = head.post("/settings/challenges/save", {{"challengesListed", "1"}});
    EXPECT_EQ(off.location, "/settings/challenges");
    EXPECT_EQ(count(site.calls(), "delete_school"), 1u);
    site.withLibrary([](LibraryStore& s) {
        EXPECT_FALSE(s.settings().challengesOn);
        // The account is dropped along with the setting, so the library no longer holds a
        // registration that the service has deleted.
        EXPECT_EQ(s.challengeAccount(), std::nullopt);
    });
    auto page = head.get("/settings/challenges");
    // The flash is compared as it stands in the page, with the apostrophe escaped.
    EXPECT_EQ(shown(page.body).flash,
              "Challenges are off. Your school&#39;s totals were removed from the challenge server.");
    EXPECT_FALSE(has(page.body, "Spring Sprint"));
    EXPECT_FALSE(has(page.body, "Update Now"));

    // On again with the listing changed, the refresh that change asks for brings the cards back.
    head.post("/settings/challenges/save", {{"challengesOn", "1"}});
    EXPECT_TRUE(has(head.get("/settings/challenges").body, "Spring Sprint"));
}

TEST(ChallengeProgram, AServiceThatRefusesTheRemovalIsAnErrorButChallengesStayOff) {
    ChallengeSite site(true, {7});
    auto head = site.signedIn("head");
    head.get("/settings/challenges");
    site.service.set("delete_school", {403, R"({"ok": false, "error": "Not today"})"});
    // An empty form means both boxes are unticked.
    head.post("/settings/challenges/save", {});
    auto page = head.get("/settings/challenges");
    EXPECT_TRUE(has(page.body, "<div class=\"flash error\""));
    // The fixed part of the message is checked as a beginning and the service's own reason
    // separately, so the wording between them is left open.
    EXPECT_TRUE(shown(page.body).flash.starts_with("Challenges are off, but the challenge server could not be told: "))
        << shown(page.body).flash;
    EXPECT_TRUE(has(shown(page.body).flash, "Not today")) << shown(page.body).flash;
    // The setting is saved as off whatever the service answers, so a refusal can't keep a school
    // in.
    EXPECT_FALSE(site.withLibrary([](LibraryStore& s) { return s.settings().challengesOn; }));
}

TEST(ChallengeProgram, TickingOnlyTheListingWhileOffSavesWithoutARequest) {
    ChallengeSite site(false);
    auto head = site.signedIn("head");
    auto page = head.get("/settings/challenges");
    EXPECT_FALSE(has(page.body, "Update Now"));
    head.post("/settings/challenges/save", {{"challengesListed", "1"}});
    EXPECT_EQ(shown(head.get("/settings/challenges").body).flash, "Saved.");
    EXPECT_TRUE(site.withLibrary([](LibraryStore& s) { return s.settings().challengesListed; }));
    // Neither the two visits nor the save reached the service: with challenges off, even a page
    // without an overview doesn't ask for one.
    EXPECT_EQ(site.calls(), std::vector<std::string>{});
}

TEST(ChallengeProgram, JoiningAndLeavingAreLoggedAndRefreshAndARefusedJoinIsNot) {
    ChallengeSite site(true);
    auto head = site.signedIn("head");
    head.get("/settings/challenges");
    auto joined = head.post("/settings/challenges/7/join", {});
    EXPECT_EQ(joined.location, "/settings/challenges");
    EXPECT_TRUE(site.withLibrary([](LibraryStore& s) { return s.joinedChallenges(); }) == std::set<int64_t>{7});
    // The visit made the first list call and the join the second. Leaving makes the third, and the
    // refused join at the end must keep it at three.
    EXPECT_EQ(count(site.calls(), "list"), 2u);
    EXPECT_EQ(count(site.calls(), "submit 7"), 1u);
    auto page = head.get("/settings/challenges");
    EXPECT_TRUE(has(page.body, "action=\"/settings/challenges/7/leave\""));
    EXPECT_EQ(shown(page.body).flash, "");

    head.post("/settings/challenges/7/leave", {});
    EXPECT_EQ(count(site.calls(), "leave 7"), 1u);
    EXPECT_EQ(count(site.calls(), "list"), 3u);
    // Taken once both actions are logged, this also serves as the baseline that the refused join
    // is compared with.
    auto actions = site.activity();
    EXPECT_EQ(std::count(actions.begin(), actions.end(), "Joined a reading challenge"), 1);
    EXPECT_EQ(std::count(actions.begin(), actions.end(), "Left a reading challenge"), 1);

    // A school the service won't register can't join: the error is flashed, nothing logged.
    site.withLibrary([](LibraryStore& s) { s.saveChallengeAccount(std::nullopt); });
    site.service.set("register", {400, R"({"ok": false, "error": "Registrations are closed"})"});
    head.post("/settings/challenges/7/join", {});
    page = head.get("/settings/challenges");
    EXPECT_TRUE(has(shown(page.body).flash, "Registrations are closed")) << shown(page.body).flash;
    EXPECT_EQ(site.activity(), actions);
    EXPECT_EQ(count(site.calls(), "list"), 3u);

    auto odd = head.post("/settings/challenges/seven/join", {});
    EXPECT_EQ(odd.status, 303);
    // An id that isn't a number leads home and not back to the challenge page.
    EXPECT_EQ(odd.location, "/");
}

TEST(ChallengeProgram, ALibrarianIsSentHomeFromEveryRoute) {
    ChallengeSite site(true);
    auto lib = site.signedIn("lib");
    // The flag says whether the route is posted to. All five are valid for an administrator, so
    // the role is what turns them away.
    const std::pair<std::string, bool> routes[] = {{"/settings/challenges", false},
                                                   {"/settings/challenges/save", true},
                                                   {"/settings/challenges/refresh", true},
                                                   {"/settings/challenges/7/join", true},
                                                   {"/settings/challenges/7/leave", true}};
    for (const auto& [path, post] : routes) {
        auto answer = post ? lib.post(path, {}) : lib.get(path);
        EXPECT_EQ(answer.status, 303) << path;
        EXPECT_EQ(answer.location, "/") << path;
    }
    // The librarian's visit didn't set off the first refresh either, though an administrator's
    // would have.
    EXPECT_EQ(site.calls(), std::vector<std::string>{});
    // The empty save form would have switched challenges off had it been carried out.
    EXPECT_TRUE(site.withLibrary([](LibraryStore& s) { return s.settings().challengesOn; }));
}
