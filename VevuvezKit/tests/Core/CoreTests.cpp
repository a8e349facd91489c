/*
 * Checks dates, Base64, JSON readers and plural forms against literal expected values.
 * Table-driven tests stream the input or language into the failure message, so a broken row can be
 * told from its neighbours. The translation test differs from the rest: it writes language files
 * into a temporary folder and registers that folder with the translator. The translator is reached
 * through static calls, so that test resets it both before and after its work.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "VevuvezKit/Core/Date.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/tests/Support/TestSupport.hpp"

using namespace vevuvez;

// 2001-01-01 lies 11323 days after 1970-01-01, and 11323 × 86400 is 978307200. The second check
// goes the other way, and its half second is exact in binary, so no rounding can hide a wrong
// offset.
TEST(Date, ScalesDifferByTheReferenceOffset) {
    Date d = Date::fromSince2001(0);
    EXPECT_DOUBLE_EQ(d.secondsSince1970, 978307200.0);
    EXPECT_DOUBLE_EQ(Date(978307200.5).since2001(), 0.5);
}

TEST(Date, DatabaseValueTruncatesTowardZero) {
    struct Case {
        double in;
        int64_t out;
    };
    // -1.9 tells truncation from flooring, which would give -2, and 1700000000.999 tells it from
    // rounding up.
    for (auto c : {Case{1.9, 1}, Case{-1.9, -1}, Case{0.0, 0}, Case{1700000000.999, 1700000000}}) {
        EXPECT_EQ(Date(c.in).databaseValue(), c.out) << c.in;
    }
}

TEST(Base64, RoundTripsAndRejectsMalformedText) {
    struct Case {
        std::string plain, encoded;
    };
    // One, two and three input bytes give two, one and no padding signs. The last case passes its
    // length of 3 because a plain C string would end at the zero byte, and its encoding needs the
    // alphabet's slash.
    for (const auto& c : {Case{"", ""}, Case{"f", "Zg=="}, Case{"fo", "Zm8="}, Case{"foo", "Zm9v"},
                          Case{"foobar", "Zm9vYmFy"}, Case{std::string("\xff\x00\x10", 3), "/wAQ"}}) {
        EXPECT_EQ(base64Encode(std::string_view(c.plain)), c.encoded);
        auto back = base64Decode(c.encoded);
        // Empty text must decode to a present but empty result, so success is tested apart from
        // content, and before the dereference below.
        ASSERT_TRUE(back);
        EXPECT_EQ(std::string(back->begin(), back->end()), c.plain);
    }
    for (const char* bad : {"Zg", "Zg=", "Z===", "Zg==Zg==", "Zm9*", "=Zm9"}) {
        EXPECT_FALSE(base64Decode(bad)) << bad;
    }
}

TEST(JsonReaders, AreStrictAndNameTheMember) {
    Json obj = parseJson(R"({"n": 3, "f": 2.5, "big": 1e30, "s": "x", "nul": null, "b": true, "whole": 4.0})");
    // A number counts as whole by value, not spelling: 4.0 reads as 4, while 2.5 has a fraction
    // and 1e30 exceeds the 64-bit range. An optional read treats null like an absent member, but a
    // required read throws on it.
    EXPECT_EQ(json::read<int64_t>(obj, "n"), 3);
    EXPECT_EQ(json::read<int64_t>(obj, "whole"), 4);
    EXPECT_THROW(json::read<int64_t>(obj, "f"), DecodingError);
    EXPECT_THROW(json::read<int64_t>(obj, "big"), DecodingError);
    EXPECT_THROW(json::read<int64_t>(obj, "s"), DecodingError);
    EXPECT_FALSE(json::readOptional<std::string>(obj, "nul"));
    EXPECT_FALSE(json::readOptional<std::string>(obj, "absent"));
    try {
        json::read<std::string>(obj, "nul");
        FAIL();
    } catch (const DecodingError& e) {
        EXPECT_EQ(e.path(), "nul");
    }
    EXPECT_THROW(parseJson("{"), DecodingError);
}

TEST(Plural, PicksTheFormByCount) {
    struct Case {
        int64_t n;
        const char* out;
    };
    for (auto c : {Case{1, "1 student"}, Case{0, "0 students"}, Case{2, "2 students"}, Case{-1, "-1 students"}}) {
        EXPECT_EQ(VevuvezLocalisation::plural(c.n, "%@ student", "%@ students"), c.out);
    }
}

// The language's own forms come from the table's plural sections, keyed by the English text for
// other counts; what the table lacks falls back to that text's translation.
TEST(Plural, TakesTheLanguagesFormsFromTheTable) {
    vevuvez::testing::TempFolder folder;
    std::filesystem::create_directories(folder.path / "Resources/Localization");
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // translator is given the folder. The directories must exist first, since a stream creates
    // none and fails silently by default.
    std::ofstream(folder.path / "Resources/Localization/ru.json") << R"({
        "strings": {"%@ book": "%@ книга", "%@ books": "%@ книг", "1 child loved this": "Понравилось 1 ребёнку",
                    "%@ children loved this": "Понравилось %@ детям", "%@ book lent to %@.": "%@ книга выдана: %@.",
                    "%@ books lent to %@.": "%@ книг выдано: %@."},
        "plural.few": {"%@ books": "%@ книги", "%@ books lent to %@.": "%@ книги выданы: %@."},
        "plural.one": {"%@ children loved this": "Понравилось %@ ребёнку"}})";
    std::ofstream(folder.path / "Resources/Localization/fr.json")
        << R"({"strings": {"%@ book": "%@ livre", "%@ books": "%@ livres"}})";
    std::ofstream(folder.path / "Resources/Localization/ja.json")
        << R"({"strings": {"%@ book": "%@ 冊の本", "%@ books": "%@ 冊"}})";
    ostrin::Translator::reset();
    ostrin::Translator::addSource({folder.path, "Resources/Localization"});
    struct Case {
        ostrin::AppLanguage language;
        int64_t n;
        const char *one, *other, *out;
    };
    using enum ostrin::AppLanguage;
    // Russian picks by the last digits: 21 goes with 1, 22 with 2, but 11 with 5. "1 child loved
    // this" has its number fixed, so 21 needs the plural.one entry stored under the other English
    // text. For 3 children there is no plural.few entry, so the plain translation serves. French
    // counts 0 as singular, and Japanese uses the general form even for 1.
    const Case cases[] = {
        {russian, 1, "%@ book", "%@ books", "1 книга"},
        {russian, 2, "%@ book", "%@ books", "2 книги"},
        {russian, 5, "%@ book", "%@ books", "5 книг"},
        {russian, 11, "%@ book", "%@ books", "11 книг"},
        {russian, 21, "%@ book", "%@ books", "21 книга"},
        {russian, 22, "%@ book", "%@ books", "22 книги"},
        {russian, 1, "1 child loved this", "%@ children loved this", "Понравилось 1 ребёнку"},
        {russian, 21, "1 child loved this", "%@ children loved this", "Понравилось 21 ребёнку"},
        {russian, 3, "1 child loved this", "%@ children loved this", "Понравилось 3 детям"},
        // Not in the table: the English choice.
        {russian, 2, "%@ loan", "%@ loans", "2 loans"},
        {russian, 1, "%@ loan", "%@ loans", "1 loan"},
        {french, 0, "%@ book", "%@ books", "0 livre"},
        {french, 2, "%@ book", "%@ books", "2 livres"},
        {japanese, 1, "%@ book", "%@ books", "1 冊"},
        {english, 1, "%@ book", "%@ books", "1 book"},
        {english, 0, "%@ book", "%@ books", "0 books"},
    };
    for (const auto& c : cases) {
        ostrin::Translator::setLanguage(c.language, std::nullopt);
        EXPECT_EQ(VevuvezLocalisation::plural(c.n, c.one, c.other), c.out)
            << ostrin::AppLanguages::rawValue(c.language) << " " << c.n << " " << c.other;
    }
    ostrin::Translator::setLanguage(russian, std::nullopt);
    // The count fills the first placeholder and the listed argument the second; 3 selects the
    // plural.few text.
    EXPECT_EQ(VevuvezLocalisation::plural(3, "%@ book lent to %@.", "%@ books lent to %@.", {"Ann Lee"}),
              "3 книги выданы: Ann Lee.");
    ostrin::Translator::setLanguage(english, std::nullopt);
    EXPECT_EQ(VevuvezLocalisation::plural(1, "%@ book lent to %@.", "%@ books lent to %@.", {"Ann Lee"}),
              "1 book lent to Ann Lee.");
    ostrin::Translator::reset();
}
