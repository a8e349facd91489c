/*
 * Checks how the store totals the books given back in a span of time, how it keeps the joined
 * challenges and the challenge account as assets, and how the API calls over them answer. The
 * tests fill a library through a fixture, act through the store or an API call, then compare the
 * typed result, the raw asset or the reply. The two forms are checked side by side because a
 * parsed set hides the order and repeats of the stored text. One test opens three connections on
 * the same file to show that a join reads and writes under one lock.
 */
#include <gtest/gtest.h>

#include <sqlcipher/sqlite3.h>

#include "QueryFixture.hpp"
#include "VevuvezKit/tests/API/APIFixture.hpp"
#include "VevuvezKit/tests/Support/StatementTrace.hpp"

using namespace vevuvez;
using vevuvez::testing::APILibrary;
using vevuvez::testing::QueryLibrary;
using vevuvez::testing::StatementTrace;
using vevuvez::testing::TempFolder;

namespace {

// The cases place their returns relative to these two moments, so each edge of the span can be hit
// exactly.
constexpr int64_t from = QueryLibrary::now;
constexpr int64_t to = QueryLibrary::now + 30 * QueryLibrary::day;

struct Totals : QueryLibrary {
    int64_t book(const std::string& barcode, int64_t pages, const std::string& title = "Owl Hill") {
        return addBook(Book{.barcode = barcode, .title = title, .pageCount = pages, .addedAt = Date::fromDatabase(0)});
    }
    // The loan starts 86400 before it ends. For a return at `from` it therefore began before the
    // span and still counts, so the return time decides, not the lending time.
    void returned(int64_t copy, int64_t pupil, int64_t at) { lend(copy, pupil, at - 86400, at + 86400, at); }
    ChallengeTotals totals() { return store->challengeTotals(Date::fromDatabase(from), Date::fromDatabase(to)); }
};

// Gives the stored text rather than the parsed set, so order and repeats stay visible. "(none)"
// tells a missing asset from an empty one.
std::string joinedAsset(QueryLibrary& lib) {
    auto data = lib.store->asset("challengeJoined");
    return data ? std::string(data->begin(), data->end()) : "(none)";
}

}  // namespace

