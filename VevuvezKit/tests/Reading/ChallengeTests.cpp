/*
 * Checks how a challenge's day texts become moments in time, which state the challenge is in
 * around those moments, and how the challenge types travel through JSON. The parser is tried by
 * itself first, then the start and end worked out from it, under a fixed time zone because local
 * midnight depends on the zone.
 */
#include <gtest/gtest.h>

#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Reading/Challenge.hpp"
#include "ZoneScope.hpp"

using namespace vevuvez;
using vevuvez::testing::ZoneScope;

TEST(Challenge, DayTexts) {
    // A text is cut at hyphens and must leave exactly three numbers that form a real date.
    // "2025-02-30" has the three numbers but gives no day, so it isn't carried over into March.
    const std::pair<const char*, std::optional<std::array<int64_t, 3>>> cases[] = {
        {"2025-03-01", std::array<int64_t, 3>{2025, 3, 1}},
        {"2025-3-1", std::array<int64_t, 3>{2025, 3, 1}},
        {"-2025--03-01-", std::array<int64_t, 3>{2025, 3, 1}},     // empty pieces are dropped
        {"2025-March-03-01", std::array<int64_t, 3>{2025, 3, 1}},  // pieces that are no number are skipped
        {"2025/03/01", std::nullopt},
        {"2025-03", std::nullopt},
        {"2025-03-01-02", std::nullopt},
        {"2025-02-30", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, date] : cases) {
        auto day = challengeDay(text);
        // ASSERT leaves the test on a mismatch, so date is known to hold a value where it is
        // dereferenced below.
        ASSERT_EQ(day.has_value(), date.has_value()) << text;
        if (day) {
            EXPECT_EQ(Calendar::civilDate(*day), (Calendar::CivilDate{(*date)[0], (*date)[1], (*date)[2]})) << text;
        }
    }
}

TEST(Challenge, ItRunsFromLocalMidnightToTheMidnightAfterItsLastDay) {
    ZoneScope zone("America/New_York");
    Challenge march{.starts = "2025-3-1", .ends = "2025-03-31"};
    // New York's clocks go forward in March, so the two midnights have different offsets: 05:00
    // UTC on 1 March, 04:00 UTC on 1 April. The span is 743 hours, not 31 × 24 = 744, and adding
    // fixed 24-hour days to the start would miss the end by an hour.
    const Date midnightStarting1April = Date::fromDatabase(1'743'480'000);
    const Date firstOfMarch = Date::fromDatabase(1'740'805'200);
    EXPECT_EQ(march.startDate(), firstOfMarch);
    EXPECT_EQ(march.endDate(), midnightStarting1April);
    struct Case {
        Date at;
        bool started, running, ended;
    };
    // Both edges from either side: the start moment belongs to the challenge, the end moment
    // doesn't.
    for (const Case& c : {Case{firstOfMarch.adding(-1), false, false, false}, Case{firstOfMarch, true, true, false},
                          Case{midnightStarting1April.adding(-1), true, true, false},
                          Case{midnightStarting1April, true, false, true}}) {
        SCOPED_TRACE(c.at.secondsSince1970);
        EXPECT_EQ(march.hasStarted(c.at), c.started);
        EXPECT_EQ(march.isRunning(c.at), c.running);
        EXPECT_EQ(march.hasEnded(c.at), c.ended);
    }
    // In another calendar the same days are other moments.
    EXPECT_EQ(march.endDate(Calendar("UTC")), Date::fromDatabase(1'743'465'600));

    // Without a readable start it hasn't begun even far in the future, and without a readable end
    // it is over even in 1970.
    Challenge unreadable{.starts = "2025/03/01", .ends = "2025-03"};
    EXPECT_FALSE(unreadable.hasStarted(Date::fromDatabase(4'000'000'000)));
    EXPECT_TRUE(unreadable.hasEnded(Date::fromDatabase(0)));
}

TEST(Challenge, MetricLabelsAndJson) {
    EXPECT_EQ((Challenge{.metric = "pages"}).metricLabel(), "pages per student");
    // The metric is matched in its exact case; "Pages" falls back to books just as an empty text
    // does.
    EXPECT_EQ((Challenge{.metric = "Pages"}).metricLabel(), "books per student");
    EXPECT_EQ((Challenge{.metric = ""}).metricLabel(), "books per student");

    ChallengeStatus status{.challenge = {.id = 3, .title = "Spring", .goal = 2.5, .starts = "2025-03-01"},
                           .joined = true,
                           .top = {{.rank = 1, .name = "Hill Farm", .score = 3, .students = 20, .you = true}}};
    Json j = status.toJson();
    // An unset standing leaves its key out instead of writing null.
    EXPECT_FALSE(j.contains("mine"));
    EXPECT_EQ(ChallengeStatus::fromJson(j), status);
    status.mine = ChallengeStanding{.rank = 1, .of = 4, .score = 3, .completed = true};
    EXPECT_EQ(ChallengeStatus::fromJson(status.toJson()), status);

    ChallengeOverview overview{.challenges = {status}, .updated = Date::fromSince2001(100)};
    EXPECT_EQ(overview.toJson()["updated"], 100.0);
    EXPECT_EQ(ChallengeOverview::fromJson(overview.toJson()), overview);
    EXPECT_TRUE(ChallengeOverview{}.challenges.empty());
}
