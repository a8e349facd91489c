/*
 * Checks what a ChallengeService asks of the server, in which order, and what it leaves in the
 * store. The fixture joins a library store, a FakeChallengeService and the service under test;
 * each test sets answers and joined ids, acts, then compares the fake's log of calls with the
 * account and ids stored. A refresh asks for the list, registers the school if it has joined
 * challenges but no account, submits the totals if told to, and then asks for the boards. The
 * dates are days in Paris, so the time zone is part of every expected total.
 */
#include <gtest/gtest.h>

#include <unicode/locid.h>

#include "FakeChallengeService.hpp"
#include "VevuvezKit/Reading/ChallengeService.hpp"
#include "VevuvezKit/tests/Store/QueryFixture.hpp"
#include "ZoneScope.hpp"

using namespace vevuvez;
using vevuvez::testing::challengeFailure;
using vevuvez::testing::FakeChallengeService;
using vevuvez::testing::QueryLibrary;
using vevuvez::testing::ZoneScope;

namespace {

// In Paris: 15 March 2025 at 10:00, and the midnights that start 1 March and 1 April.
constexpr int64_t midMarch = 1'742'029'200;
// Paris is an hour ahead of UTC here, so this is 23:00 on 28 February in UTC; totals cut at UTC
// days would miss the first hour of March.
constexpr int64_t firstOfMarch = 1'740'783'600;
// Summer time starts on 30 March, so this is 2'674'800 seconds after the first of March, an hour
// less than 31 days of 86'400. Adding whole days to a start would miss this midnight.
constexpr int64_t firstOfApril = 1'743'458'400;

// The start and end are plain days without a time or zone; the last day still belongs to the
// challenge.
Json challenge(int64_t id, const std::string& starts, const std::string& ends, int64_t schools = 4) {
    return {{"id", id},      {"title", "Challenge " + std::to_string(id)},
            {"details", ""}, {"metric", "books"},
            {"goal", 5},     {"starts", starts},
            {"ends", ends},  {"schools", schools},
            {"completed", 0}};
}

// `you` marks the school's own row, from which its standing can be read.
Json row(int64_t rank, const std::string& name, bool you, double score = 1) {
    return {{"rank", rank}, {"name", name}, {"score", score}, {"students", 20}, {"completed", false}, {"you", you}};
}

// The order of the members matters: `challenges` is built from `data` and the running service's
// endpoint, so both must come before it. The store belongs to the base class and is ready before
// all of them.
struct Challenges : QueryLibrary {
    ZoneScope zone{"Europe/Paris"};
    FakeChallengeService service;
    StoreChallengeData data{*store};
    ChallengeService challenges{data, ChallengeServer(service.endpoint())};
    int64_t pupil = addStudent("S1", "Ann", "Young");

    // The default name has spaces around it to show where it is trimmed: registering sends "Hill
    // Farm", submitting sends the name as it was typed.
    Challenges(const std::string& schoolName = "  Hill Farm  ") {
        store->updateSettings([&](LibrarySettings& s) {
            s.challengesOn = true;
            s.challengesListed = true;
            s.schoolName = schoolName;
        });
    }
    // Marks the ids in the store only. Unlike `challenges.join` it asks the server nothing and
    // makes no account.
    void join(std::initializer_list<int64_t> ids) {
        for (int64_t id : ids) store->setChallengeJoined(id, true);
    }
    // Adds a book lent a day before `at` and returned at `at`. The barcode is made from `at`, so
    // use each moment once per library. All loans are the same pupil's, which keeps the count of
    // students at 1.
    void returnedAt(int64_t at, int64_t pages) {
        int64_t copy = addBook(Book{.barcode = "B" + std::to_string(at),
                                    .title = "Book " + std::to_string(at),
                                    .pageCount = pages,
                                    .addedAt = Date::fromDatabase(0)});
        lend(copy, pupil, at - 86400, at + 86400, at);
    }
    std::vector<int64_t> order(const ChallengeOverview& overview) {
        std::vector<int64_t> ids;
        for (const auto& status : overview.challenges) ids.push_back(status.id());
        return ids;
    }
};

}  // namespace

