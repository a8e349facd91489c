/*
 * Builds small OpenDocument spreadsheets as XML text, zips them in memory and checks what
 * ExcelReader::readODS makes of them. The string helpers nest: cells go into a row, rows into a
 * table, tables into a document, and readContent packs the result as content.xml. rowsOf wraps
 * that whole path for tests that need the rows of just one table. Results are compared as plain
 * strings, while refusals go through unreadableReason, which fails the test if no DataSourceError
 * comes out.
 */
#include "shared-readers/ExcelReader.hpp"

#include "shared-readers/Workbook.hpp"
#include "shared-readers/WorkbookLimits.hpp"
#include "shared-readers/tests/WorkbookTestSupport.hpp"

#include <gtest/gtest.h>

namespace readers {
namespace {

using namespace readers::testing;
using Rows = std::vector<std::vector<std::string>>;

// Declares the prefixes that the other helpers use, so that their fragments parse. Any further
// prefix must be declared inside the fragment, as the link case does for xlink.
std::string content(const std::string& body, const std::string& styles = "") {
    return R"(<?xml version="1.0" encoding="UTF-8"?><office:document-content )"
           R"(xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" )"
           R"(xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" )"
           R"(xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" )"
           R"(xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0">)"
           "<office:automatic-styles>" +
           styles + "</office:automatic-styles><office:body><office:spreadsheet>" + body +
           "</office:spreadsheet></office:body></office:document-content>";
}

// The attributes replace the default rather than add to it: a caller that passes a style must also
// pass table:name, and an empty string gives a table with no name at all.
std::string table(const std::string& rows, const std::string& attributes = R"(table:name="T")") {
    return "<table:table " + attributes + ">" + rows + "</table:table>";
}

// The text goes in unescaped, which lets callers pass markup such as text:s or nested spans. Empty
// text gives a self-closed cell without a paragraph, not a cell with an empty one.
std::string cell(const std::string& text, const std::string& attributes = "") {
    if (text.empty()) {
        return "<table:table-cell " + attributes + "/>";
    }
    return "<table:table-cell " + attributes + "><text:p>" + text + "</text:p></table:table-cell>";
}

std::string row(const std::string& cells, const std::string& attributes = "") {
    return "<table:table-row " + attributes + ">" + cells + "</table:table-row>";
}

// The archive holds content.xml alone, with no mimetype or manifest member, so these tests also
// show that the reader does without them.
std::vector<ExcelReader::NamedRows> readContent(const std::string& xml) {
    return ExcelReader::readODS(zipOf({{.name = "content.xml", .text = xml}}));
}

Rows rowsOf(const std::string& rows) {
    const auto tables = readContent(content(table(rows)));
    // ASSERT_EQ can't be used in a function that returns a value, so a wrong count is only
    // recorded here and the next line must avoid indexing an empty vector.
    EXPECT_EQ(tables.size(), 1u);
    return tables.empty() ? Rows{} : tables[0].second;
}

TEST(OdsReader, cellsAndRows) {
    const std::string x3 = cell("x", R"(table:number-columns-repeated="3")");
    const struct {
        const char* what;
        std::string rows;
        Rows expected;
    } cases[] = {
        {"an empty cell between two", row(cell("a") + cell("") + cell("b")), {{"a", "", "b"}}},
        {"empty cells at the end are never added", row(cell("a") + cell("") + cell("")), {{"a"}}},
        {"repeated empty cells and rows add nothing",
         row(cell("", R"(table:number-columns-repeated="1024")"), R"(table:number-rows-repeated="1048576")"),
         {}},
        {"a repeated cell", row(x3), {{"x", "x", "x"}}},
        {"unreadable and small repeats count once",
         row(cell("a", R"(table:number-columns-repeated="0")") + cell("b", R"(table:number-columns-repeated="-4")") +
             cell("c", R"(table:number-columns-repeated="z")")),
         {{"a", "b", "c"}}},
        {"a repeated row", row(cell("r"), R"(table:number-rows-repeated="2")"), {{"r"}, {"r"}}},
        {"two paragraphs",
         "<table:table-row><table:table-cell><text:p>one</text:p><text:p>two</text:p>"
         "</table:table-cell></table:table-row>",
         {{"one\ntwo"}}},
        {"spaces, tabs and line breaks",
         row(cell(R"(a<text:s text:c="3"/>b<text:s/>c<text:tab/>d<text:line-break/>e)")),
         {{"a   b c\td\ne"}}},
        {"spans and links let their text through",
         row(cell(R"(<text:span>sp</text:span><text:a xlink:href="x" xmlns:xlink="l">an</text:a>)")),
         {{"span"}}},
        {"annotations are left out",
         "<table:table-row><table:table-cell><office:annotation><text:p>note</text:p>"
         "<office:annotation><text:p>inner</text:p></office:annotation><text:p>more</text:p></office:annotation>"
         "<text:p>42</text:p></table:table-cell></table:table-row>",
         {{"42"}}},
        {"displayed text, never the typed value",
         row(cell("02/01/2024", R"(office:value-type="date" office:date-value="2024-01-02")") +
             cell("1.50", R"(office:value-type="float" office:value="1.5")")),
         {{"02/01/2024", "1.50"}}},
        {"covered cells are cells",
         row(cell("m", R"(table:number-columns-spanned="2")") + "<table:covered-table-cell/>" + cell("n")),
         {{"m", "", "n"}}},
        {"text outside paragraphs is not cell text",
         row("<table:table-cell>loose</table:table-cell>" + cell("p")),
         {{"", "p"}}},
    };
    // Several cases share one test body, so the label is what tells a failing case from the
    // others.
    for (const auto& c : cases) {
        EXPECT_EQ(rowsOf(c.rows), c.expected) << c.what;
    }
}

