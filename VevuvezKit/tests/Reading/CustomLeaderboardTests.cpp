/*
 * Checks what a newly made leaderboard holds and how strictly one is read from JSON.
 */
#include <gtest/gtest.h>

#include <regex>

#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Reading/CustomLeaderboard.hpp"

using namespace vevuvez;

TEST(CustomLeaderboard, NewBoardsGetFreshUpperCaseIds) {
    CustomLeaderboard a, b;
    EXPECT_NE(a.id, b.id);
    // The shape of a random (version 4) UUID: the third group starts with 4 and the fourth with 8,
    // 9, A or B. The pattern has no lower-case letters, so an id in lower case fails.
    EXPECT_TRUE(
        std::regex_match(a.id, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
        << a.id;
    EXPECT_EQ(a.measure, LeaderboardMeasure::books);
    EXPECT_EQ(a.period, LeaderboardPeriod::month);
    EXPECT_FALSE(a.byClass);
    EXPECT_TRUE(a.subject.empty() && a.name.empty());
}

TEST(CustomLeaderboard, Json) {
    Json j = parseJson(R"({"id": "B1", "measure": "Pages read", "period": "This school year",
                           "subject": "Dinosaurs", "byClass": true, "name": ""})");
    CustomLeaderboard board = CustomLeaderboard::fromJson(j);
    EXPECT_EQ(board, (CustomLeaderboard{.id = "B1",
                                        .measure = LeaderboardMeasure::pages,
                                        .period = LeaderboardPeriod::year,
                                        .subject = "Dinosaurs",
                                        .byClass = true}));
    EXPECT_EQ(board.toJson(), j);
    // No key has a default when decoding, not even the name that is empty here. Each round erases
    // from a fresh copy, so just one key is missing at a time.
    for (const char* key : {"id", "measure", "period", "subject", "byClass", "name"}) {
        Json missing = j;
        missing.erase(key);
        EXPECT_THROW(CustomLeaderboard::fromJson(missing), DecodingError) << key;
    }
    // The stored value is the full text "This school year"; the enumerator's own name isn't
    // accepted.
    j["period"] = "year";
    EXPECT_THROW(CustomLeaderboard::fromJson(j), DecodingError);
}
