/*
 * Checks the leaderboard, home feed and book of the week calls by sending them through the API
 * fixture and reading its last reply or the store's settings. A call that is meant to fail goes
 * through send, and its status is then read from the reply.
 */
#include <gtest/gtest.h>

#include "APIFixture.hpp"
#include "VevuvezKit/Core/Json.hpp"

using namespace vevuvez;
using vevuvez::testing::APILibrary;

TEST(ReadingFeedCalls, ALeaderboardWithoutArgumentsIsTheLibrarysOwnOfTen) {
    APILibrary library;
    int64_t now = int64_t(Date::now().secondsSince1970);
    // All twelve pupils borrow Owl Hill and the six odd ones Fox Wood too, so six have 2 books and
    // six have 1. Cut to ten, places 0 to 5 hold a 2 and places 6 to 9 a 1, the first of which
    // ranks 7.
    for (int i = 0; i < 12; ++i) {
        int64_t pupil = library.addStudent("P" + std::to_string(i), "Pupil" + std::to_string(i), "");
        library.lend(library.owlHill, pupil, now - 3600, now + 3600, now - 60);
        if (i % 2) library.lend(library.foxWood, pupil, now - 3600, now + 3600, now - 60);
    }
    library.store->updateSettings([](LibrarySettings& s) {
        s.leaderboardPeriod = LeaderboardPeriod::allTime;
        s.leaderboardMeasure = LeaderboardMeasure::books;
    });
    Json board = library.result("leaderboard");
    ASSERT_EQ(board.size(), 10u);
    EXPECT_EQ(board[0]["books"], 2);
    EXPECT_EQ(board[5]["books"], 2);
    EXPECT_EQ(board[6]["books"], 1);
    EXPECT_EQ(board[6]["rank"], 7);
    EXPECT_EQ(library.result("leaderboard", {{"limit", 3}, {"period", "This week"}}).size(), 3u);

    library.send("leaderboard", R"({"period": "Fortnight"})", library.librarian);
    EXPECT_NE(library.reply.status, 200);
}

TEST(ReadingFeedCalls, TheFeedIsBuiltOnTheServerForThePupilNamed) {
    APILibrary library;
    Json anonymous = library.result("homeFeed");
    EXPECT_EQ(anonymous["recommendationsNeedCard"], true);
    EXPECT_EQ(anonymous["featured"], nullptr);
    EXPECT_EQ(library.result("homeFeed", {{"studentID", library.ada}})["recommendationsNeedCard"], false);

    library.send("chooseBookOfTheWeek", R"({"bookID": 999})", library.librarian);
    EXPECT_EQ(library.reply.status, 409);
    EXPECT_EQ(library.message(), "No book matches that barcode.");
    library.result("chooseBookOfTheWeek", {{"bookID", library.foxWood}});
    EXPECT_TRUE(library.reply.changed);
    EXPECT_EQ(library.result("homeFeed")["featured"]["book"]["id"], library.foxWood);
    // With no bookID the choice is cleared, yet the mode stays at chosen instead of falling back.
    library.result("chooseBookOfTheWeek");
    EXPECT_EQ(library.store->settings().bookOfTheWeekKey, "");
    EXPECT_EQ(library.store->settings().bookOfTheWeek, BookOfTheWeekMode::chosen);
}