TEST(ChallengeTotals, PupilAndTitlePairsGivenBackInTheSpan) {
    struct Case {
        const char* what;
        std::vector<std::tuple<char, char, int64_t>> returns;  // pupil, copy, when
        ChallengeTotals expected;                              // students: the two current pupils
    };
    // Expected values read books, pages, students. Ann returning both copies of one title is one
    // pair worth the larger count, 250; Ann and Bob with a copy each are two pairs, 100 + 250 =
    // 350.
    const Case cases[] = {
        {"nothing given back", {}, {0, 0, 2}},
        {"given back exactly at the start counts", {{'a', '1', from}}, {1, 100, 2}},
        {"exactly at the end does not", {{'a', '1', to}, {'a', '1', from - 1}}, {0, 0, 2}},
        {"two copies of one title are one book of the larger count",
         {{'a', '1', from + 5}, {'a', '2', from + 9}},
         {1, 250, 2}},
        {"two pupils reading one title are two books", {{'a', '1', from + 5}, {'b', '2', from + 9}}, {2, 350, 2}},
        {"a leaver counts nowhere", {{'l', '1', from + 5}, {'l', '3', from + 5}}, {0, 0, 2}},
        {"a book without a page count adds none", {{'a', '3', from + 5}, {'a', '1', from + 5}}, {2, 100, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Totals lib;
        std::map<char, int64_t> copies{
            {'1', lib.book("C1", 100)}, {'2', lib.book("C2", 250)}, {'3', lib.book("C3", 0, "Fox Wood")}};
        // Lee's leaving date is `from`, so he is missing from the student count of 2 as well as
        // from the pairs.
        std::map<char, int64_t> pupils{{'a', lib.addStudent("S1", "Ann", "Young")},
                                       {'b', lib.addStudent("S2", "Bob", "Adams")},
                                       {'l', lib.addStudent("S3", "Lee", "Gone", from)}};
        lib.lend(copies['1'], pupils['b'], from, to);  // still out: never counts
        for (auto [pupil, copy, at] : c.returns) lib.returned(copies[copy], pupils[pupil], at);
        EXPECT_EQ(lib.totals(), c.expected);
    }

    Totals empty;
    empty.addStudent("S9", "Old", "Boy", from);
    EXPECT_EQ(empty.totals(), (ChallengeTotals{0, 0, 0}));
}

TEST(ChallengeState, TheJoinedSetIsKeptAscendingWithEachIdOnce) {
    QueryLibrary lib;
    EXPECT_EQ(lib.store->joinedChallenges(), std::set<int64_t>{});
    // Written by hand out of order: reading sorts it, and the next join rewrites the whole asset
    // in ascending order.
    lib.store->setAsset("challengeJoined", Bytes{'[', '1', '2', ',', '3', ']'});
    EXPECT_EQ(lib.store->joinedChallenges(), (std::set<int64_t>{3, 12}));
    lib.store->setChallengeJoined(7, true);
    lib.store->setChallengeJoined(7, true);
    EXPECT_EQ(joinedAsset(lib), "[3,7,12]");
    // Leaving one never joined is a mistake said as such, and changes nothing.
    EXPECT_THROW(lib.store->setChallengeJoined(99, false), RowNotFound);
    EXPECT_EQ(joinedAsset(lib), "[3,7,12]");
    lib.store->setChallengeJoined(3, false);
    EXPECT_EQ(joinedAsset(lib), "[7,12]");

    // A string among numbers, an object, text that doesn't parse and a fraction. One bad element
    // spoils the whole list: the good 1 in the first text is not kept.
    for (const char* damaged : {"[1,\"2\"]", "{}", "not json", "[1.5]"}) {
        std::string text = damaged;
        lib.store->setAsset("challengeJoined", Bytes(text.begin(), text.end()));
        EXPECT_EQ(lib.store->joinedChallenges(), std::set<int64_t>{}) << damaged;
    }
}

TEST(ChallengeState, TheAccountIsKeptAsJsonAndDamagedDataIsNone) {
    QueryLibrary lib;
    EXPECT_EQ(lib.store->challengeAccount(), std::nullopt);
    ChallengeAccount account{.schoolID = "SCH-1", .secret = "s3cret"};
    lib.store->saveChallengeAccount(account);
    EXPECT_EQ(lib.store->challengeAccount(), account);
    auto stored = lib.store->asset("challengeAccount");
    EXPECT_EQ(Json::parse(stored->begin(), stored->end()), (Json{{"schoolID", "SCH-1"}, {"secret", "s3cret"}}));

    // This parses as JSON but has neither key, and still reads as no account.
    lib.store->setAsset("challengeAccount", Bytes{'{', '}'});
    EXPECT_EQ(lib.store->challengeAccount(), std::nullopt);
    // Saving no account removes the asset itself; no empty or null value stays behind.
    lib.store->saveChallengeAccount(std::nullopt);
    EXPECT_EQ(lib.store->asset("challengeAccount"), std::nullopt);
}

TEST(ChallengeState, AnotherStoreCannotSlipAJoinBetweenTheReadAndTheWrite) {
    TempFolder folder;
    std::string path = folder.file("Library.sqlite");
    StatementTrace trace;
    LibraryStore desk(path, std::nullopt);
    LibraryStore server(path, std::nullopt);  // the desktop's own web server, on the same file
    SQLiteDatabase other(path, std::nullopt);
    // With no waiting, the insert below fails at once if the file is locked. Waiting would be
    // pointless, as the lock's holder is paused on this same thread.
    sqlite3_busy_timeout(other.handle(), 0);
    bool refused = false;
    // Runs inside the join, at its first read of the assets. A refused insert shows that the write
    // lock is already held by then; were it taken later, the [5] written here would be overwritten
    // by a list built from the older read.
    trace.onStatement = [&, done = false](const std::string& sql) mutable {
        if (done || sql.find("FROM assets") == std::string::npos) return;
        done = true;
        try {
            other.query("INSERT INTO assets(key, data) VALUES('challengeJoined', '[5]')");
        } catch (const SQLiteError&) {
            refused = true;
        }
    };
    desk.setChallengeJoined(8, true);
    EXPECT_TRUE(refused);
    server.setChallengeJoined(5, true);
    EXPECT_EQ(desk.joinedChallenges(), (std::set<int64_t>{5, 8}));
}

TEST(ChallengeCalls, TheAccountGoesOnlyToAdministrators) {
    APILibrary library;
    library.store->saveChallengeAccount(ChallengeAccount{.schoolID = "SCH-1", .secret = "s3cret"});
    library.send("challengeAccount", "{}", library.librarian);
    EXPECT_EQ(library.reply.status, 403);
    // The refusal's body is searched too, since a 403 could still carry the account in its text.
    EXPECT_EQ(library.reply.body.find("s3cret"), std::string::npos);
    EXPECT_EQ(library.result("challengeAccount", Json::object(), library.admin)["secret"], "s3cret");

    library.result("setChallengeJoined", {{"id", 12}, {"joined", true}}, library.admin);
    library.result("setChallengeJoined", {{"id", 3}, {"joined", true}}, library.admin);
    EXPECT_EQ(library.result("joinedChallenges"), Json::array({3, 12}));

    // An empty object stands for no account, so this call clears what was saved.
    library.result("saveChallengeAccount", Json::object(), library.admin);
    EXPECT_TRUE(library.reply.changed);
    EXPECT_EQ(library.store->challengeAccount(), std::nullopt);
    EXPECT_EQ(library.result("challengeAccount", Json::object(), library.admin), nullptr);

    // The test adds no pupil itself, so the one student counted comes with the fixture.
    Json totals = library.result("challengeTotals", {{"from", 0}, {"to", json::fromDate(Date::now())}});
    EXPECT_EQ(totals, (Json{{"books", 0}, {"pages", 0}, {"students", 1}}));
    // Leaving out `to` is a bad request; no default end is assumed.
    library.send("challengeTotals", R"({"from": 0})", library.librarian);
    EXPECT_EQ(library.reply.status, 400);
}
