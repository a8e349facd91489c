/*
 * Checks the summary of a pupil's reading that readingJourney builds from loans, ratings, book
 * details and holiday settings as of a given time. JourneyLibrary supplies one pupil and helpers
 * for those inputs, and the tests compare the streaks, totals, genres, loved titles and stickers
 * that come out. ScopedZone changes the time zone of the whole process, so that the week rules can
 * be shown not to depend on it.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>
#include <unicode/timezone.h>

#include <memory>

#include "QueryFixture.hpp"
#include "VevuvezKit/Core/Json.hpp"

using namespace vevuvez;
using vevuvez::testing::QueryLibrary;

namespace {

constexpr int64_t week = 604800;
constexpr int64_t day = 86400;
// Monday 00:00 UTC of a reading week.
int64_t monday(int64_t w) { return w * week + 345600; }

// The process's zone, for C and for ICU alike, for one scope.
class ScopedZone {
public:
    // The old ICU zone is saved in the initialiser, before anything changes. The old TZ is copied
    // into a string because setenv may invalidate the pointer from getenv. tzset makes the C
    // library take up the new value, and adoptDefault takes ownership of the zone it is given.
    explicit ScopedZone(const char* zone) : saved_(icu::TimeZone::createDefault()) {
        if (const char* old = getenv("TZ")) oldTZ_ = old;
        setenv("TZ", zone, 1);
        tzset();
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(zone));
    }
    // TZ is removed again if it was not set before, which is different from setting it to an empty
    // text. setDefault makes its own copy of the zone, so saved_ can still free the one it holds.
    ~ScopedZone() {
        if (oldTZ_)
            setenv("TZ", oldTZ_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
        icu::TimeZone::setDefault(*saved_);
    }
    ScopedZone(const ScopedZone&) = delete;
    ScopedZone& operator=(const ScopedZone&) = delete;

private:
    std::optional<std::string> oldTZ_;
    std::unique_ptr<icu::TimeZone> saved_;
};

const char* const zones[] = {"Europe/London", "America/New_York"};

struct JourneyLibrary : QueryLibrary {
    int64_t ann = addStudent("S1", "Ann", "Young");

    int64_t book(const std::string& title, int64_t pages = 0, const std::string& subjects = "",
                 const std::string& isbn = "") {
        // The counter is static and runs on across libraries, so two books never share a barcode,
        // whichever test adds them.
        static int n = 0;
        return addBook(Book{.barcode = "B" + std::to_string(++n),
                            .isbn = isbn,
                            .title = title,
                            .pageCount = pages,
                            .subjects = subjects,
                            .addedAt = Date::fromDatabase(now)});
    }
    void holidays(const std::string& json) {
        store->updateSettings([&](LibrarySettings& s) { s.holidaysJSON = json; });
    }
    void rate(int64_t book, BookRating rating) { store->rateBook(ann, book, rating, Date::fromDatabase(now)); }
};

}  // namespace

// Week 0 starts at 345600, four days after the Thursday on which Unix time begins. One second
// earlier must be week -1, where plain integer division would round towards zero and give 0.
// Likewise -259200 is exactly the start of week -1, and -259201 falls into week -2.
TEST(ReadingJourney, WeeksAreFlooredFromTheFirstMonday) {
    struct Case {
        int64_t t, week;
    } cases[] = {
        {345600, 0},        {345599, -1}, {0, -1}, {-259200, -1}, {-259201, -2}, {monday(100) + week - 1, 100},
        {monday(100), 100},
    };
    for (const auto& c : cases) EXPECT_EQ(readingWeek(c.t), c.week) << c.t;
}

TEST(ReadingJourney, StreaksByWeekUnderBothZones) {
    struct Loan {
        int64_t lent;
        std::optional<int64_t> returned;
    };
    // Wednesday of a week, lent and given back the same day.
    auto within = [](int64_t w) { return Loan{monday(w) + 2 * day, monday(w) + 2 * day + 3600}; };
    // These dates lie in week 101, between the loans of weeks 100 and 102. A holiday over all five
    // weekdays joins the two without counting itself, so the streak is 2, not 3. If Friday is left
    // out, the gap breaks it.
    const std::string monToFri = R"([{"name":"Winter","start":"1971-12-13","end":"1971-12-17"}])";
    const std::string monToThu = R"([{"name":"Winter","start":"1971-12-13","end":"1971-12-16"}])";
    const int64_t sundayLate = 1718580600;  // Sunday 16 June 2024 23:30 UTC, Monday 00:30 in London
    // The current week doesn't break a streak while it is still running: with a last loan in week
    // 103, the streak is 1 on the Tuesday of week 104 and 0 on the Tuesday of week 105. A loan
    // counts for the weeks it was lent and returned, not for those between, so one lent in week
    // 100 and returned in week 102 gives 1, not 3.
    struct Case {
        const char* name;
        std::vector<Loan> loans;
        int64_t now;
        std::string holidays;
        int64_t streak, best;
    } cases[] = {
        {"a gap week resets", {within(100), within(101), within(103)}, monday(104) + day, "[]", 1, 2},
        {"an empty week once over resets", {within(100), within(101), within(103)}, monday(105) + day, "[]", 0, 2},
        {"a Monday-to-Friday holiday bridges", {within(100), within(102)}, monday(102) + 3 * day, monToFri, 2, 2},
        {"a Monday-to-Thursday holiday doesn't", {within(100), within(102)}, monday(102) + 3 * day, monToThu, 1, 1},
        {"an unreadable holiday is skipped",
         {within(100), within(102)},
         monday(102) + 3 * day,
         R"([{"name":"Easter","start":"Easter","end":"1971-12-17"}])",
         1,
         1},
        {"a loan out counts its lending week",
         {within(100), {monday(101) + day, std::nullopt}},
         monday(101) + 2 * day,
         "[]",
         2,
         2},
        {"a return adds its week", {{monday(100) + day, monday(102) + day}}, monday(102) + 2 * day, "[]", 1, 1},
        {"Sunday 23:30 and Monday 00:30 UTC are two weeks",
         {{sundayLate, sundayLate + 600}, {sundayLate + 3600, sundayLate + 4000}},
         sundayLate + 7200,
         "[]",
         2,
         2},
        {"loans after now count nothing", {within(110), within(111)}, monday(105), "[]", 0, 0},
        {"only the weeks up to now count", {within(104), within(106)}, monday(104) + 3 * day, "[]", 1, 1},
    };
    for (const char* zone : zones) {
        // The zone is set before the library is built and outlives it. Weeks taken from local time
        // would put both loans around Sunday midnight into one week, in London and in New York
        // alike, and give 1 where 2 is expected.
        ScopedZone scoped(zone);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(zone) + ": " + c.name);
            JourneyLibrary lib;
            lib.holidays(c.holidays);
            int64_t b = lib.book("Owl Hill");
            for (const auto& loan : c.loans) lib.lend(b, lib.ann, loan.lent, loan.lent + 14 * day, loan.returned);
            auto journey = lib.store->readingJourney(lib.ann, Date::fromDatabase(c.now));
            EXPECT_EQ(journey.streakWeeks, c.streak);
            EXPECT_EQ(journey.bestStreakWeeks, c.best);
        }
    }
}

TEST(ReadingJourney, APupilWithNoLoansHasTheJourneyWithNoReading) {
    JourneyLibrary lib;
    // An id that no pupil has is treated like a pupil without loans and is not refused.
    for (int64_t id : {lib.ann, int64_t(9999)}) {
        auto journey = lib.store->readingJourney(id, Date::fromDatabase(QueryLibrary::now));
        EXPECT_EQ(journey.booksRead, 0);
        EXPECT_EQ(journey.pagesRead, 0);
        EXPECT_EQ(journey.booksOut, 0);
        EXPECT_EQ(journey.streakWeeks, 0);
        EXPECT_EQ(journey.level.title, "Newcomer");
        EXPECT_EQ(journey.level.booksToNext, 3);
        EXPECT_TRUE(journey.genresTried.empty());
        // The full set of stickers is present even when none is earned; earnedStickers picks out
        // those that are.
        EXPECT_EQ(journey.stickers.size(), 22u);
        EXPECT_TRUE(journey.earnedStickers().empty());
        EXPECT_TRUE(journey.lovedTitles.empty());
    }
}

// Copies of one title count once, with the pages of the copy lent last, even when that loan's row
// was written first.
TEST(ReadingJourney, CopiesOfOneTitleCountOnceWithThePagesOfTheLatestLoan) {
    JourneyLibrary lib;
    int64_t later = lib.book("Owl Hill", 100, "", "9780141036144");
    int64_t earlier = lib.book("Owl Hill", 300, "", "9780141036144");
    int64_t t = QueryLibrary::now - 30 * day;
    // This loan is the later one but is written first. Going by the last row would give 300 pages,
    // and adding up the copies would give 400.
    lib.lend(later, lib.ann, t + 10 * day, t + 24 * day, t + 12 * day);
    lib.lend(earlier, lib.ann, t, t + 14 * day, t + 2 * day);
    auto journey = lib.store->readingJourney(lib.ann, Date::fromDatabase(QueryLibrary::now));
    EXPECT_EQ(journey.booksRead, 1);
    EXPECT_EQ(journey.pagesRead, 100);
}

TEST(ReadingJourney, OnlyFinishedTitlesGiveGenresAndLovedTitles) {
    JourneyLibrary lib;
    int64_t t = QueryLibrary::now - 10 * day;
    int64_t zebra = lib.book("Zebra Days", 40, "Animals");
    int64_t apple = lib.book("apple pie", 60, "Cookery; Humour");
    int64_t space = lib.book("Moon Walk", 80, "Space");
    int64_t unread = lib.book("Never Back", 10, "Poetry");
    lib.lend(zebra, lib.ann, t, t + 14 * day, t + day);
    lib.lend(apple, lib.ann, t, t + 14 * day, t + day);
    lib.lend(space, lib.ann, t, t + 14 * day);
    // All four are loved, but Moon Walk is still out and Never Back was never lent, so neither
    // adds pages, a genre or a loved title. The two returned books give 40 + 60 pages.
    for (int64_t b : {zebra, apple, space, unread}) lib.rate(b, BookRating::loved);
    auto journey = lib.store->readingJourney(lib.ann, Date::fromDatabase(QueryLibrary::now));
    EXPECT_EQ(journey.booksRead, 2);
    EXPECT_EQ(journey.pagesRead, 100);
    EXPECT_EQ(journey.booksOut, 1);
    // Cookery leads to no genre here, so apple pie adds humour alone.
    EXPECT_EQ(journey.genresTried, (std::vector<ReadingGenre>{ReadingGenre::animals, ReadingGenre::humour}));
    EXPECT_EQ(journey.lovedTitles, (std::vector<std::string>{"Zebra Days", "apple pie"}));
}

TEST(ReadingJourney, LovingFiveUnreadTitlesEarnsTheFanSticker) {
    JourneyLibrary lib;
    // The titles must differ, because a pupil's answers for one title share a row. The sticker
    // counts loved ratings without asking for a loan, while lovedTitles stays empty because
    // nothing was finished.
    for (int i = 0; i < 5; ++i) lib.rate(lib.book("Title " + std::to_string(i)), BookRating::loved);
    auto journey = lib.store->readingJourney(lib.ann, Date::fromDatabase(QueryLibrary::now));
    auto earned = journey.earnedStickers();
    ASSERT_EQ(earned.size(), 1u);
    EXPECT_EQ(earned[0].id, "fan");
    EXPECT_TRUE(journey.lovedTitles.empty());
}

TEST(ReadingJourney, EarnedStickersKeepTheJourneysOrder) {
    JourneyLibrary lib;
    // Five titles over four weeks in a row, the last one now.
    for (int i = 0; i < 5; ++i) {
        // The weeks come out as 100, 101, 102, 103 and 103, so five books fit into a streak of
        // four.
        int64_t w = 100 + std::min(i, 3);
        lib.lend(lib.book("Book " + std::to_string(i)), lib.ann, monday(w) + day, monday(w) + 15 * day,
                 monday(w) + 2 * day);
    }
    auto journey = lib.store->readingJourney(lib.ann, Date::fromDatabase(monday(103) + 3 * day));
    ASSERT_EQ(journey.bestStreakWeeks, 4);
    auto earned = journey.earnedStickers();
    // Further stickers may follow, so the test asks for at least three and checks the order of
    // those.
    ASSERT_GE(earned.size(), 3u);
    EXPECT_EQ(earned[0].id, "books1");
    EXPECT_EQ(earned[1].id, "books5");
    EXPECT_EQ(earned[2].id, "streak4");
}

TEST(ReadingJourney, JSONFormHasItsNineKeysAndReadsBack) {
    JourneyLibrary lib;
    int64_t b = lib.book("Zebra Days", 40, "Animals");
    lib.lend(b, lib.ann, QueryLibrary::now - 2 * day, QueryLibrary::now + 12 * day, QueryLibrary::now - day);
    lib.rate(b, BookRating::loved);
    auto journey = lib.store->readingJourney(lib.ann, Date::fromDatabase(QueryLibrary::now));
    Json j = journey.toJson();
    EXPECT_EQ(j.size(), 9u);
    EXPECT_EQ(j["genresTried"], Json::array({"animals"}));
    EXPECT_EQ(j["lovedTitles"], Json::array({"Zebra Days"}));
    EXPECT_EQ(ReadingJourney::fromJson(j), journey);
    // The list may be empty but its key may not be absent, and reading the form back then throws.
    j.erase("lovedTitles");
    EXPECT_THROW(ReadingJourney::fromJson(j), DecodingError);
}

// What a copy's genres are is kept between journeys, so an edit of the copy, by the store itself or
// by another connection, must be met by the next one.
TEST(ReadingJourney, GenresFollowTheCopyAsEditedSince) {
    JourneyLibrary lib;
    int64_t t = QueryLibrary::now - 10 * day;
    int64_t zebra = lib.book("Zebra Days", 40, "Animals");
    lib.lend(zebra, lib.ann, t, t + 14 * day, t + day);
    auto genres = [&] { return lib.store->readingJourney(lib.ann, Date::fromDatabase(QueryLibrary::now)).genresTried; };
    // This first call also matters for what follows: it gives the store a chance to keep the
    // genres that the later edits must replace.
    ASSERT_EQ(genres(), std::vector<ReadingGenre>{ReadingGenre::animals});

    Book edited = *lib.store->book(zebra);
    edited.subjects = "Poetry";
    lib.store->saveBook(edited);
    EXPECT_EQ(genres(), std::vector<ReadingGenre>{ReadingGenre::poetry});

    // This change doesn't go through saveBook, so dropping the kept genres there alone would still
    // give poetry.
    lib.db->query("UPDATE books SET subjects = 'Space' WHERE id = ?", {zebra});
    EXPECT_EQ(genres(), std::vector<ReadingGenre>{ReadingGenre::space});
}
