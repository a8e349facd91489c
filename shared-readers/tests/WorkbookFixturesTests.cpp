// Workbooks written by real programs (fixtures/make-fixtures.sh remakes them).

#include "shared-readers/Workbook.hpp"

#include "shared-readers/TabularFile.hpp"
#include "shared-readers/WorkbookLimits.hpp"
#include "shared-readers/tests/WorkbookTestSupport.hpp"

#include <gtest/gtest.h>

namespace readers {
namespace {

using namespace readers::testing;
using Rows = std::vector<std::vector<std::string>>;

std::vector<Sheet> readFixture(const std::string& name) { return Spreadsheet::read(fixture(name)); }

// The hidden sheet must be missing from the result, and formula cells give their cached values.
// The last row is padded with empty strings to the width of the others.
TEST(WorkbookFixtures, xlsxwriter) {
    // The 1904 date system, a hidden sheet, a rich string, custom formats, cached formula values.
    EXPECT_EQ(readFixture("xlsxwriter.xlsx"),
              (std::vector<Sheet>{{"Data",
                                   {{"Title", "Count", "Price", "Added", "Time", "Code", "Flag"},
                                    {"Hello World", "000123", "1.5", "2024-01-02", "12:00:00", "007", "TRUE"},
                                    {"ab", "246", "2.25", "2024-01-02 18:00", "150000000000000000000", "0.3", "FALSE"},
                                    {"", "", "far", "", "", "", ""}}}}));
}

// A single sheet is expected, and a date with a time is given to the minute.
TEST(WorkbookFixtures, openpyxl) {
    EXPECT_EQ(readFixture("openpyxl.xlsx"),
              (std::vector<Sheet>{{"Visible", {{"Name", "Joined"}, {"Ann", "2023-09-01 08:15"}}}}));
}

// Merges, a comment, a wide gap and a hidden sheet; ods keeps the text on display, xlsx the values.
Rows libreOfficeBooks(const std::string& added) {
    Rows rows = {{"Title", "Author", "", "Added", "Due"},
                 {"Moby Dick", "Merged author", "", added, "2024-03-29 09:30"},
                 {"Emma", "007"},
                 {"Same", "Row"},
                 {"Same", "Row"},
                 {"Same", "Row"},
                 {"", "", "", "", "", "", "", "", "", "far right"}};
    // Rows come back padded to the widest one in their sheet. The last row has nine empty cells
    // before its text, which makes ten, so even the short rows end up with ten cells.
    for (auto& row : rows) {
        row.resize(10);
    }
    return rows;
}

TEST(WorkbookFixtures, libreOffice) {
    // Two columns only: the padding goes by each sheet, not by the whole workbook.
    const Sheet pupils{"Pupils", {{"Name", "Class"}, {"Ann", "7"}}};
    EXPECT_EQ(readFixture("libreoffice.ods"), (std::vector<Sheet>{{"Books", libreOfficeBooks("15/03/2024")}, pupils}));
    EXPECT_EQ(readFixture("libreoffice.xlsx"), (std::vector<Sheet>{{"Books", libreOfficeBooks("2024-03-15")}, pupils}));
}

TEST(WorkbookFixtures, rowsKeepTheirNumbersPastBlankOnes) {
    // LibreOffice's workbooks of a class list with blank lines (one row of empty cells); xlsxwriter's gap.
    for (const auto* name : {"blank-rows.ods", "blank-rows.xlsx"}) {
        const auto sheets = readFixture(name);
        ASSERT_EQ(sheets.size(), 1u) << name;
        // Rows 3, 5 and 6 are blank and left out, so the five rows kept carry the numbers they had
        // in the sheet.
        EXPECT_EQ(sheets[0].lines, (std::vector<std::int64_t>{1, 2, 4, 7, 8})) << name;
        ASSERT_EQ(sheets[0].rows.size(), 5u) << name;
        EXPECT_EQ(sheets[0].rows[3][0], "S3") << name;
        // line takes an index into rows: the fourth row kept, at index 3, sits on row 7 of the
        // sheet.
        EXPECT_EQ(sheets[0].line(3), 7) << name;
    }
    // The fourth row kept comes from row 7, after three blank ones.
    EXPECT_EQ(readFixture("xlsxwriter.xlsx")[0].lines, (std::vector<std::int64_t>{1, 2, 3, 7}));
    const auto gapless = readFixture("openpyxl.xlsx")[0];
    // With no gaps lines stays empty, and line falls back to the index plus one, so index 1 gives
    // 2.
    EXPECT_TRUE(gapless.lines.empty());
    EXPECT_EQ(gapless.line(1), 2);
}

TEST(WorkbookFixtures, gnumeric) {
    // Both formats must give the same rows: here the dates and numbers displayed in the ods file
    // match what is made of the xlsx values.
    const Rows rows = {{"Name", "Born", "Score"}, {"Ada", "2011-05-04", "3.5"}, {"Bo", "2012-11-30", "10"}};
    for (const auto* name : {"gnumeric.xlsx", "gnumeric.ods"}) {
        EXPECT_EQ(readFixture(name), (std::vector<Sheet>{{"gnumeric.csv", rows}})) << name;
    }
}

TEST(WorkbookFixtures, theTabularEntryHandsWorkbooksOver) {
    // The semicolon must make no difference, since a workbook has no separator to choose.
    for (const auto* name : {"libreoffice.ods", "libreoffice.xlsx"}) {
        EXPECT_EQ(TabularFile::read(fixture(name), U';'), readFixture(name)) << name;
    }
}

TEST(WorkbookFixtures, aMemberBombFailsWithBoundedMemory) {
    // Tests in the same process share one peak, so it is reset before measuring. Where it can't be
    // read, before is empty and only the reason is checked.
    resetPeakMemory();
    const auto before = peakMemory();
    EXPECT_NE(unreadableReason([] { readFixture("bomb-member.xlsx"); }).find("a member holds more than"),
              std::string::npos);
    if (before) {
        // The member is parsed as it is inflated, never held whole.
        EXPECT_LT(peakAbove(*before), std::size_t{32} << 20);
    }
}

TEST(WorkbookFixtures, anArchiveBombFailsWithBoundedMemory) {
    resetPeakMemory();
    const auto before = peakMemory();
    // This reason is about the members taken together, where the test above expects the limit on a
    // single member. Memory is held to the same 32 MiB.
    EXPECT_NE(unreadableReason([] { readFixture("bomb-archive.xlsx"); }).find("together"), std::string::npos);
    if (before) {
        EXPECT_LT(peakAbove(*before), std::size_t{32} << 20);
    }
}

}  // namespace
}  // namespace readers
