/*
 * Checks the advice on whether a book suits a student, from its parts up to the finished sentence.
 * Level texts are split into a scale and a number, year groups are turned into ages, and the note
 * weighs the book against the student with both. Tables of cases drive the tests, and a missing
 * value means that nothing could be read or that there is nothing to warn about.
 */
#include <gtest/gtest.h>

#include "VevuvezKit/Reading/ReadingFit.hpp"
#include "VevuvezKit/Records/Book.hpp"
#include "VevuvezKit/Records/Student.hpp"

using namespace vevuvez;

TEST(ReadingFit, ParseLevel) {
    struct Case {
        const char* text;
        std::optional<ReadingFit::Level> level;
    };
    // The letters around the number form the scale, in lower case and without spaces or brackets,
    // so "Level 4 (Blue)" gives "levelblue" and 4. A comma counts as a decimal point. A text
    // without a number is no level, whereas a number without letters has the empty scale.
    const Case cases[] = {
        {"Gold 12", ReadingFit::Level{"gold", 12}},
        {"Stage 3,5", ReadingFit::Level{"stage", 3.5}},
        {"  3.2\n", ReadingFit::Level{"", 3.2}},
        {"Level 4 (Blue)", ReadingFit::Level{"levelblue", 4}},
        {"Étape 2", ReadingFit::Level{"étape", 2}},
        {"2.", ReadingFit::Level{"", 2}},
        {"Gold", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ReadingFit::parseLevel(c.text), c.level) << c.text;
}

TEST(ReadingFit, AgeRanges) {
    struct Case {
        const char* yearGroup;
        RegionStyle region;
        std::optional<AgeRange> range;
    };
    // "Year 3" depends on the region: 3 + 4 = 7 in the uk, 3 + 5 = 8 in the us. "Grade 3" starts
    // at 8 even in the uk. A number too big to hold is passed over without an error, so a later
    // "year 3" in the same text still counts.
    const Case cases[] = {
        {"Year 3", RegionStyle::uk, AgeRange{7, 8}},
        {"Year 3", RegionStyle::us, AgeRange{8, 9}},
        {"Grade 3", RegionStyle::uk, AgeRange{8, 9}},
        {" Reception ", RegionStyle::uk, AgeRange{4, 5}},
        {"K", RegionStyle::us, AgeRange{5, 6}},
        {"Kindergarten", RegionStyle::uk, AgeRange{5, 6}},
        {"Y13", RegionStyle::uk, AgeRange{17, 18}},
        {"Year 14", RegionStyle::uk, std::nullopt},
        {"", RegionStyle::uk, std::nullopt},
        {"Staff", RegionStyle::uk, std::nullopt},
        {"Year 99999999999999999999", RegionStyle::uk, std::nullopt},
        {"Set 99999999999999999999 year 3", RegionStyle::uk, AgeRange{7, 8}},
        {"Year 3 set 5", RegionStyle::uk, AgeRange{7, 8}},
    };
    for (const auto& c : cases) EXPECT_EQ(ageRange(c.yearGroup, c.region), c.range) << c.yearGroup;
}

TEST(ReadingFit, Notes) {
    struct Case {
        const char* what;
        const char* bookLevel;
        int64_t ageFrom;
        const char* pupilLevel;
        int64_t readingAge;
        const char* yearGroup;
        const char* firstName;
        RegionStyle region;
        std::optional<std::string> note;
    };
    const std::string harder = "“Owl Hill” is a harder book (Gold 7) than Ada usually reads (gold 5).";
    // Levels are compared first, and only on the same scale; if they give no warning, the age rule
    // decides. A reading age of 0 means unknown and falls back to the upper end of the year
    // group's range: Year 3 in the uk is 7 to 8, so the student counts as 8, which is below a book
    // for 9 but reaches one for 8. In the us the range ends at 9, so the same book gives no note.
    const Case cases[] = {
        {"harder level of the same scale", "Gold 7", 0, "gold 5", 0, "", "Ada", RegionStyle::uk, harder},
        {"same level: the age rule decides", "Gold 7", 0, "Gold 7", 0, "", "Ada", RegionStyle::uk, std::nullopt},
        {"higher level: the age rule still applies", "Gold 7", 9, "Gold 8", 8, "", "Ada", RegionStyle::uk,
         "“Owl Hill” is written for ages 9 and up, and Ada reads at about 8."},
        {"numbers only compare", "3,5", 0, "3.2", 0, "", "Ada", RegionStyle::uk,
         "“Owl Hill” is a harder book (3,5) than Ada usually reads (3.2)."},
        {"different scales: the age rule decides", "Stage 9", 0, "7", 0, "", "Ada", RegionStyle::uk, std::nullopt},
        {"reading age below the book's", "", 9, "", 8, "", "Ada", RegionStyle::uk,
         "“Owl Hill” is written for ages 9 and up, and Ada reads at about 8."},
        {"reading age reaching the book's", "", 9, "", 9, "", "Ada", RegionStyle::uk, std::nullopt},
        {"no starting age", "", 0, "", 3, "", "Ada", RegionStyle::uk, std::nullopt},
        {"age from the year group (uk)", "", 9, "", 0, "Year 3", "Ada", RegionStyle::uk,
         "“Owl Hill” is written for ages 9 and up, and Ada reads at about 8."},
        {"year group age reaching the book's", "", 8, "", 0, "Year 3", "Ada", RegionStyle::uk, std::nullopt},
        {"the same year group in the us", "", 9, "", 0, "Year 3", "Ada", RegionStyle::us, std::nullopt},
        {"no age known", "", 9, "", 0, "Year 20", "Ada", RegionStyle::uk, std::nullopt},
        {"empty first name: the full name", "", 9, "", 8, "", "", RegionStyle::uk,
         "“Owl Hill” is written for ages 9 and up, and Lovelace reads at about 8."},
    };
    for (const auto& c : cases) {
        Book book{.title = "Owl Hill", .readingLevel = c.bookLevel, .ageFrom = c.ageFrom};
        // The last name is the same throughout, so the case with an empty first name shows
        // "Lovelace" standing in for it.
        Student student{.firstName = c.firstName,
                        .lastName = "Lovelace",
                        .yearGroup = c.yearGroup,
                        .readingLevel = c.pupilLevel,
                        .readingAge = c.readingAge};
        EXPECT_EQ(ReadingFit::note(book, student, c.region), c.note) << c.what;
    }
}
