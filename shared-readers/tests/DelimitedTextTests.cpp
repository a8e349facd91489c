#include "shared-readers/DelimitedText.hpp"

#include <gtest/gtest.h>

#include "shared-readers/Limits.hpp"
#include "shared-readers/Sheet.hpp"
#include "shared-readers/tests/TestFiles.hpp"

namespace readers {
namespace {

using Rows = DelimitedText::Rows;
using testing::TempFolder;

struct ParseCase {
    std::string input;
    char32_t separator;
    Rows rows;
};

TEST(DelimitedText, ParsesQuotingLineEndsAndBlankLines) {
    const std::vector<ParseCase> cases = {
        {"a,b\r\nc,d\r\n", ',', {{"a", "b"}, {"c", "d"}}},
        {"a,b\n\n\nc", ',', {{"a", "b"}, {"c"}}},
        {",,\n", ',', {{"", "", ""}}},
        {"  \n", ',', {{"  "}}},
        {"a,b,", ',', {{"a", "b", ""}}},
        {"\"x,\"\"y\"\"\nz\",w", ',', {{"x,\"y\"\nz", "w"}}},
        {"ab\"c\",d", ',', {{"ab\"c\"", "d"}}},
        {"\"ab\"cd,e", ',', {{"abcd", "e"}}},
        {"\"abc", ',', {{"abc"}}},
        {"\"a,b\nc", ',', {{"a,b\nc"}}},
        {"\"\",x", ',', {{"", "x"}}},
        {"\"\"\nx", ',', {{"x"}}},
        {"a,b,c\nd", ',', {{"a", "b", "c"}, {"d"}}},
        {"a;b", ',', {{"a;b"}}},
        {"", ',', {}},
        // A closing quote at the very end stops reading; the cell is kept.
        {"\"a\"", ',', {{"a"}}},
        // Quoted line breaks stay whole, a carriage return with its line feed included.
        {"\"a\r\nb\",c\r\n", ',', {{"a\r\nb", "c"}}},
        // Every newline character ends a row outside quotes.
        {"a\rb\x0B"
         "c\x0C"
         "d\xC2\x85"
         "e\xE2\x80\xA8"
         "f\xE2\x80\xA9"
         "g",
         ',',
         {{"a"}, {"b"}, {"c"}, {"d"}, {"e"}, {"f"}, {"g"}}},
        // A combining mark joins the separator or quote before it into another character.
        {"a,\xCC\x81"
         "b,c",
         ',',
         {{"a,\xCC\x81"
           "b",
           "c"}}},
        {"\"\xCC\x81"
         "a,b",
         ',',
         {{"\"\xCC\x81"
           "a",
           "b"}}},
        // Canonical equivalence: U+037E is a semicolon.
        {"a\xCD\xBE"
         "b;c",
         ';',
         {{"a", "b", "c"}}},
        {"x|y\t", '|', {{"x", "y\t"}}},
        {"a\xC3\xA9"
         "b",
         U'\u00E9',
         {{"a", "b"}}},
        {"ae\xCC\x81"
         "b",
         U'\u00E9',
         {{"a", "b"}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DelimitedText::parse(c.input, c.separator), c.rows) << "input: " << c.input;
    }
}

TEST(DelimitedText, GuessesTheSeparatorFromTheFirstFiveLines) {
    const std::vector<std::pair<std::string, char32_t>> cases = {
        {"a;b;c;d\n1,2,3,4", ','},
        {"a\tb\tc\n1\t2,3,4\td", '\t'},
        {"no separators here", ','},
        {"", ','},
        {"a|b|c\n1;2", '|'},
        {"a;b\n1;2", ';'},
        // Blank lines don't count among the five; the sixth line is not looked at.
        {"a\n\n\n\nb\nc\nd\ne\nf;g;h", ','},
        {"\n\n\na;b;c\nc\nd\ne\nf\ng,h,i,j", ';'},
        // Separators in quoted cells don't count, nor do the line breaks there end a line.
        {"\"Grimm, J., Grimm, W.\";Tales\n\"Lee, A.\";Poems", ';'},
        {"\"a\nb,c,d\n\n\n\n\";x\ny;z", ';'},
        {"\"x\"\",\"\"\";y", ';'},
        // A quote inside a cell is text, so it opens nothing.
        {"a\"b;c;d\"\n", ';'},
        // A quote left open would hide everything: then every separator counts.
        {"\"a;b;c", ';'},
        // A comma with a combining mark is not a comma.
        {",\xCC\x81,\xCC\x81;", ';'},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(DelimitedText::guessSeparator(text), expected) << "text: " << text;
    }
}

TEST(DelimitedText, DecodesUTF16UTF8ElseWindows1252) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {std::string("\xFF\xFE"
                     "a\0,\0\xE9\0\x3D\xD8\x00\xDE",
                     12),
         "a,\xC3\xA9\xF0\x9F\x98\x80"},
        {std::string("\xFE\xFF\0a\0,\0\xE9", 8), "a,\xC3\xA9"},
        // An unpaired surrogate and an odd last byte are replaced.
        {std::string("\xFF\xFE\x3D\xD8x\0y", 7), "\xEF\xBF\xBDx\xEF\xBF\xBD"},
        {"caf\xE9,b", "caf\xC3\xA9,b"},
        {"\xEF\xBB\xBF"
         "a,b",
         "a,b"},
        {"\xEF\xBB\xBF\xEF\xBB\xBF"
         "a",
         "\xEF\xBB\xBF"
         "a"},
        // Decoded as code page 1252, the mark's bytes are three characters of the first cell.
        {"\xEF\xBB\xBF"
         "a\xE9",
         "\xC3\xAF\xC2\xBB\xC2\xBF"
         "a\xC3\xA9"},
        {"\x80\x85\x96\x9F", "\xE2\x82\xAC\xE2\x80\xA6\xE2\x80\x93\xC5\xB8"},
        // The five bytes the code page leaves unassigned are the C1 controls of the same numbers.
        {"x\x81\x8D\x8F\x90\x9D", "x\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},
        // Overlong forms and surrogates are not UTF-8.
        {"\xC0\xAF", "\xC3\x80\xC2\xAF"},
        {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(DelimitedText::decode(bytes), text);
    }
}

TEST(DelimitedText, ReadsAFileWithTheGivenOrGuessedSeparator) {
    TempFolder folder;
    const auto file = folder.write("list.csv",
                                   "\xEF\xBB\xBF"
                                   "a;b\nc;d\n");
    EXPECT_EQ(DelimitedText::rows(file), (Rows{{"a", "b"}, {"c", "d"}}));
    EXPECT_EQ(DelimitedText::rows(file, U','), (Rows{{"a;b"}, {"c;d"}}));
    EXPECT_EQ(DelimitedText::rows(folder.write("latin.csv", "x,caf\xE9\n")), (Rows{{"x", "caf\xC3\xA9"}}));
    EXPECT_THROW(DelimitedText::rows(folder.path() / "missing.csv"), std::filesystem::filesystem_error);
}

TEST(DelimitedText, RefusesMoreCellsOrLongerCellsThanASheetTakes) {
    const std::string longCell(limits::maxCellBytes + 1, 'x');
    EXPECT_EQ(DelimitedText::parse(longCell.substr(1), ',').at(0).at(0).size(), limits::maxCellBytes);
    EXPECT_THROW(DelimitedText::parse(longCell, ','), DataSourceError);
    EXPECT_THROW(DelimitedText::parse("\"" + longCell, ','), DataSourceError);

    // Blank lines make no cells, so they don't count.
    const std::string atLimit(limits::maxCellsPerSheet - 1, ',');
    EXPECT_EQ(DelimitedText::parse(atLimit + "\n\n\n", ',').at(0).size(), limits::maxCellsPerSheet);
    try {
        DelimitedText::parse(atLimit + ",", ',');
        FAIL() << "no error";
    } catch (const DataSourceError& e) {
        EXPECT_EQ(e, DataSourceError::unreadable());
        EXPECT_FALSE(e.reason().empty());
    }
}

}  // namespace
}  // namespace readers
