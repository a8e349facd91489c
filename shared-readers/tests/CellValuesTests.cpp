/*
 * Pins down how the text stored in a workbook cell becomes the text shown to the user. The tests
 * build up from the parts to the whole: numbers under a format, the choice between date and plain
 * number, escapes inside strings, and finally cellValue, which takes a cell's type, stored text
 * and style. Each test walks a table of cases and calls static functions of ExcelReader directly,
 * so no archive or file is involved and the cases share no state.
 */
#include "shared-readers/ExcelReader.hpp"

#include "shared-readers/tests/WorkbookTestSupport.hpp"

#include <gtest/gtest.h>

namespace readers {
namespace {

using Format = ExcelReader::NumberFormat;
using testing::bytesOf;

// A serial counts days from 1899-12-30, so 1 is 1899-12-31 and 61 is 1900-03-01, with no 29
// February 1900 in between. The fraction is the time of day: 0.75 is 18:00:00. Text that is not a
// number comes back unchanged, and one too large for a double reads "inf" even in a date format.
TEST(CellValues, numberCellsByFormat) {
    const struct {
        const char* text;
        // The id and, where the workbook gives one, the format code; with nullopt the id alone
        // decides.
        Format format;
        // Moves day 0 to 1904-01-01, which is 1462 days later: 44927 reads 2023-01-01 without it
        // and 2027-01-02 with it.
        bool date1904;
        const char* expected;
    } cases[] = {
        {"44927", {14, std::nullopt}, false, "2023-01-01"},
        {"44927", {14, std::nullopt}, true, "2027-01-02"},
        {"0", {14, std::nullopt}, true, "1904-01-01"},
        {"1", {14, std::nullopt}, false, "1899-12-31"},
        {"61", {14, std::nullopt}, false, "1900-03-01"},
        {"0.5", {164, "h:mm"}, false, "12:00:00"},
        {"44927.75", {165, "yyyy-mm-dd hh:mm"}, false, "2023-01-01 18:00"},
        {"44927.75", {22, std::nullopt}, false, "2023-01-01 18:00"},
        // Built-in time formats give the time of day; 46 gives the whole duration in hours.
        {"0.75", {20, std::nullopt}, false, "18:00:00"},
        {"0.5729166666666666", {21, std::nullopt}, false, "13:45:00"},
        {"45292.573263888889", {18, std::nullopt}, false, "13:45:30"},
        {"0.0104166666666667", {45, std::nullopt}, false, "00:15:00"},
        {"0.25", {47, std::nullopt}, false, "06:00:00"},
        {"1.5", {46, std::nullopt}, false, "36:00:00"},
        {"-0.5", {46, std::nullopt}, false, "-12:00:00"},
        {"1.5", {164, "[h]:mm:ss"}, false, "36:00:00"},
        {"2.25", {164, "[mm]:ss"}, false, "54:00:00"},
        {"45292.5", {164, "hh:mm:ss"}, false, "12:00:00"},
        {"45292.5", {164, "[Magenta]hh:mm"}, false, "12:00:00"},
        {"45292.5", {164, "mmm"}, false, "2024-01-01"},
        {"45292.99999", {22, std::nullopt}, false, "2024-01-01 23:59"},  // 23:59:59, seconds not shown
        {"0.5", {164, "[h]:mm"}, false, "12:00:00"},
        {"45000.25", {164, "[$-409]h:mm AM/PM"}, false, "06:00:00"},
        {"45000", {164, "dd/mm/yyyy"}, false, "2023-03-15"},
        {"-0.25", {164, "hh:mm:ss"}, false, "18:00:00"},
        {"0.1", {0, std::nullopt}, false, "0.1"},
        {"1E+20", {0, std::nullopt}, false, "100000000000000000000"},
        {"1.5E20", {0, std::nullopt}, false, "150000000000000000000"},
        {"0.30000000000000004", {0, std::nullopt}, false, "0.3"},
        {"1E-7", {0, std::nullopt}, false, "0.0000001"},
        {"-1E-7", {0, std::nullopt}, false, "-0.0000001"},
        {"3.14159265358979323", {0, std::nullopt}, false, "3.14159265358979"},
        {"12345678901234567", {0, std::nullopt}, false, "12345678901234567"},
        {"007", {0, std::nullopt}, false, "007"},
        {"12.0", {0, std::nullopt}, false, "12"},
        {"1.2E1", {0, std::nullopt}, false, "12"},
        {"-0.0", {0, std::nullopt}, false, "0"},
        {"+5", {0, std::nullopt}, false, "5"},
        {"1.5", {2, "0.00"}, false, "1.5"},
        {"2.25", {164, "[Red]0.00"}, false, "2.25"},
        {"2.25", {164, "0.00;[Red]-0.00"}, false, "2.25"},
        {"5", {164, "0.0 \"m\""}, false, "5"},
        {"123", {164, "000000"}, false, "000123"},
        {"-123", {164, "000000"}, false, "-123"},
        {"1.5", {164, "000000"}, false, "1.5"},
        {"1234567", {164, "000"}, false, "1234567"},
        {"abc", {14, std::nullopt}, false, "abc"},
        {"abc", {164, "000000"}, false, "abc"},
        {" 1", {0, std::nullopt}, false, " 1"},
        {"1e400", {0, std::nullopt}, false, "inf"},
        {"1e400", {14, std::nullopt}, false, "inf"},
    };
    for (const auto& c : cases) {
        // Names the failing case by its code, or as "id 14" when it has none.
        SCOPED_TRACE(std::string(c.text) + " " + c.format.code.value_or("id " + std::to_string(c.format.id)));
        EXPECT_EQ(ExcelReader::cellText(c.text, c.format, c.date1904), c.expected);
    }
}

// With an empty code the id decides: 14 and 22 are dates, 13 and 23 are not. For id 164 the code
// decides, and its date letters don't count when quoted, escaped by a backslash or part of a
// colour such as [Red], while [h] does count.
TEST(CellValues, dateFormats) {
    const struct {
        std::int64_t id;
        const char* code;
        bool date;
    } cases[] = {
        {14, "", true},
        {22, "", true},
        {45, "", true},
        {47, "", true},
        {13, "", false},
        {23, "", false},
        {164, "mm:ss", true},
        {164, "d/m/yyyy", true},
        {164, "[h]:mm", true},
        {164, "dd/mm/yyyy", true},
        {164, "[$-409]h:mm AM/PM", true},
        {164, "0.00", false},
        {164, "#,##0", false},
        {164, "0%", false},
        {164, "General", false},
        {164, "GENERAL", false},
        {164, "0.0 \"m\"", false},
        {164, "[Red]0.00", false},
        {164, "0.00;[Red]-0.00", false},
        {164, "\\d0", false},
        {164, "0 \\m\\s", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExcelReader::isDateFormat(c.id, c.code), c.date) << c.id << " " << c.code;
    }
}

// An escape is _x, four hex digits and _, and it is decoded once: _x005F_ gives an underscore that
// does not start another escape, so _x005F_x000D_ stays the text _x000D_. Two surrogate escapes in
// a row make one character, and an unpaired one becomes U+FFFD. Anything that misses the exact
// form, a capital X included, stays as it is.
TEST(CellValues, escapesInStrings) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain_x_text", "plain_x_text"},
        {"tab_x0009_lf_x000a_cr_x000D_", "tab\tlf\ncr\r"},
        // Other control characters are dropped.
        {"a_x0000_b_x001F_c_x0007__x007F_", "abc"},
        {"_x005F__x005F_", "__"},
        {"_x005F_x000D_", "_x000D_"},
        {"_x00E9__x20AC_", "\xC3\xA9\xE2\x82\xAC"},
        {"_xD83D__xDE00_", "\xF0\x9F\x98\x80"},
        {"_xD83D_x", "\xEF\xBF\xBDx"},
        {"_xDE00_", "\xEF\xBF\xBD"},
        {"_x00G1_ _x12_ _X0041_ _x0041", "_x00G1_ _x12_ _X0041_ _x0041"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(ExcelReader::unescaped(text), expected) << text;
    }
    // The escape is split between two t elements, so it is found only if the texts are joined
    // before they are unescaped. Markup inside CDATA is plain text.
    const auto strings = ExcelReader::sharedStrings(
        bytesOf("<sst><si><t>a_x</t><t>000D_b</t></si><si><r><t><![CDATA[<b> & c]]></t></r></si></sst>"));
    EXPECT_EQ(strings, (std::vector<std::string>{"a\rb", "<b> & c"}));
}

TEST(CellValues, cellsByType) {
    // Cells of type s hold an index into this list. 3 is past the end, and like -1, 1.0 or an
    // empty index it gives an empty cell, not a failure.
    const std::vector<std::string> strings = {"zero", "one", "two"};
    // A cell's style is an index into this list: style 2 is the code 000, so 7 reads 007. Styles 9
    // and -1 lie outside it, and the number then reads without a format.
    const std::vector<Format> formats = {{0, std::nullopt},  {14, std::nullopt}, {164, "000"},
                                         {22, std::nullopt}, {21, std::nullopt}, {46, std::nullopt}};
    // The style matters for numbers and ISO dates, while text keeps its characters: 007 as an
    // inline string stays 007 in a date style. In style 5, hours as a duration,
    // 1899-12-31T12:00:00 is serial 1.5 and reads 36:00:00.
    const struct {
        const char* type;
        const char* text;
        std::int64_t style;
        const char* expected;
    } cases[] = {
        {"s", "1", 0, "one"},
        {"s", "+2", 0, "two"},
        {"s", "3", 0, ""},
        {"s", "-1", 0, ""},
        {"s", " 1", 0, ""},
        {"s", "", 0, ""},
        {"s", "1.0", 0, ""},
        {"b", "1", 0, "TRUE"},
        {"b", "0", 0, "FALSE"},
        {"b", "true", 0, "FALSE"},
        {"n", "", 1, ""},
        {"n", "44927", 1, "2023-01-01"},
        {"n", "7", 2, "007"},
        {"n", "44927", 9, "44927"},
        {"n", "44927", -1, "44927"},
        {"str", "ab", 1, "ab"},
        {"inlineStr", "007", 1, "007"},
        {"str", "a_x000D__x000A_b", 0, "a\r\nb"},
        {"inlineStr", "_x005F_x0041_", 0, "_x0041_"},
        {"e", "#DIV/0!", 0, "#DIV/0!"},
        // An ISO moment reads as the serial of that moment would in the cell's format.
        {"d", "2024-01-02T00:00:00", 1, "2024-01-02"},
        {"d", "2024-01-02T18:00:00Z", 3, "2024-01-02 18:00"},
        {"d", "2024-01-02T18:00:00.5+02:00", 1, "2024-01-02"},
        {"d", "2024-01-02T18:00:00", 0, "2024-01-02 18:00"},
        {"d", "2024-01-02", 0, "2024-01-02"},
        {"d", "13:45:30", 4, "13:45:30"},
        {"d", "T13:45:30", 0, "13:45:30"},
        {"d", "1899-12-31T12:00:00", 5, "36:00:00"},
        {"d", "not a date", 1, "not a date"},
        {"d", "2024-13-02", 1, "2024-13-02"},
        {"x", "44927", 1, "44927"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExcelReader::cellValue(c.type, c.text, strings, formats, c.style, false), c.expected)
            << c.type << " " << c.text << " style " << c.style;
    }
}

}  // namespace
}  // namespace readers
