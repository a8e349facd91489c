// The reading-challenge page's cards, drawn from a stored overview, and the housekeeping step's
// refresh against a fake challenge service on 127.0.0.1.

#include <gtest/gtest.h>

#include <cstdlib>

#include "VevuvezKit/tests/Reading/FakeChallengeService.hpp"
#include "VevuvezWebServer/Program/ServerMain.hpp"
#include "VevuvezWebServer/Settings/ChallengePages.hpp"
#include "VevuvezWebServer/tests/Support/PageSite.hpp"

using namespace vvtest;
using vevuvez::testing::challenge;
using vevuvez::testing::FakeChallengeService;

namespace {

// The search resumes one character after the last hit's start, so overlapping hits are counted
// too. A piece cut short, such as "<tr", also finds rows that carry attributes.
size_t count(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

// The cards of the page, between one card's opening and the next.
std::string cardOf(const std::string& page, const std::string& title) {
    // The first place the title appears decides the card, and a title is matched as plain text:
    // "Challenge 1" would also find "Challenge 10", so the ids in use must not begin one another.
    // A missing title gives an empty string, and the last card runs to the end of the page. The
    // title has to follow a card's opening, since substr throws when its start is npos.
    auto at = page.find(title);
    if (at == std::string::npos) return "";
    auto start = page.rfind("<div class=\"card\">", at);
    auto end = page.find("<div class=\"card\">", at);
    return page.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace

TEST(ChallengePages, NumbersAreWholeOrHaveTwoDecimals) {
    // Zero and negative whole numbers stay without decimals, and 2.254 is rounded to 2.25. 1e20 is
    // whole too but larger than a 64-bit integer can hold, and it is expected with two decimals.
    const std::pair<double, const char*> cases[] = {{12, "12"}, {12.5, "12.50"}, {0, "0"},
                                                    {-3, "-3"}, {2.254, "2.25"}, {1e20, "100000000000000000000.00"}};
    for (const auto& [number, text] : cases) EXPECT_EQ(challengeNumberText(number), text) << number;
}

TEST(ChallengePages, CardsShowTheDatesTheButtonsTheStandingAndTheFirstFiveRows) {
    PageSite site;
    site.store().updateSettings([](LibrarySettings& s) { s.challengesOn = true; });
    // The years 2020 and 2099 lie far on either side of today, so which challenges are running,
    // ended or still to come doesn't depend on the day the test runs.
    ChallengeStatus running{.challenge = challenge(3, "2020-01-01", "2099-12-31"),
                            .joined = true,
                            .mine = ChallengeStanding{.rank = 2, .of = 8, .score = 2.5, .completed = true}};
    running.challenge.metric = "pages";
    running.challenge.goal = 12.5;
    running.challenge.details = "Pages <b>count</b>";
    // Scores fall from 9 at rank 1 to 2 at rank 8. The school's own row thus holds 8 while its
    // standing holds 2.5, which shows which of the two each part of the card is drawn from.
    for (int64_t rank = 1; rank <= 8; ++rank)
        running.top.push_back({.rank = rank,
                               .name = rank == 2 ? "Hillside" : "School " + std::to_string(rank),
                               .score = 10.0 - double(rank),
                               .completed = rank == 1,
                               .you = rank == 2});
    ChallengeStatus ended{.challenge = challenge(1, "2020-01-01", "2020-01-31", 1)};
    ChallengeStatus endedJoined{.challenge = challenge(2, "2020-02-01", "2020-02-28"), .joined = true};
    ChallengeStatus coming{.challenge = challenge(4, "2099-01-01", "2099-02-01")};
    {
        // The inner block gives the lock back before the page is asked for. A handler that takes
        // the same lock would otherwise wait forever for this thread.
        std::lock_guard guard(site.app.lock);
        site.app.challengeOverview = ChallengeOverview{.challenges = {running, ended, endedJoined, coming}};
        site.app.lastChallengeRefresh = Date::now();  // fresh: the visit draws without asking the service
    }
    const std::string page = site.page("/settings/challenges");

    const std::string first = cardOf(page, "Challenge 3");
    EXPECT_TRUE(has(first, "Until 2099-12-31 · Goal: 12.50 pages per student")) << first;
    EXPECT_TRUE(has(first, "<p>Pages &lt;b&gt;count&lt;/b&gt;</p>"));
    // The counts choose the wording: 8 gives "schools" and 1 gives "has completed it".
    EXPECT_TRUE(has(first, "8 schools taking part · 1 has completed it"));
    EXPECT_TRUE(has(first,
                    "<p style=\"font-size:18px\"><b>Your score: 2.50 pages per student</b> · Place 2 of 8 · "
                    "\u2705 Complete</p>"))
        << first;
    // Eight rows were stored and five are drawn, with no heading row among them. School 6, checked
    // below, is the first one past the cut.
    EXPECT_EQ(count(first, "<tr"), 5u);
    EXPECT_TRUE(has(first,
                    "<tr style=\"font-weight:700\"><td style=\"width:40px\">2</td><td>Hillside (you)</td>"
                    "<td style=\"text-align:right\">8</td></tr>"))
        << first;
    EXPECT_TRUE(has(first, "<td style=\"text-align:right\">9 \u2705</td>"));
    EXPECT_FALSE(has(first, "School 6"));
    EXPECT_TRUE(has(first, "action=\"/settings/challenges/3/leave\""));

    // A finished challenge that wasn't joined has no form at all, while the joined one, number 2,
    // can still be left. One that hasn't started can already be joined.
    const std::string over = cardOf(page, "Challenge 1");
    EXPECT_TRUE(has(over, "Finished 2020-01-31")) << over;
    EXPECT_TRUE(has(over, "1 school taking part"));
    EXPECT_FALSE(has(over, "<form"));
    EXPECT_TRUE(has(cardOf(page, "Challenge 2"), "action=\"/settings/challenges/2/leave\""));
    const std::string soon = cardOf(page, "Challenge 4");
    EXPECT_TRUE(has(soon, "Starts 2099-01-01")) << soon;
    EXPECT_TRUE(has(soon, "action=\"/settings/challenges/4/join\""));

    {
        std::lock_guard guard(site.app.lock);
        // An empty overview and no overview are different states with different messages: the
        // first means there are no challenges, the second that none were ever fetched. The refresh
        // time set above is still fresh in both cases.
        site.app.challengeOverview = ChallengeOverview{};
    }
    EXPECT_TRUE(has(site.page("/settings/challenges"), "No challenges are running right now. Check back soon."));
    {
        std::lock_guard guard(site.app.lock);
        site.app.challengeOverview.reset();
    }
    EXPECT_TRUE(has(site.page("/settings/challenges"),
                    "No challenges yet. They appear here when the challenge server can be reached."));
}

namespace {

// One service for this test program, named before any test runs: the address is read once per
// process, by the first page that shows the service's website.
FakeChallengeService& processService() {
    // Built on the first call, which comes from the initializer of serviceNamed below, and kept
    // until the program ends.
    static FakeChallengeService service;
    return service;
}
// This runs during static initialization, ahead of main. The last argument, 1, replaces a value
// inherited from the shell, and the result is kept so that the test can assert it.
const bool serviceNamed = ::setenv(ChallengeConfig::variable, processService().endpoint().c_str(), 1) == 0;

size_t lists(FakeChallengeService& service) {
    auto calls = service.calls();
    return size_t(std::count(calls.begin(), calls.end(), "list"));
}

}  // namespace

TEST(ChallengeHousekeeping, RefreshesOnlyWithAJoinedChallengeAndThenEverySixHours) {
    FakeChallengeService& service = processService();
    ASSERT_TRUE(serviceNamed);
    ASSERT_EQ(ChallengeConfig::endpoint(), service.endpoint()) << "the address was read before this test named it";
    service.setChallenges(Json::array({challenge(7, "2020-01-01", "2099-12-31").toJson()}));
    LibraryFile library;
    library.store->updateSettings([](LibrarySettings& s) {
        s.challengesOn = true;
        s.schoolName = "Hillside";
    });
    AppState app{library.store};
    // The service is shared by the whole program and its calls add up, so the test compares with
    // this count instead of with zero.
    const size_t before = lists(service);

    housekeepingPass(app, Date::now());
    EXPECT_EQ(lists(service), before);  // nothing joined: nothing asked, though there is no overview

    library.store->setChallengeJoined(7, true);
    housekeepingPass(app, Date::now());
    EXPECT_EQ(lists(service), before + 1);
    Date last;
    {
        std::lock_guard guard(app.lock);
        ASSERT_TRUE(app.challengeOverview) << app.challengeError;
        EXPECT_EQ(app.challengeOverview->challenges.size(), 1u);
        EXPECT_FALSE(app.challengeBusy);
        // The next passes are timed from the moment the app itself stored, so the limit is hit
        // exactly: 21,599 seconds is one short of six hours and asks nothing, 21,600 asks again.
        last = app.lastChallengeRefresh;
    }
    housekeepingPass(app, last.adding(21'599));
    EXPECT_EQ(lists(service), before + 1);
    housekeepingPass(app, last.adding(21'600));
    EXPECT_EQ(lists(service), before + 2);

    // Without an overview (a failed first refresh), every pass tries again.
    service.set("list", {503, R"({"ok": false, "error": "down"})"});
    // A new state has no overview, while the store still has challenge 7 joined. Both passes come
    // at almost the same time and both ask, taking the count from before + 2 to before + 4.
    AppState fresh{library.store};
    housekeepingPass(fresh, Date::now());
    housekeepingPass(fresh, Date::now());
    EXPECT_EQ(lists(service), before + 4);
    // This guard lasts to the end of the test, so it is taken after the last pass.
    std::lock_guard guard(fresh.lock);
    EXPECT_FALSE(fresh.challengeOverview);
    EXPECT_TRUE(has(fresh.challengeError, "down")) << fresh.challengeError;
}
