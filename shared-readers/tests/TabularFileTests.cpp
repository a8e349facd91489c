/*
 * Checks that TabularFile turns files of several formats into named sheets of UTF-8 rows, and that
 * it picks the reader by extension. Delimited text comes mostly from fixtures that hold the same
 * small table in different separators, encodings and line ends, all compared with booksRows. Cases
 * that depend on a file's name or on odd contents are written to a TempFolder instead.
 */
#include "shared-readers/TabularFile.hpp"

#include <gtest/gtest.h>

#include "shared-readers/Files.hpp"
#include "shared-readers/MARCFile.hpp"
#include "shared-readers/tests/TestFiles.hpp"

namespace readers {
namespace {

using Rows = std::vector<std::vector<std::string>>;
using testing::fixture;
using testing::TempFolder;

// The rows are in UTF-8 whatever the file's encoding. The line break is a parameter because one
// inside a quoted cell is kept as the file has it, not normalised. The price is split into two
// literals because a hex escape takes every hex digit that follows, so the 5 would otherwise
// become part of \xAC.
Rows booksRows(const std::string& lineBreak) {
    return {
        {"Title", "Author", "ISBN", "Notes"},
        {"Caf\xC3\xA9 au lait", "Bront\xC3\xAB, Emily", "0012345678",
         "Price \xE2\x82\xAC"
         "5 \xE2\x80\x93 signed"},
        {"The \"Quiet\" Year", "Ng; Li", "9780140449136", "Line one" + lineBreak + "Line two"},
        {"Tab\there", "", "", "|bar|"},
    };
}

TEST(TabularFile, ReadsSpreadsheetExportsInEachSeparatorEncodingAndLineEnd) {
    const std::vector<std::pair<std::string, std::string>> files = {
        {"books-comma-utf8.csv", "\n"},        {"books-semicolon-utf8.csv", "\n"},   {"books-tab-utf8.tsv", "\n"},
        {"books-comma-cp1252.csv", "\n"},      {"books-semicolon-cp1252.csv", "\n"}, {"books-comma-utf8-bom.csv", "\n"},
        {"books-comma-utf8-crlf.csv", "\r\n"}, {"books-comma-utf8-cr.csv", "\r"},
    };
    for (const auto& [name, lineBreak] : files) {
        const auto sheets = TabularFile::read(fixture("text/" + name));
        // Stops the test before sheets[0] is read from an empty result.
        ASSERT_EQ(sheets.size(), 1u) << name;
        EXPECT_EQ(sheets[0].name, files::nameWithoutExtension(name));
        EXPECT_EQ(sheets[0].rows, booksRows(lineBreak)) << name;
    }
}

TEST(TabularFile, KeepsAByteOrderMarkThatCodePage1252HadToDecode) {
    auto expected = booksRows("\n");
    // The mark's bytes EF BB BF are three separate characters in code page 1252, and each takes
    // two bytes in UTF-8, so six bytes come before Title.
    expected[0][0] = "\xC3\xAF\xC2\xBB\xC2\xBFTitle";
    EXPECT_EQ(TabularFile::read(fixture("text/books-comma-cp1252-bom.csv"))[0].rows, expected);
}

TEST(TabularFile, EndsRowsAtLineSeparators) {
    // The separator is U+2028, E2 80 A8 in UTF-8. It ends rows here, yet the one inside a cell
    // stays part of the text.
    EXPECT_EQ(
        TabularFile::read(fixture("text/books-u2028.csv"))[0].rows,
        (Rows{{"Title", "Author"}, {"Caf\xC3\xA9", "Bront\xC3\xAB, Emily"}, {"Line one\xE2\x80\xA8Line two", "x"}}));
}

TEST(TabularFile, RowsKeepTheirLinesPastBlankOnes) {
    const auto sheet = TabularFile::read(fixture("text/pupils-blank-lines.csv")).front();
    // ",," stays a row of empty cells; a line break inside quotes stays in its row, as in a spreadsheet.
    EXPECT_EQ(sheet.lines, (std::vector<std::int64_t>{1, 2, 4, 5, 7, 8}));
    ASSERT_EQ(sheet.rows.size(), 6u);
    EXPECT_EQ(sheet.rows[4][1], "Cy\non two lines");
    EXPECT_TRUE(TabularFile::read(fixture("text/books-comma-utf8.csv")).front().lines.empty());
}

TEST(TabularFile, ChoosesTheReaderByExtension) {
    TempFolder folder;
    const auto emptyCSV = folder.write("Books 2024.csv", "");
    // An empty file still gives one sheet, with its name and no rows.
    EXPECT_EQ(TabularFile::read(emptyCSV), (std::vector<Sheet>{{"Books 2024", {}}}));
    // Only the last extension is taken off the name, and its case doesn't matter.
    EXPECT_EQ(TabularFile::read(folder.write("Books.2024.TXT", "a;b"))[0], (Sheet{"Books.2024", {{"a", "b"}}}));
    // A separator passed by the caller wins over detection: with a semicolon given, the bar stays
    // in the cell.
    EXPECT_EQ(TabularFile::read(folder.write("list", "a|b"), U';')[0], (Sheet{"list", {{"a|b"}}}));

    const auto json = folder.write("data.json", "{\"a\": 1}");
    // canRead doesn't guard read: an unknown extension is reported as unsupported but is still
    // read as delimited text.
    EXPECT_FALSE(TabularFile::canRead(json));
    EXPECT_EQ(TabularFile::read(json)[0].rows, (Rows{{"{\"a\": 1}"}}));

    // Numbers files are refused before they are opened.
    EXPECT_TRUE(TabularFile::canRead(folder.path() / "report.NUMBERS"));
    // EXPECT_THROW checks only the type, so the inner handler compares the error itself and throws
    // it again. The file was never created, so an attempt to open it would show up as a different
    // error.
    EXPECT_THROW(
        try { TabularFile::read(folder.path() / "report.NUMBERS"); } catch (const DataSourceError& e) {
            EXPECT_EQ(e, DataSourceError::numbersUnavailable());
            throw;
        },
        DataSourceError);

    // A MARC file is read by its contents, whatever its MARC extension says.
    const auto xmlAsMrc = folder.write("records.mrc", files::contents(fixture("marc/specials.marcxml")));
    const auto isoAsXml = folder.write("records.MARCXML", files::contents(fixture("marc/specials.mrc")));
    const auto expected = MARCFile::read(fixture("marc/specials.mrc"))[0].rows;
    // The separator has no effect on a MARC file.
    EXPECT_EQ(TabularFile::read(xmlAsMrc, U';'), (std::vector<Sheet>{{"records", expected}}));
    EXPECT_EQ(TabularFile::read(isoAsXml)[0].rows, expected);
    EXPECT_THROW(TabularFile::read(folder.write("empty.marc", "")), DataSourceError);

    // Workbooks never fall through to delimited text.
    EXPECT_THROW(TabularFile::read(folder.write("plain.xlsx", "a,b\n")), DataSourceError);

    // A missing file and a folder raise the file system's own error, not a DataSourceError, so
    // callers have to handle both kinds.
    EXPECT_THROW(TabularFile::read(folder.path() / "missing.csv"), std::filesystem::filesystem_error);
    EXPECT_THROW(TabularFile::read(folder.path()), std::filesystem::filesystem_error);
}

TEST(TabularFile, KnowsItsExtensions) {
    // The vectors are compared in order, so reordering the extensions fails this test too.
    EXPECT_EQ(TabularFile::supportedExtensions(),
              (std::vector<std::string>{"csv", "tsv", "txt", "tab", "xlsx", "xlsm", "ods", "numbers", "mrc", "marc",
                                        "marcxml"}));
    for (const char* name : {"a.CSV", "a.b.tab", "x.Xlsm", "y.ods", "z.Marc", "w.marcxml"}) {
        EXPECT_TRUE(TabularFile::canRead(name)) << name;
    }
    // Only the last extension of the last path component counts, so a folder named like a CSV file
    // doesn't make the file inside it readable.
    for (const char* name : {"README", "a.csv.bak", "a.", "folder.csv/file"}) {
        EXPECT_FALSE(TabularFile::canRead(name)) << name;
    }
}

}  // namespace
}  // namespace readers