TEST(ChallengeService, ARefreshAsksInTheProtocolsOrder) {
    Challenges lib;
    lib.service.setChallenges(Json::array({
        challenge(5, "2025-01-01", "2025-01-31", 6),  // ended
        challenge(1, "2025-03-01", "2025-03-31"),     // running
        challenge(2, "2025-03-16", "2025-04-30"),     // starts tomorrow
        challenge(6, "2025-02-10", "2025-03-20"),     // running, not joined
    }));
    lib.service.setBoard(1, Json::array({row(1, "Oak Lane", false, 4), row(2, "Hill Farm", true, 1.5)}));
    lib.service.setBoard(5, Json::array({row(1, "Oak Lane", false), row(3, "Hill Farm", true, 2.25)}));
    // Of these, only 1 is both listed and running, so only 1 is submitted. 5 has ended and still
    // gets its board, 2 has not started, and 99 is not in the list.
    lib.join({1, 2, 5, 99});
    // Totals of challenge 1 run from 1 March 00:00 to 10:01 on 15 March, local time.
    lib.returnedAt(firstOfMarch - 1, 1000);
    lib.returnedAt(firstOfMarch, 100);
    // The last second that counts. With the first of March's 100 pages this makes 2 books and 120
    // pages; the loans a second before the start and at 10:01 itself are left out.
    lib.returnedAt(midMarch + 59, 20);
    lib.returnedAt(midMarch + 60, 3000);

    ChallengeOverview overview = lib.challenges.refresh(true, Date::fromDatabase(midMarch));
    EXPECT_EQ(lib.service.calls(), (std::vector<std::string>{"list", "register", "submit 1", "board 1", "board 5"}));
    // The country is taken from this computer's locale, so the test passes wherever it runs.
    EXPECT_EQ(lib.service.body("register"),
              (Json{{"name", "Hill Farm"}, {"country", icu::Locale::getDefault().getCountry()}, {"listed", true}}));
    EXPECT_EQ(lib.service.body("submit"), (Json{{"schoolID", "SCH-1"},
                                                {"secret", "s3cret"},
                                                {"challengeID", 1},
                                                {"books", 2},
                                                {"pages", 120},
                                                {"students", 1},
                                                {"name", "  Hill Farm  "},
                                                {"listed", true}}));
    // Index 3 is "board 1", after the list, the registration and the submit.
    EXPECT_EQ(FakeChallengeService::queryValue(lib.service.requests()[3].target, "school"), "SCH-1");
    EXPECT_EQ(lib.store->challengeAccount(), (ChallengeAccount{.schoolID = "SCH-1", .secret = "s3cret"}));

    // Open challenges first by their start text, then the ended; a joined id no longer listed is left out.
    EXPECT_EQ(lib.order(overview), (std::vector<int64_t>{6, 1, 2, 5}));
    EXPECT_EQ(overview.updated, Date::fromDatabase(midMarch));
    const auto& notJoined = overview.challenges[0];
    EXPECT_FALSE(notJoined.joined);
    EXPECT_TRUE(notJoined.top.empty());
    const auto& running = overview.challenges[1];
    // The 9 comes from the answer to the submit: the list gives this challenge 4 schools.
    EXPECT_EQ(running.mine, (ChallengeStanding{.rank = 2, .of = 9, .score = 1.5, .completed = false}));
    EXPECT_EQ(running.top.size(), 2u);
    const auto& tomorrow = overview.challenges[2];
    EXPECT_TRUE(tomorrow.joined);
    // A joined challenge that has not started has no standing and no board yet.
    EXPECT_EQ(tomorrow.mine, std::nullopt);
    EXPECT_TRUE(tomorrow.top.empty());
    const auto& ended = overview.challenges[3];
    // Nothing is submitted for an ended challenge, so rank and score come from its board row and
    // the 6 from the schools in the list.
    EXPECT_EQ(ended.mine, (ChallengeStanding{.rank = 3, .of = 6, .score = 2.25, .completed = false}));
    // Being absent from the list does not make the school leave: the id stays in the store.
    EXPECT_TRUE(lib.store->joinedChallenges().contains(99));

    // Without submitting only the boards are asked for, and the standing is the board's own row.
    FakeChallengeService& service = lib.service;
    // Built on the same data, so it finds the saved account and does not register again.
    ChallengeService again(lib.data, ChallengeServer(service.endpoint()));
    // The fake's log goes on growing, so only the calls after this point are compared.
    size_t before = service.calls().size();
    overview = again.refresh(false, Date::fromDatabase(midMarch));
    auto calls = service.calls();
    EXPECT_EQ(std::vector<std::string>(calls.begin() + long(before), calls.end()),
              (std::vector<std::string>{"list", "board 1", "board 5"}));
    // Now the 4 is the number of schools in the list, as no submit has answered with its own.
    EXPECT_EQ(overview.challenges[1].mine, (ChallengeStanding{.rank = 2, .of = 4, .score = 1.5, .completed = false}));
}

