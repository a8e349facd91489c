/*
 * Pins down how text is trimmed, compared, counted, filtered and parsed as numbers, and how a
 * title key is built from ISBN, title and authors. The tables pair each input with its exact
 * result, and many inputs lie outside ASCII, where byte-wise handling would give a different
 * answer.
 */
#include <gtest/gtest.h>

#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Records/TitleKey.hpp"

using namespace vevuvez;

TEST(Text, TrimsUnicodeWhiteSpaceAndLineBreaks) {
    struct Case {
        std::string in, all, spacesAndTabs;
    };
    // The narrower trim also removes the no-break and em spaces but stops at a line break: from
    // "\t\nx\r\n" it takes only the tab.
    const Case cases[] = {
        {" a b ", "a b", "a b"},
        {"\t\nx\r\n", "x", "\nx\r\n"},
        {"\u00a0\u2003x\u0085", "x", "x\u0085"},
        {"\u2028x\u2029", "x", "\u2028x\u2029"},
        {"", "", ""},
        {" \t ", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::trimmed(c.in), c.all) << c.in;
        EXPECT_EQ(text::trimmedSpacesAndTabs(c.in), c.spacesAndTabs) << c.in;
    }
}

TEST(Text, CaseAndEquivalenceAreUnicodeAware) {
    EXPECT_EQ(text::lowercased("ÄÖÜ İ"), "äöü i̇");
    // Needs full case folding, since one ß has to match two letters.
    EXPECT_TRUE(text::equalsIgnoringCase("Straße", "STRASSE"));
    EXPECT_TRUE(text::canonicallyEqual("e\u0301", "\u00e9"));
    EXPECT_FALSE(text::canonicallyEqual("e", "\u00e9"));
    // Signs whose normal form is plain ASCII: the kelvin sign and the Greek question mark.
    EXPECT_TRUE(text::canonicallyEqual("20\u212a", "20K"));
    EXPECT_TRUE(text::canonicallyEqual("a;", "a\u037e"));
    EXPECT_FALSE(text::canonicallyEqual("Puffin", "Penguin"));
    // Four user-visible characters: the accented e, the thumb with its skin tone, a and b.
    EXPECT_EQ(text::graphemeCount("e\u0301👍🏽ab"), 4u);
}

TEST(TitleKey, GroupsCopiesOfOneTitle) {
    struct Case {
        std::string isbn, title, authors, key;
    };
    // An ISBN left after trimming decides the key alone and keeps its hyphens. A lone line break
    // survives that trim, so the fourth row ignores its title.
    const Case cases[] = {
        {" 978-0-14-103614-4 ", "Anything", "", "isbn:978-0-14-103614-4"},
        {"", " The Hobbit ", "J.R.R. Tolkien\n", "title:the hobbit|j.r.r. tolkien"},
        {"", "", "", "title:|"},
        {"\n", "A", "", "isbn:\n"},
        {"", "Émile", "Rousseau", "title:émile|rousseau"},
    };
    for (const auto& c : cases) EXPECT_EQ(titleKey(c.isbn, c.title, c.authors), c.key) << c.title;
}

TEST(Text, NumberReadersTakeOnlyWholeForms) {
    struct Case {
        std::string in;
        std::optional<int64_t> whole;
        std::optional<double> real;
    };
    // 9223372036854775808 is one above INT64_MAX, so only the real reader accepts it. An empty
    // optional differs from 0, so a refusal can't pass for a parsed zero.
    const Case cases[] = {
        {"42", 42, 42.0},
        {"+7", 7, 7.0},
        {"-9223372036854775808", INT64_MIN, -9223372036854775808.0},
        {"9223372036854775808", std::nullopt, 9223372036854775808.0},
        {"1700000900.25", std::nullopt, 1700000900.25},
        {"1e3", std::nullopt, 1000.0},
        {"", std::nullopt, std::nullopt},
        {"+", std::nullopt, std::nullopt},
        {"+-5", std::nullopt, std::nullopt},
        {" 5", std::nullopt, std::nullopt},
        {"5 ", std::nullopt, std::nullopt},
        {"0x10", std::nullopt, std::nullopt},
        {"inf", std::nullopt, std::nullopt},
        {"nan", std::nullopt, std::nullopt},
        {"١٢", std::nullopt, std::nullopt},  // digits of other scripts are not ASCII digits
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::wholeNumber(c.in), c.whole) << c.in;
        EXPECT_EQ(text::realNumber(c.in), c.real) << c.in;
    }
}

TEST(Text, LettersAndNumbersDropsMarksSpacesAndPunctuation) {
    EXPECT_EQ(text::lettersAndNumbers("ab-CD ef\t12_3"), "abCDef123");
    // The superscript two stays because Unicode classes it as a number; the dash goes.
    EXPECT_EQ(text::lettersAndNumbers("Ünï–côdé²"), "Ünïcôdé²");
    EXPECT_EQ(text::lettersAndNumbers("👍🏽 .,;"), "");
}