TEST(OdsReader, repeatsAreBounded) {
    // The row asks for 16383 + 3 + 1 = 16387 cells. The last one kept must be an x, so the cut
    // falls inside the repeated cell and the cell after it is dropped.
    const auto full = rowsOf(row(cell("", R"(table:number-columns-repeated="16383")") +
                                 cell("x", R"(table:number-columns-repeated="3")") + cell("late")));
    ASSERT_EQ(full.size(), 1u);
    EXPECT_EQ(full[0].size(), limits::columns);
    EXPECT_EQ(full[0].back(), "x");
    // Each repeat is the largest signed 64-bit number, so adding the two unclamped would overflow.
    // The y matters as well: empty cells at the end of a row are not added, so without it there
    // would be no row to measure.
    const auto empties = rowsOf(row(cell("", R"(table:number-columns-repeated="9223372036854775807")") +
                                    cell("", R"(table:number-columns-repeated="9223372036854775807")") + cell("y")));
    EXPECT_EQ(empties.at(0).size(), limits::columns);
    // Too many copies of a small row are cut to the limit, not refused. The next test covers rows
    // whose copies would be too large.
    EXPECT_EQ(rowsOf(row(cell("r"), R"(table:number-rows-repeated="200000")")).size(), limits::rowCopies);
}

TEST(OdsReader, whatRepeatsCouldMakeIsCapped) {
    // 16,384 cells copied 100,000 times, and long text copied as often: both refused before copying.
    const std::string wide =
        row(cell("x", R"(table:number-columns-repeated="16384")"), R"(table:number-rows-repeated="100000")");
    // One cell of 65,535 spaces copied 100,000 times would take about 6.5 GB, though the row has a
    // single column; a limit on the number of cells alone would not catch it.
    const std::string longText = row(cell(R"(<text:s text:c="65535"/>)"), R"(table:number-rows-repeated="100000")");
    for (const auto& rows : {wide, longText}) {
        // The reset belongs inside the loop: the peak only ever rises, so without it the second
        // input would be measured against whatever the first one reached.
        resetPeakMemory();
        const auto before = peakMemory();
        const std::string reason = unreadableReason([&] { rowsOf(rows); });
        EXPECT_TRUE(reason.starts_with("the workbook")) << reason;
        if (before) {
            EXPECT_LT(peakAbove(*before), std::size_t{64} << 20);
        }
    }
    // One space more than in the text above, and no repeated row: a single run of spaces is
    // refused by itself, with a reason that speaks of spaces.
    EXPECT_NE(unreadableReason([&] { rowsOf(row(cell(R"(<text:s text:c="65536"/>)"))); }).find("space"),
              std::string::npos);
    // The tables of one workbook are counted together.
    const std::string big =
        table(row(cell("x", R"(table:number-columns-repeated="16384")"), R"(table:number-rows-repeated="400")"));
    // Each table asks for 16,384 x 400 = 6,553,600 cells, so the two make 13,107,200.
    const std::string tables = big + big;
    EXPECT_NE(unreadableReason([&] { readContent(content(tables)); }).find("cells"), std::string::npos);
}

TEST(OdsReader, hiddenTablesAndNames) {
    // ta1 hides its table and ta2 shows it. ce1 also says display="false" but belongs to the
    // table-cell family, so a table that names it must stay visible.
    const std::string styles =
        R"(<style:style style:name="ta1" style:family="table"><style:table-properties table:display="false"/></style:style>)"
        R"(<style:style style:name="ta2" style:family="table"><style:table-properties table:display="true"/></style:style>)"
        R"(<style:style style:name="ce1" style:family="table-cell"><style:table-properties table:display="false"/></style:style>)";
    const std::string one = row(cell("1"));
    // In turn: a hidden table is left out; if every table is hidden, all of them are returned; a
    // style that shows, or one of another family, hides nothing; a table without a name gets an
    // empty one.
    const struct {
        std::string body;
        std::vector<std::string> expected;
    } cases[] = {
        {table(one, R"(table:name="A" table:style-name="ta1")") + table(one, R"(table:name="B")"), {"B"}},
        {table(one, R"(table:name="A" table:style-name="ta1")") +
             table(one, R"(table:name="B" table:style-name="ta1")"),
         {"A", "B"}},
        {table(one, R"(table:name="A" table:style-name="ta2")") +
             table(one, R"(table:name="C" table:style-name="ce1")"),
         {"A", "C"}},
        {table(one, ""), {""}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> names;
        for (const auto& [name, rows] : readContent(content(c.body, styles))) {
            names.push_back(name);
        }
        EXPECT_EQ(names, c.expected);
    }
}

TEST(OdsReader, damagedDocumentsAreUnreadable) {
    // The archive opens but has no content.xml. The returned reason is ignored here because
    // unreadableReason already fails the test when nothing is raised.
    unreadableReason([] { ExcelReader::readODS(zipOf({{.name = "other.xml", .text = "<a/>"}})); });
    // Dropping ten characters cuts into the XML declaration, so the document starts with stray
    // text.
    unreadableReason([] { readContent(content(table(row(cell("a")))).substr(10)); });
    unreadableReason([] { readContent("<office:document-content><table:table>"); });
    std::string deep;
    // The loop runs maxXMLDepth + 1 times, so the spans pass the limit whatever the elements
    // around them count for. They are never closed, and the reason must still be the nesting: the
    // depth has to be checked while parsing, before the first mismatched end tag.
    for (std::size_t i = 0; i <= limits::maxXMLDepth; ++i) deep += "<text:span>";
    EXPECT_NE(unreadableReason([&] { readContent(content(table(row(cell(deep))))); }).find("nested"),
              std::string::npos);
}

}  // namespace
}  // namespace readers