TEST(ChallengeService, TheLastDaysTotalsEndAtMidnight) {
    Challenges lib;
    // With an account already stored, the refresh has no need to register.
    lib.store->saveChallengeAccount(ChallengeAccount{.schoolID = "SCH-1", .secret = "s3cret"});
    lib.service.setChallenges(Json::array({challenge(1, "2025-03-01", "2025-03-31")}));
    lib.join({1});
    lib.returnedAt(firstOfApril - 1, 10);
    lib.returnedAt(firstOfApril + 10, 500);  // before the refresh's 60 seconds are up, but April
    // It is 23:59:30 on 31 March. The usual 60 seconds would reach 00:00:30, but the challenge
    // ends at midnight, so the book returned at 00:00:10 stays out and only the 10 pages count.
    lib.challenges.refresh(true, Date::fromDatabase(firstOfApril - 30));
    EXPECT_EQ(lib.service.calls(), (std::vector<std::string>{"list", "submit 1", "board 1"}));
    EXPECT_EQ(lib.service.body("submit")["books"], 1);
    EXPECT_EQ(lib.service.body("submit")["pages"], 10);
}

TEST(ChallengeService, RefreshesThatAskLittleOrNothing) {
    Challenges off;
    off.store->updateSettings([](LibrarySettings& s) { s.challengesOn = false; });
    // Joined on purpose: with challenges switched off not even the list is asked for, and the
    // joined id is kept.
    off.join({1});
    EXPECT_TRUE(off.challenges.refresh(true, Date::fromDatabase(midMarch)).challenges.empty());
    EXPECT_EQ(off.service.calls(), std::vector<std::string>{});
    EXPECT_EQ(off.store->joinedChallenges(), std::set<int64_t>{1});

    Challenges none;
    none.service.setChallenges(Json::array({challenge(1, "2025-03-01", "2025-03-31")}));
    auto overview = none.challenges.refresh(true, Date::fromDatabase(midMarch));
    // With nothing joined the list is still shown, but the school is not registered.
    EXPECT_EQ(none.service.calls(), std::vector<std::string>{"list"});
    ASSERT_EQ(overview.challenges.size(), 1u);
    EXPECT_FALSE(overview.challenges[0].joined);
    EXPECT_EQ(none.store->challengeAccount(), std::nullopt);
}

