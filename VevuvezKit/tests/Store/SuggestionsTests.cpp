/*
 * Checks how the store picks books for a pupil, scores them and explains them, and how it filters
 * books by level and age. Most tests fill a fresh SuggestionLibrary with books, pupils, loans and
 * ratings, ask the store at one fixed moment, and compare scores, reasons and detail lines with
 * sums worked out by hand. The fixture writes loans and ratings straight to the database, while
 * the last tests also go through the store's own calls, because the two roads reach the engine the
 * store keeps in different ways. Those tests hold that engine's answers against a second store
 * opened on the same file. The clock matters throughout: older reads weigh less, so every date is
 * counted back from the same instant.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "OstrinLocalisation/Translator.hpp"
#include "QueryFixture.hpp"
#include "VevuvezKit/API/InProcessBackend.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/tests/Support/StatementTrace.hpp"

using namespace vevuvez;
using vevuvez::testing::QueryLibrary;

namespace {

// Times here are whole numbers in the database's own unit, so a date is reached by adding or
// taking away multiples of this.
constexpr int64_t day = QueryLibrary::day;
constexpr int64_t t0 = QueryLibrary::now;
// The same instant as t0, for calls that take a Date. Asking at a fixed moment keeps the
// age-weighted scores the same on every run.
const Date now = Date::fromDatabase(t0);

// Books without subjects, Dewey numbers or genre words in their titles, so that only the
// evidence a test sets up counts.
struct SuggestionLibrary : QueryLibrary {
    // Shared by books and pupils, so a barcode or pupil number never repeats within one library.
    // The numbers have gaps in each list, but ids still rise in the order of the calls.
    int next = 0;

    // Empty text and 0 mean that the book says nothing on that point, so a bare call with a title
    // adds no evidence of its own. An age of 0 leaves that end of the range open: 9 and 0 reads as
    // 9 to 99, and 0 and 8 as 0 to 8.
    int64_t book(const std::string& title, const std::string& authors = "", const std::string& level = "",
                 int64_t ageFrom = 0, int64_t ageTo = 0, const std::string& subjects = "") {
        // Every book is added at the same instant, so the date of adding cannot tell two of them
        // apart.
        return addBook(Book{.barcode = "B" + std::to_string(++next),
                            .title = title,
                            .authors = authors,
                            .subjects = subjects,
                            .readingLevel = level,
                            .ageFrom = ageFrom,
                            .ageTo = ageTo,
                            .addedAt = Date::fromDatabase(t0)});
    }
    // A pupil with nothing set gets no level term and no age term. Reading age comes before year
    // group when both are given.
    int64_t pupil(const std::string& level = "", int64_t readingAge = 0, const std::string& yearGroup = "") {
        std::string n = std::to_string(++next);
        int64_t id = addStudent("S" + n, "Pupil", n);
        // The level, reading age and year group are written by SQL after the pupil is added, so no
        // rule of the store stands between a test and the value it wants.
        db->query("UPDATE students SET reading_level = ?, reading_age = ?, year_group = ? WHERE id = ?",
                  {level, readingAge, yearGroup, id});
        return id;
    }
    // Borrowed and given back the same day, `daysAgo` days before now.
    void read(int64_t student, int64_t book, int64_t daysAgo = 0) {
        // The loan is due 14 days after it starts but is returned at the moment it was made, so
        // the copy is on the shelf again and the title still counts as read.
        int64_t at = t0 - daysAgo * day;
        lend(book, student, at, at + 14 * day, at);
    }
    // Writes the row directly, so a test can store values the store's own rating call has no name
    // for, such as 0 or 4. Ratings are kept per pupil and title key, not per copy: rating the same
    // title again replaces the value and the date instead of adding a row. The book must already
    // exist, since its title key is read from the store. No loan is needed.
    void rate(int64_t student, int64_t book, int64_t rating, int64_t daysAgo = 0) {
        db->query(
            "INSERT INTO book_ratings(book_id, student_id, title_key, rating, rated_at) VALUES(?,?,?,?,?)\n"
            "ON CONFLICT(student_id, title_key) DO UPDATE SET rating = excluded.rating, rated_at = excluded.rated_at",
            {book, student, store->book(book)->titleKey(), rating, t0 - daysAgo * day});
    }
    // Goes through the insight call because it keeps the detail lines, which the plain suggestions
    // call drops.
    std::vector<BookSuggestion> picks(int64_t student, int64_t limit = 6) {
        return store->suggestionInsight(student, limit, Date::fromDatabase(t0)).picks;
    }
    // The order is the order of the picks, so comparing the result checks the ranking as well as
    // the choice.
    std::vector<std::string> titles(int64_t student, int64_t limit = 6) {
        std::vector<std::string> out;
        for (const auto& p : picks(student, limit)) out.push_back(p.book.title);
        return out;
    }
};

// The values as they are stored. In the scores below, a title loved today weighs 2.0, an unrated
// read 1.0, and a genre disliked today costs 1.5.
constexpr int64_t loved = 3, okay = 2, notForMe = 1;

// One pick with this score, reason and details; none at all without a score.
void expectOnePick(const std::vector<BookSuggestion>& picks, std::optional<double> score, const std::string& reason,
                   const std::vector<std::string>& details) {
    if (!score) {
        EXPECT_TRUE(picks.empty());
        return;
    }
    // A failed assertion here leaves only this helper and not the test that called it. It still
    // keeps picks[0] from being read when the list is empty.
    ASSERT_EQ(picks.size(), 1u);
    EXPECT_NEAR(picks[0].score, *score, 1e-9);
    EXPECT_EQ(picks[0].reason, reason);
    // Details are compared in order, from the largest contribution to the smallest, with negative
    // ones last.
    EXPECT_EQ(picks[0].details, details);
}

}  // namespace

// An author's taste is the sum of the weights of that author's titles the pupil has read. Loved 90
// days ago gives 2.0 × 0.7 = 1.4, an unrated read today gives 1.0, and 5 × 2.4 = 12. Loved today
// plus an unrated read gives 3.0 and so 15. The third case adds a read 3000 days old, which lifts
// the taste above 3, and the term stays at 15.
TEST(SuggestionScoring, AuthorsWeighFiveTimesTheirTasteUpToFifteen) {
    struct Read {
        const char* title;
        int64_t daysAgo;
        std::optional<int64_t> rating;
    };
    struct Case {
        const char* name;
        std::vector<Read> reads;
        double term;
        const char* because;
    } cases[] = {
        // 2.0 × (0.4 + 0.6 × ½) + 1.0
        {"2.4", {{"First", 90, loved}, {"Second", 0, std::nullopt}}, 12, "First"},
        {"3.0", {{"First", 0, loved}, {"Second", 0, std::nullopt}}, 15, "First"},
        {"just above 3",
         {{"First", 0, loved}, {"Second", 0, std::nullopt}, {"Third", 3000, std::nullopt}},
         15,
         "First"},
        // The title named is the one whose own weight beat the author's sum so far.
        {"a later, stronger title", {{"First", 0, std::nullopt}, {"Second", 0, loved}}, 15, "Second"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new library for each case, so no loan or rating carries over into the next sum.
        SuggestionLibrary lib;
        int64_t ann = lib.pupil();
        for (const auto& r : c.reads) {
            int64_t b = lib.book(r.title, "Ann Fox");
            lib.read(ann, b, r.daysAgo);
            if (r.rating) lib.rate(ann, b, *r.rating, r.daysAgo);
        }
        // The known author is listed second and after a semicolon, so the term has to come from
        // splitting the author text and not from comparing it whole. Nothing else about this book
        // scores.
        lib.book("Next One", "Bo Lane; Ann Fox");
        auto picks = lib.picks(ann);
        ASSERT_EQ(picks.size(), 1u);
        EXPECT_NEAR(picks[0].score, c.term, 1e-9);
        EXPECT_EQ(picks[0].reason, std::string("Because you read ") + c.because);
        char detail[128];
        // The plus in the format prints the sign for positive numbers too, as the detail lines do.
        std::snprintf(detail, sizeof detail, "%+.1f  Same author as “%s”, which they read", c.term, c.because);
        EXPECT_EQ(picks[0].details, std::vector<std::string>{detail});
    }
}

// A pupil who shares a plain title with Ann counts 1, and one who shares a title she loved counts
// 1.5. The expected terms are 2 plus that sum, up to 6: one of each gives 2 + 2.5 = 4.5, three
// plain ones give 2 + 3 = 5, and two of each would give 2 + 5 = 7 but stop at 6.
TEST(SuggestionScoring, CoReadersAddTheirOverlapUpToSix) {
    struct Case {
        int plainCoReaders, lovedCoReaders;
        double term;
    } cases[] = {{1, 1, 4.5}, {3, 0, 5}, {2, 2, 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.term);
        SuggestionLibrary lib;
        int64_t ann = lib.pupil();
        // Every book has a different author, so no author term can mix with the overlap being
        // measured.
        int64_t plain = lib.book("Plain", "Cy Moss"), liked = lib.book("Liked", "Di Rowe");
        int64_t next = lib.book("Next One", "Ed Ness");
        lib.read(ann, plain, 400);
        lib.read(ann, liked, 400);
        lib.rate(ann, liked, okay, 400);
        // Ann's own liking of "Liked" makes a reader of it count 1.5 only when she loved it.
        if (c.lovedCoReaders) lib.rate(ann, liked, loved, 400);
        // The plain co-readers are created first and so have the smaller ids, which is what makes
        // "Plain" the linked title whenever there is one of them.
        for (int i = 0; i < c.plainCoReaders; ++i) {
            int64_t other = lib.pupil();
            lib.read(other, plain, 300);
            lib.read(other, next, 300);
        }
        for (int i = 0; i < c.lovedCoReaders; ++i) {
            int64_t other = lib.pupil();
            lib.read(other, liked, 300);
            lib.read(other, next, 300);
        }
        auto picks = lib.picks(ann);
        ASSERT_EQ(picks.size(), 1u);
        EXPECT_NEAR(picks[0].score, c.term, 1e-9);
        // The link is the first of Ann's titles read by the co-reader with the smallest id.
        std::string link = c.plainCoReaders ? "Plain" : "Liked";
        EXPECT_EQ(picks[0].reason, "Readers of " + link + " also borrowed this");
        char detail[128];
        std::snprintf(detail, sizeof detail, "%+.1f  Children who read “%s” also borrowed this", c.term, link.c_str());
        EXPECT_EQ(picks[0].details, std::vector<std::string>{detail});
    }
}

// All reads and ratings are of today, so they weigh in full. "The Case" gets 5 × 2.0 = 10 for its
// author and loses 1.5 for mystery, leaving 8.5, and the dislike shows only among the details.
// "Steel Friends" has an unknown author and scores 2.0 from its genre alone, so the genre supplies
// the reason.
TEST(SuggestionScoring, ALikedGenreGivesAReasonAndADislikedOneOnlyADetail) {
    SuggestionLibrary lib;
    int64_t ann = lib.pupil();
    int64_t bo = lib.book("Bo's First", "Bo Lane");
    lib.read(ann, bo);
    lib.rate(ann, bo, loved);
    int64_t spooky = lib.book("Dark Lane", "Cy Moss", "", 0, 0, "Mystery");
    lib.read(ann, spooky);
    lib.rate(ann, spooky, notForMe);
    // The subject "Robots" is counted under the genre science, which is the name the reason and
    // the detail use.
    int64_t kit = lib.book("Kit Builds", "Di Rowe", "", 0, 0, "Robots");
    lib.read(ann, kit);
    lib.rate(ann, kit, loved);
    lib.book("The Case", "Bo Lane", "", 0, 0, "Mystery");
    lib.book("Steel Friends", "Ed Ness", "", 0, 0, "Robots");

    auto picks = lib.picks(ann);
    ASSERT_EQ(picks.size(), 2u);
    EXPECT_EQ(picks[0].book.title, "The Case");
    EXPECT_NEAR(picks[0].score, 10 - 1.5, 1e-9);
    EXPECT_EQ(picks[0].reason, "Because you read Bo's First");
    EXPECT_EQ(picks[0].details, (std::vector<std::string>{"+10.0  Same author as “Bo's First”, which they read",
                                                          "-1.5  They didn't take to mystery"}));
    // A taste of 2.0 stays under the cap of 4.
    EXPECT_EQ(picks[1].book.title, "Steel Friends");
    EXPECT_NEAR(picks[1].score, 2, 1e-9);
    EXPECT_EQ(picks[1].reason, "More science");
    EXPECT_EQ(picks[1].details, std::vector<std::string>{"+2.0  They have been enjoying science"});
}

// Two ratings of today reach the weight of 2 that makes them count. Loved stands for +1 and not
// for me for -1, and the mean is doubled: two loves give +2.0, and one of each gives +0.0, which
// is still listed. Two poor ratings would cancel the 2 points for age, so the book is not picked.
TEST(SuggestionScoring, OtherPupilsRatingsCountFromAWeightOfTwo) {
    struct Case {
        const char* name;
        std::vector<int64_t> ratings;
        bool pupilHasAnAge;
        std::optional<double> score;  // none: not picked
        const char* reason;
        std::vector<std::string> details;
    } cases[] = {
        {"one rating today weighs 1.0", {loved}, false, std::nullopt, "", {}},
        {"two loves", {loved, loved}, false, 2.0, "2 children loved this", {"+2.0  Other children rated it well"}},
        {"a mean of 0",
         {loved, notForMe},
         true,
         2.0,
         "Right for your age",
         {"+2.0  Suits their age", "+0.0  Other children rated it well"}},
        {"rated poorly", {notForMe, notForMe}, true, std::nullopt, "", {}},
        {"stored values outside 1 to 3 count nothing",
         {0, 4, 4},
         true,
         2.0,
         "Right for your age",
         {"+2.0  Suits their age"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SuggestionLibrary lib;
        int64_t ann = lib.pupil("", c.pupilHasAnAge ? 8 : 0);
        int64_t rated = lib.book("Rated", "", "", 7, 9);
        // Each rating comes from a new pupil, because a second one by the same pupil would replace
        // the first. They have borrowed nothing, so no co-reader term arises.
        for (int64_t r : c.ratings) lib.rate(lib.pupil(), rated, r);
        expectOnePick(lib.picks(ann), c.score, c.reason, c.details);
    }
}

TEST(SuggestionScoring, LevelRatioBands) {
    struct Case {
        const char* pupilLevel;
        const char* bookLevel;
        bool withAge;
        std::optional<double> score;
        const char* reason;
        std::vector<std::string> details;
    } cases[] = {
        {"Level 4",
         "Level 5",
         false,
         3,
         "A little harder, to stretch you",
         {"+3.0  A little above their level (Level 5)"}},
        {"Level 4",
         "Level 5",
         true,
         5,
         "Right for your age · A little harder, to stretch you",
         {"+3.0  A little above their level (Level 5)", "+2.0  Suits their age"}},
        {"Level 4", "Level 5.5", true, std::nullopt, "", {}},
        {"Level 4", "Level 4.6", false, 6, "Right level for you", {"+6.0  Right at their level (Level 4.6)"}},
        {"Level 4", "level 3.6", false, 6, "Right level for you", {"+6.0  Right at their level (level 3.6)"}},
        {"Level 4",
         "Level 3.2",
         false,
         2,
         "A good book to try",
         {"+2.0  A comfortable read at their level (Level 3.2)"}},
        {"Level 4",
         "Level 2",
         true,
         0.5,
         "Right for your age",
         {"+2.0  Suits their age", "-1.5  Well below their level (Level 2)"}},
        // Another scheme is compared by text only.
        {"Level 4", "Stage 4", false, std::nullopt, "", {}},
        {"Blue", " BLUE ", false, 4, "Right level for you", {"+4.0  The same level as they usually read ( BLUE )"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pupilLevel) + " / " + c.bookLevel + (c.withAge ? " with an age" : ""));
        SuggestionLibrary lib;
        // The book is always for ages 7 to 9, but that scores only when the pupil has an age as
        // well. A reading age of 8 aims at 7 to 9.
        int64_t ann = lib.pupil(c.pupilLevel, c.withAge ? 8 : 0);
        lib.book("Levelled", "", c.bookLevel, 7, 9);
        expectOnePick(lib.picks(ann), c.score, c.reason, c.details);
    }
}

// The matching level gives every case 6 points, so a book outside the age still has a positive
// score and can be looked at. An overlap of a single year is enough for the 2 points: 8–10 against
// 0–8 meets at 8. If either side has no age, nothing is added or taken away.
TEST(SuggestionScoring, AgeRangesOverlapOrCostFour) {
    struct Case {
        int64_t readingAge;
        const char* yearGroup;
        int64_t from, to;
        double score;
    } cases[] = {
        {0, "Year 3", 9, 0, 6 - 4},  // 7–8 against 9–99
        {10, "", 0, 8, 6 - 4},       // 9–11 against 0–8
        {9, "", 0, 8, 6 + 2},        // 8–10 against 0–8 overlaps at 8
        {0, "Year 5", 0, 8, 6 - 4},  // 9–10 against 0–8
        {0, "Year 3", 0, 0, 6},      // no ages on the book
        {0, "Year 3", 8, 0, 6 + 2},  // 8–99
        {0, "", 9, 0, 6},            // no ages for the pupil
        {1, "Year 9", 2, 3, 6 + 2},  // reading age 1 aims at 0–2, over the year group
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.yearGroup) + " " + std::to_string(c.readingAge) + " / " + std::to_string(c.from) +
                     "–" + std::to_string(c.to));
        SuggestionLibrary lib;
        int64_t ann = lib.pupil("Level 4", c.readingAge, c.yearGroup);
        lib.book("Aged", "", "Level 4", c.from, c.to);
        auto picks = lib.picks(ann);
        ASSERT_EQ(picks.size(), 1u);
        EXPECT_NEAR(picks[0].score, c.score, 1e-9);
        auto& details = picks[0].details;
        // The age line comes last because both +2.0 and -4.0 are smaller than the level's +6.0. At
        // exactly 6 there is no age line, and the level line stands alone.
        const char* last = c.score < 6   ? "-4.0  Outside the age they are aiming at"
                           : c.score > 6 ? "+2.0  Suits their age"
                                         : "+6.0  Right at their level (Level 4)";
        EXPECT_EQ(details.back(), last);
        EXPECT_EQ(details.size(), c.score == 6 ? 1u : 2u);
    }
}

// The first pick must score between 10 and about 10.67, or three quarters of it would not fall
// below Gamma's 8. Alpha comes before Beta because their scores are equal and the title decides.
TEST(SuggestionPicks, AnAuthorsSecondTitleIsDampedByAQuarter) {
    SuggestionLibrary lib;
    int64_t ann = lib.pupil("Level 4", 8);
    // A faint author term (read long ago) lifts Ann Fox's two titles just above 10 (level 6, age
    // 2); Bo Lane's scores 8. Once one of Ann Fox's is picked, the other counts three quarters,
    // under 8.
    lib.read(ann, lib.book("Known", "Ann Fox"), 400);
    lib.book("Beta", "Ann Fox, Cy Moss", "Level 4", 7, 9);
    lib.book("Alpha", "Ann Fox", "Level 4", 7, 9);
    lib.book("Gamma", "Bo Lane", "Level 4", 7, 9);
    auto picks = lib.picks(ann);
    ASSERT_EQ(picks.size(), 3u);
    EXPECT_EQ((std::vector<std::string>{picks[0].book.title, picks[1].book.title, picks[2].book.title}),
              (std::vector<std::string>{"Alpha", "Gamma", "Beta"}));
    EXPECT_GT(picks[0].score, 10);
    EXPECT_LT(picks[0].score * 0.75, 8);
    EXPECT_NEAR(picks[1].score, 8, 1e-9);
    // The damping changes only the order. The score handed back is the full one, so the scores in
    // a list of picks need not fall from first to last.
    EXPECT_EQ(picks[2].score, picks[0].score);
    // The damping happens before the list is cut: with room for two, Gamma takes the place that
    // Beta's higher raw score would have won.
    EXPECT_EQ(lib.titles(ann, 2), (std::vector<std::string>{"Alpha", "Gamma"}));
    EXPECT_TRUE(lib.picks(ann, 0).empty());
    EXPECT_TRUE(lib.picks(ann, -1).empty());
}

// Capitals come before small letters, so "Beta" precedes "alpha" in the second pair, where an
// order without case would turn them round. In both pairs the book added second must come first,
// so the order of adding cannot pass for the right answer.
TEST(SuggestionPicks, EqualScoresGoByCodePoint) {
    for (const auto& names : {std::vector<std::string>{"beta", "Alpha"}, std::vector<std::string>{"alpha", "Beta"}}) {
        SuggestionLibrary lib;
        int64_t ann = lib.pupil("", 8);
        for (const auto& name : names) lib.book(name, "", "", 7, 9);
        EXPECT_EQ(lib.titles(ann), (std::vector<std::string>{names[1], names[0]}));
    }
}

// A title once read is left out however long ago, and through any copy of it, because reading is
// matched by title. "Right" scores 6 + 2 = 8 and "Harder" 3 + 2 = 5. With the setting on, a level
// above the pupil's is dropped altogether and not merely ranked lower.
TEST(SuggestionPicks, OnlyUnreadTitlesOnTheShelfThatFitWhenAsked) {
    SuggestionLibrary lib;
    int64_t ann = lib.pupil("Level 4", 8);
    int64_t old = lib.book("Read Long Ago", "", "Level 4", 7, 9);
    lib.read(ann, old, 900);
    lib.book("Read Long Ago", "", "Level 4", 7, 9);  // another copy of that title, on the shelf
    int64_t out = lib.book("All Out", "", "Level 4", 7, 9);
    lib.lend(out, lib.pupil(), t0 - day, t0 + 13 * day);
    lib.book("Harder", "", "Level 5", 7, 9);
    lib.book("Right", "", "Level 4", 7, 9);
    EXPECT_EQ(lib.titles(ann), (std::vector<std::string>{"Right", "Harder"}));
    lib.store->updateSettings([](LibrarySettings& s) { s.limitByReadingLevel = true; });
    EXPECT_EQ(lib.titles(ann), std::vector<std::string>{"Right"});
}

// The profile has a line for the level, a line for the age, a line of likes only when there are
// any, and then the count of books read. Six reads at Level 4 move a set Level 3 to 3.5. Two
// levelled reads are enough to work a level out, while one is not and its level is quoted as text.
// A stored rating of 0 is not counted as a rating, hence 2 rated out of 3.
TEST(SuggestionProfile, Lines) {
    struct Read {
        const char* level;
        const char* authors;
        const char* subjects;
        std::optional<int64_t> rating;
    };
    struct Case {
        const char* name;
        const char* level;
        int64_t readingAge;
        const char* yearGroup;
        std::vector<Read> reads;
        std::vector<std::string> lines;
    } cases[] = {
        {"nudged up",
         "Level 3",
         0,
         "Year 5",
         std::vector<Read>(6, Read{"Level 4", "ann fox", "", std::nullopt}),
         {"Reading level: Level 3 as set, nudged up to about 3.5 by books they enjoyed lately.",
          "Aiming at ages 9–10, from the year group (Year 5).", "Liked lately: Ann Fox.", "6 books read so far"}},
        {"worked out",
         "",
         1,
         "Year 5",
         {{"Blue 2", "", "", std::nullopt}, {"Blue 2", "", "", std::nullopt}},
         {"Reading level: about 2, worked out from the books they have read lately. Set one on their record to "
          "override it.",
          "Aiming at ages 0–2, from a reading age of 1.", "2 books read so far"}},
        {"nothing known",
         "",
         0,
         "Staff",
         {},
         {"No reading level is set, and none of the books they have read has one, so level isn't used.",
          "No reading age, and the year group doesn't give an age, so age isn't used.", "0 books read so far"}},
        {"a level without a number",
         " Gold ",
         0,
         "Reception",
         {},
         {"Reading level: Gold, as set or from the last book they read.",
          "Aiming at ages 4–5, from the year group (Reception).", "0 books read so far"}},
        {"the last book's level, too light to estimate",
         "",
         0,
         "",
         {{"Red 1", "", "", std::nullopt}},
         {"Reading level: Red 1, as set or from the last book they read.",
          "No reading age, and the year group doesn't give an age, so age isn't used.", "1 book read so far"}},
        {"as set, with tastes and ratings",
         "Level 4",
         0,
         "",
         {{"", "bo lane & CY MOSS", "Mystery", loved}, {"", "di rowe", "Poetry", notForMe}, {"", "", "", 0}},
         {"Reading level: Level 4, as set.",
          "No reading age, and the year group doesn't give an age, so age isn't used.",
          "Liked lately: Bo Lane, Cy Moss, mystery.", "3 books read so far, 2 rated"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SuggestionLibrary lib;
        int64_t ann = lib.pupil(c.level, c.readingAge, c.yearGroup);
        int n = 0;
        for (const auto& r : c.reads) {
            // Each read has a title of its own, because a repeated title would not stand for
            // another book read.
            int64_t b = lib.book("Title " + std::to_string(++n), r.authors, r.level, 0, 0, r.subjects);
            lib.read(ann, b);
            if (r.rating) lib.rate(ann, b, *r.rating);
        }
        EXPECT_EQ(lib.store->suggestionInsight(ann, 6, now).profile, c.lines);
    }
}

// The liked line in the language: a genre inside the sentence in lower case where the language
// writes it so (Russian), as named where it doesn't (German, Japanese), joined as the language
// lists things.
TEST(SuggestionProfile, TheLikedLineInTheLanguage) {
    // The translator is shared by the whole process, so its language has to be put back however
    // the test ends. The destructor does that even after a failure.
    struct Restore {
        ~Restore() { ostrin::Translator::reset(); }
    } restore;
    ostrin::Translator::reset();
    ostrin::Translator::addSource(VevuvezLocalisation::source());
    const std::pair<ostrin::AppLanguage, std::string> cases[] = {
        {ostrin::AppLanguage::russian, "Недавно понравились: Bo Lane, Cy Moss, детективы и загадки."},
        {ostrin::AppLanguage::german, "Zuletzt gern gelesen: Bo Lane, Cy Moss, Krimi und Rätsel."},
        {ostrin::AppLanguage::japanese, "最近気に入ったもの: Bo Lane、Cy Moss、ミステリー。"},
    };
    SuggestionLibrary lib;
    const int64_t ann = lib.pupil("Level 4", 0, "");
    const int64_t mystery = lib.book("Title 1", "bo lane & CY MOSS", "", 0, 0, "Mystery");
    lib.read(ann, mystery);
    lib.rate(ann, mystery, loved);
    // One library answers in all three languages in turn, so the profile has to be worded at the
    // time of each call and not kept from the language before.
    for (const auto& [language, liked] : cases) {
        SCOPED_TRACE(ostrin::AppLanguages::rawValue(language));
        ostrin::Translator::setLanguage(language, std::nullopt);
        const std::vector<std::string> profile = lib.store->suggestionInsight(ann, 6, now).profile;
        EXPECT_NE(std::find(profile.begin(), profile.end(), liked), profile.end()) << ::testing::PrintToString(profile);
    }
}

// In the UK style Year 6 is 10 to 11, the number plus 4 and plus 5. A grade runs a year higher:
// Grade 2 is 7 to 8, and a bare 3 in the US style is read as a grade and gives 8 to 9. A year
// beyond the school's range, such as 14, gives no range at all instead of a wrong one.
TEST(SuggestionProfile, StudentAgeRanges) {
    struct Case {
        const char* yearGroup;
        RegionStyle region;
        std::optional<AgeRange> range;
    } cases[] = {
        {"reception class", RegionStyle::uk, AgeRange{4, 5}},
        {"KG", RegionStyle::uk, AgeRange{5, 6}},
        {"K2", RegionStyle::uk, AgeRange{6, 7}},
        {"Y6", RegionStyle::uk, AgeRange{10, 11}},
        {"Grade 2", RegionStyle::uk, AgeRange{7, 8}},
        {"3", RegionStyle::us, AgeRange{8, 9}},
        {"Year 14", RegionStyle::uk, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(StudentAge::range(c.yearGroup, c.region), c.range) << c.yearGroup;
}

TEST(Suggestions, ThePupilsListDropsTheDetailsAndAnUnknownPupilGetsNothing) {
    SuggestionLibrary lib;
    int64_t ann = lib.pupil("Level 4", 8);
    lib.read(ann, lib.book("Known", "", "Level 4"));
    lib.book("Right", "", "Level 4", 7, 9);
    auto insight = lib.store->suggestionInsight(ann, 6, now);
    ASSERT_EQ(insight.picks.size(), 1u);
    EXPECT_FALSE(insight.picks[0].details.empty());
    auto plain = lib.store->suggestions(ann, 6, now);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_TRUE(plain[0].details.empty());
    EXPECT_EQ(plain[0].reason, insight.picks[0].reason);
    // An unknown id gives an empty insight, without profile lines, and does not throw.
    EXPECT_EQ(lib.store->suggestionInsight(9999, 6, now), SuggestionInsight{});
    EXPECT_TRUE(lib.store->suggestions(9999, 6, now).empty());

    Json j = insight.toJson();
    EXPECT_EQ(SuggestionInsight::fromJson(j), insight);
    Json pick = j["picks"][0];
    // A pick without the details key must still be readable, and then has an empty list.
    pick.erase("details");
    EXPECT_TRUE(BookSuggestion::fromJson(pick).details.empty());
}

// The only copy is out with the pupil herself. An open loan counts as reading, so the title is not
// offered, and the three lines are those for level, age and books read.
TEST(Suggestions, NothingOnTheShelfStillGivesTheProfile) {
    SuggestionLibrary lib;
    int64_t ann = lib.pupil("Level 4", 8);
    int64_t b = lib.book("Known", "", "Level 4");
    lib.lend(b, ann, t0 - day, t0 + 13 * day);
    auto insight = lib.store->suggestionInsight(ann, 6, now);
    EXPECT_EQ(insight.profile.size(), 3u);
    EXPECT_TRUE(insight.picks.empty());
}

// A whole school's run reads the library once and answers each pupil as a call of their own would.
TEST(Suggestions, ManyPupilsAtOnceAnswerAsOneAtATime) {
    SuggestionLibrary lib;
    std::vector<int64_t> pupils{lib.pupil("Level 4", 8), lib.pupil("", 0, "Year 3"), lib.pupil("Blue 2")};
    std::vector<int64_t> books;
    const char* levels[] = {"Level 4", "Level 5", "Blue 2", "Blue 3", ""};
    for (int i = 0; i < 12; ++i)
        books.push_back(lib.book("Book " + std::to_string(i), i % 3 ? "Ann Fox" : "Bo Lane", levels[i % 5], 6 + i % 4,
                                 i % 2 ? 0 : 10, i % 4 ? "" : "Animals"));
    // Pupil 0 reads books 0, 4 and 8, pupil 1 reads 1, 5 and 9, and pupil 2 reads 2, 6 and 10.
    // Books 3, 7 and 11 stay unread by all, so everyone has something left to be offered.
    for (size_t p = 0; p < pupils.size(); ++p)
        for (size_t b = p; b < books.size(); b += 4) lib.read(pupils[p], books[b], int64_t(b) * 10);
    lib.rate(pupils[0], books[0], loved);
    lib.rate(pupils[1], books[1], notForMe);
    const std::vector<int64_t> asked{pupils[0], pupils[1], pupils[2], 9999};
    auto all = lib.store->suggestionsFor(asked, 3, now);
    // The size is checked first because indexing by a missing id would quietly add an empty entry,
    // and the unknown pupil's empty answer would then match by accident. That pupil has an entry
    // too.
    ASSERT_EQ(all.size(), asked.size());
    for (int64_t id : asked) EXPECT_EQ(all[id], lib.store->suggestions(id, 3, now)) << id;
    EXPECT_FALSE(all[pupils[0]].empty());
}

// The level matches as a part of the book's level, without case or outer spaces: "level 4" is
// found in "level 4b" but not in "Level4" or "level 14", while "4" is found in all five. An open
// upper age ends at 99, so at 100 only the books without any ages remain, and the same two remain
// at -1.
TEST(BooksFiltered, ByLevelAndAge) {
    SuggestionLibrary lib;
    lib.book("A", "", "Level 4", 8, 0);
    lib.book("B", "", "level 4b", 0, 7);
    lib.book("C", "", "Level4", 5, 0);
    lib.book("D", "", "level 14");
    lib.book("E", "", "4a", 0, 0);
    struct Case {
        const char* level;
        std::optional<int64_t> age;
        const char* search;
        std::string titles;
    } cases[] = {
        {"", std::nullopt, "", "ABCDE"},
        {" LEVEL 4\t", std::nullopt, "", "AB"},
        {"4", std::nullopt, "", "ABCDE"},
        {"", 7, "", "BCDE"},
        {"", 100, "", "DE"},
        {"", -1, "", "DE"},
        {"4", 8, "", "ACDE"},
        {"level", std::nullopt, "4b", "B"},
    };
    for (const auto& c : cases) {
        std::string titles;
        for (const auto& b : lib.store->booksFiltered(c.level, c.age, c.search)) titles += b.title;
        EXPECT_EQ(titles, c.titles) << "“" << c.level << "” " << c.age.value_or(-999) << " “" << c.search << "”";
    }
}

// The limit must apply after the level filter. "AA" is Red and sorts between "A" and "B", so
// cutting to two titles first would leave only "A" and not "AB". A limit of 0 gives nothing, while
// a negative one means no limit, just as none at all does. A store that works through a backend
// must agree in each case.
TEST(BooksFiltered, ALimitKeepsTheFirstInTheSearchOrderOnBothRoads) {
    SuggestionLibrary lib;
    for (const char* title : {"D", "AA", "B", "A", "C"})
        lib.book(title, "", std::string(title) == "AA" ? "Red" : "Blue");
    // The fixture keeps its store; the backend only borrows it.
    LibraryStore remote(
        std::make_shared<InProcessBackend>(std::shared_ptr<LibraryStore>(lib.store.get(), [](auto*) {})));
    const std::pair<std::optional<int64_t>, std::string> cases[] = {
        {2, "AB"}, {4, "ABCD"}, {10, "ABCD"}, {0, ""}, {-1, "ABCD"}, {std::nullopt, "ABCD"},
    };
    for (const auto& [limit, expected] : cases)
        for (LibraryStore* store : {lib.store.get(), &remote}) {
            std::string titles;
            for (const auto& b : store->booksFiltered("blue", std::nullopt, "", limit)) titles += b.title;
            EXPECT_EQ(titles, expected) << limit.value_or(-999) << (store == &remote ? " remotely" : "");
        }
}

// The repeated "Level 2" appears once and the empty level not at all. "Blue" and "blue" are both
// kept. Case is ignored in sorting, which puts "amber" before "Blue", and leaves the order of
// those two to each other open, so they are compared as a set. Numbers sort as text: "Level 10"
// comes before "Level 2".
TEST(BooksFiltered, ReadingLevelsOnceEachWithoutCaseInTheirOrder) {
    SuggestionLibrary lib;
    for (const char* level : {"Level 2", "blue", "Level 10", "Blue", "", "Level 2", "amber"}) lib.book("T", "", level);
    auto levels = lib.store->readingLevels();
    ASSERT_EQ(levels.size(), 5u);
    EXPECT_EQ(levels[0], "amber");
    EXPECT_EQ((std::set<std::string>{levels[1], levels[2]}), (std::set<std::string>{"Blue", "blue"}));
    EXPECT_EQ(levels[3], "Level 10");
    EXPECT_EQ(levels[4], "Level 2");
}

// "Right" scores 6 + 2 = 8 and "Near" 3 + 2 = 5. "Too Old" has no level and lies outside the ages
// 7 to 9, so it has no points in its favour and is not on the shelf.
TEST(Suggestions, FillTheHomeFeedsRecommendedShelfInTheirOrder) {
    SuggestionLibrary lib;
    int64_t ann = lib.pupil("Level 4", 8);
    lib.book("Near", "", "Level 5", 7, 9);
    lib.book("Right", "", "Level 4", 7, 9);
    lib.book("Too Old", "", "", 12, 14);
    auto feed = lib.store->homeFeed(ann, Date::fromDatabase(t0));
    auto shelf = std::find_if(feed.shelves.begin(), feed.shelves.end(),
                              [](const HomeShelf& s) { return s.id == "recommended"; });
    ASSERT_NE(shelf, feed.shelves.end());
    std::vector<std::string> titles;
    for (const auto& listing : shelf->listings) titles.push_back(listing.book.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"Right", "Near"}));
}

// What the engine keeps between calls follows every change, whichever connection makes it, and
// answers at any time as an engine made afresh would.
TEST(Suggestions, FollowTheLibraryAsItChanges) {
    SuggestionLibrary lib;
    int64_t reader = lib.pupil(), other = lib.pupil();
    int64_t alpha = lib.book("Alpha", "Ann Fox"), beta = lib.book("Beta", "Ann Fox");
    int64_t gamma = lib.book("Gamma", "Ann Fox");
    lib.read(reader, alpha, 3);
    // Both score the same for their author, so the titles decide the order.
    EXPECT_EQ(lib.titles(reader), (std::vector<std::string>{"Beta", "Gamma"}));

    // Lent through the store: off the shelf.
    lib.store->checkOut(
        beta, other, {.overrideLimit = true, .overrideReservation = true, .overrideFines = true, .overrideLevel = true},
        now);
    EXPECT_EQ(lib.titles(reader), (std::vector<std::string>{"Gamma"}));
    // Read, as another connection records it: seen.
    lib.read(reader, gamma, 1);
    EXPECT_EQ(lib.titles(reader), std::vector<std::string>{});
    lib.store->checkIn(beta, true, now);
    EXPECT_EQ(lib.titles(reader), (std::vector<std::string>{"Beta"}));
    // A rating through the store weighs at once.
    lib.store->rateBook(reader, alpha, BookRating::notForMe, now);
    // The dislike of "Alpha" outweighs the plain read of "Gamma", so the author no longer speaks
    // for "Beta" and nothing else does.
    EXPECT_EQ(lib.titles(reader), std::vector<std::string>{});

    lib.store->rateBook(reader, alpha, BookRating::loved, now);
    LibraryStore fresh(lib.path, QueryLibrary::fileKey);
    // Weights depend on the day asked about, so the engine may not keep them as worked out for one
    // date. A later and an earlier day are asked after the first to show that.
    for (Date at : {now, now.adding(200.0 * day), now.adding(-30.0 * day)})
        EXPECT_EQ(lib.store->suggestionInsight(reader, 6, at), fresh.suggestionInsight(reader, 6, at));
}

// The store's own lends, returns and ratings are folded into the engine it keeps; any other change
// has it built again. Either way every pupil is answered after each step as by an engine built
// from the library as it then stands: another store opened on the file, asked after every step.
TEST(Suggestions, AKeptEngineTakesInEachChangeAsOneBuiltAfresh) {
    vevuvez::testing::StatementTrace trace;  // the store's connection, opened next
    SuggestionLibrary lib;
    // Eve, numbered first, comes to the library only once the engine is built.
    int64_t eve = lib.pupil(), ann = lib.pupil("Level 3"), ben = lib.pupil("", 9), cat = lib.pupil("", 0, "Year 4");
    int64_t foxOne = lib.book("Fox One", "Ann Fox", "Level 3"), foxTwo = lib.book("Fox Two", "Ann Fox; Bo Lane");
    // Two copies of one title, the second a different printing: the listed copy is the smaller id
    // that can be borrowed.
    int64_t foxThree = lib.book("Fox Three", "Ann Fox", "Level 3", 7, 10);
    int64_t foxThreeAgain = lib.book("Fox Three", "Ann Fox", "Level 4", 8, 11);
    int64_t laneA = lib.book("Lane A", "Bo Lane", "Level 2"), laneB = lib.book("Lane B", "Bo Lane", "", 0, 0, "space");
    int64_t moorX = lib.book("Moor X", "Cy Moor", "Level 3"), moorY = lib.book("Moor Y", "Cy Moor", "", 6, 9);
    lib.read(ann, foxOne, 40);
    lib.read(ann, laneA, 30);
    lib.read(ben, foxOne, 50);
    lib.read(ben, foxTwo, 20);
    lib.read(ben, laneA, 10);
    lib.read(cat, laneB, 5);
    // An open loan from before the engine is built, so that a later step can return a loan the
    // engine did not see being made.
    lib.lend(moorX, ben, t0 - 2 * day, t0 + 12 * day);
    lib.rate(ben, foxTwo, loved, 20);
    lib.rate(cat, laneB, notForMe, 5);
    lib.rate(ann, laneA, 0, 30);  // a row of no rating, rewritten below

    LibraryStore fresh(lib.path, QueryLibrary::fileKey);
    const std::vector<int64_t> pupils = {eve, ann, ben, cat};
    // Asking every pupil once builds the engine before the first step, and makes sure there are
    // picks at all. Without any, the comparisons below could agree on empty lists.
    size_t picks = 0;
    for (int64_t pupil : pupils) picks += lib.store->suggestionInsight(pupil, 6, now).picks.size();
    ASSERT_GT(picks, 0u);

    // Lets every lend through whatever the limits, fines, reservations or levels say, so that a
    // step cannot fail for a reason the test is not about.
    const LibraryStore::LendingOverrides anyway{
        .overrideLimit = true, .overrideReservation = true, .overrideFines = true, .overrideLevel = true};
    int64_t minutes = 0;
    // Each call is one minute later than the last, starting three days before now. The steps so
    // have different times in a known order, and all of them lie before the moment the suggestions
    // are asked for.
    auto at = [&] { return Date::fromDatabase(t0 - 3 * day + 60 * ++minutes); };
    struct Step {
        const char* name;
        std::function<void()> run;
        // True if the kept engine must take the change in without reading all the loans again,
        // false if it must be built anew.
        bool folded;
    } steps[] = {
        {"a title new to the pupil, its other copy listed now",
         [&] { lib.store->checkOut(foxThree, ann, anyway, at()); }, true},
        {"its last copy out", [&] { lib.store->checkOut(foxThreeAgain, cat, anyway, at()); }, true},
        {"the first copy back", [&] { lib.store->checkIn(foxThree, true, at()); }, true},
        {"a rating of a title read", [&] { lib.store->rateBook(ann, foxThree, BookRating::loved, at()); }, true},
        {"a rating rewritten", [&] { lib.store->rateBook(ben, foxTwo, BookRating::notForMe, at()); }, true},
        {"a row of no rating made one", [&] { lib.store->rateBook(ann, laneA, BookRating::okay, at()); }, true},
        {"a new pupil's first rating", [&] { lib.store->rateBook(eve, moorY, BookRating::loved, at()); }, true},
        {"a new pupil's first loan, among readers of higher ids",
         [&] { lib.store->checkOut(laneA, eve, anyway, at()); }, true},
        {"that copy back", [&] { lib.store->checkIn(laneA, true, at()); }, true},
        {"a title borrowed again later", [&] { lib.store->checkOut(foxOne, ann, anyway, at()); }, true},
        {"a loan of before the engine back", [&] { lib.store->checkIn(moorX, true, at()); }, true},
        {"that copy to another pupil", [&] { lib.store->checkOut(moorX, cat, anyway, at()); }, true},
        {"a copy deleted with its loans and ratings", [&] { lib.store->deleteBook(laneB, now); }, false},
        {"a lend after a rebuild", [&] { lib.store->checkOut(moorY, ben, anyway, at()); }, true},
        {"a lend through another connection", [&] { lib.read(cat, foxTwo, 1); }, false},
        {"a pupil deleted with their loans and ratings", [&] { lib.store->deleteStudent(eve, now); }, false},
        {"a rating after that", [&] { lib.store->rateBook(cat, foxOne, BookRating::okay, at()); }, true},
        {"a backup recorded", [&] { lib.store->setLastBackupAt(at()); }, true},
        {"a loan through another connection, then a backup recorded",
         [&] {
             // The store's own write comes right after a change made elsewhere and must not hide
             // it: the backup alone needs no rebuild, but the loan before it does.
             lib.read(ann, moorY, 2);
             lib.store->setLastBackupAt(at());
         },
         false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.run();
        // Clears what the step itself ran, so that only the statements of the suggestion calls are
        // counted.
        trace.clear();
        std::vector<SuggestionInsight> kept;
        for (int64_t pupil : pupils) kept.push_back(lib.store->suggestionInsight(pupil, 6, now));
        size_t rebuilds = 0;
        // Reading all loans in order of id is the mark of a rebuild.
        for (const auto& sql : trace.statements()) rebuilds += sql.find("FROM loans ORDER BY id") != std::string::npos;
        // Exactly one rebuild serves all four pupils: the first question builds the engine and the
        // other three use it.
        EXPECT_EQ(rebuilds, step.folded ? 0u : 1u);
        for (size_t i = 0; i < pupils.size(); ++i) {
            // The kept answers were collected before this, so asking the second store cannot
            // affect them or the count of rebuilds. Whole insights are compared, with profile,
            // scores, reasons and details.
            EXPECT_EQ(kept[i], fresh.suggestionInsight(pupils[i], 6, now)) << "pupil " << i;
        }
    }
}