TEST(ChallengeService, AFailedBoardEndsTheRefreshButKeepsTheRegistration) {
    Challenges lib;
    lib.service.setChallenges(
        Json::array({challenge(1, "2025-03-01", "2025-03-31"), challenge(2, "2025-03-02", "2025-03-31"),
                     challenge(3, "2025-03-03", "2025-03-31")}));
    lib.service.set("board", {500, R"({"ok": false, "error": "Boards are resting"})"});
    lib.join({1, 2, 3});
    // Registering does not depend on the submit flag: the joined ids need an account for their
    // boards as well.
    EXPECT_EQ(challengeFailure([&] { lib.challenges.refresh(false, Date::fromDatabase(midMarch)); }),
              "Boards are resting");
    // The first failure ends the refresh, so boards 2 and 3 are not asked for. The account was
    // stored before that, and a later refresh can use it.
    EXPECT_EQ(lib.service.calls(), (std::vector<std::string>{"list", "register", "board 1"}));
    EXPECT_TRUE(lib.store->challengeAccount());
}

TEST(ChallengeService, JoiningLeavingAndDeletingTheSchool) {
    // A name of nothing but white space counts as no name.
    Challenges unnamed(" \t\n");
    EXPECT_EQ(challengeFailure([&] { unnamed.challenges.join(4); }),
              "Add your school's name in Settings before joining a challenge.");
    // The name is checked before anything is sent or stored, so a refused join leaves no trace.
    EXPECT_EQ(unnamed.service.calls(), std::vector<std::string>{});
    EXPECT_EQ(unnamed.store->joinedChallenges(), std::set<int64_t>{});
    EXPECT_EQ(unnamed.store->challengeAccount(), std::nullopt);

    // Leaving and deleting without an account ask nothing.
    unnamed.join({4, 5});
    unnamed.challenges.leave(4);
    EXPECT_EQ(unnamed.store->joinedChallenges(), std::set<int64_t>{5});
    unnamed.challenges.deleteSchool();
    EXPECT_EQ(unnamed.store->joinedChallenges(), std::set<int64_t>{});
    EXPECT_EQ(unnamed.service.calls(), std::vector<std::string>{});

    Challenges lib;
    lib.challenges.join(4);
    lib.challenges.join(5);
    // The first join makes the account and the second uses it; joining itself is not sent to the
    // server.
    EXPECT_EQ(lib.service.calls(), std::vector<std::string>{"register"});
    EXPECT_EQ(lib.store->joinedChallenges(), (std::set<int64_t>{4, 5}));

    lib.service.set("leave", {503, ""});
    EXPECT_EQ(challengeFailure([&] { lib.challenges.leave(4); }),
              "The challenge server did not accept that (error 503). Please try again later.");
    // The id goes only once the server has agreed, so after a failure the user can try again.
    EXPECT_EQ(lib.store->joinedChallenges(), (std::set<int64_t>{4, 5}));
    lib.service.set("leave", FakeChallengeService::ok(Json::object()));
    lib.challenges.leave(4);
    EXPECT_EQ(lib.store->joinedChallenges(), std::set<int64_t>{5});

    lib.service.set("delete_school", {500, R"({"ok": false, "error": "Try later"})"});
    EXPECT_EQ(challengeFailure([&] { lib.challenges.deleteSchool(); }), "Try later");
    // The account must outlast a failed deletion, since its id and secret are needed for the next
    // try.
    EXPECT_TRUE(lib.store->challengeAccount());
    lib.service.set("delete_school", FakeChallengeService::ok(Json::object()));
    lib.challenges.deleteSchool();
    EXPECT_EQ(lib.store->challengeAccount(), std::nullopt);
    // Deleting the school also drops the joined ids, here the 5 that was left.
    EXPECT_EQ(lib.store->joinedChallenges(), std::set<int64_t>{});
    // Failed tries are in the log too, so "leave 4" and "delete_school" stand there twice.
    EXPECT_EQ(lib.service.calls(),
              (std::vector<std::string>{"register", "leave 4", "leave 4", "delete_school", "delete_school"}));
    EXPECT_EQ(lib.service.body("delete_school"), (Json{{"schoolID", "SCH-1"}, {"secret", "s3cret"}}));
}
