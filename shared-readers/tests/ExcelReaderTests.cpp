/*
 * Builds small workbooks in memory and checks which sheets, rows and cell texts come out. Most
 * tests go the whole way: workbookMembers lays out the XML parts, read zips them into a temporary
 * file and Spreadsheet::read opens it, with rowsOf and namesOf picking out what is compared.
 * Others call the steps of ExcelReader alone, such as resolving targets, column references and
 * number formats. Damaged, too large and too deeply nested input must end in an error whose reason
 * can be checked, while blanks, gaps and references to nothing must not.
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

// Goes into start tags as it stands, so it ends without a space or bracket.
const std::string ns = R"(xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
                       R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")";
// The common start of the relationship types; relationship() appends the last part, such as
// worksheet or styles.
const std::string relType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// The arguments go in unescaped, so they must already be valid in an attribute. Text in more
// follows a closing quote directly and has to begin with a space, as " TargetMode=\"External\""
// does.
std::string relationship(const std::string& id, const std::string& type, const std::string& target,
                         const std::string& more = "") {
    return "<Relationship Id=\"" + id + "\" Type=\"" + relType + type + "\" Target=\"" + target + "\"" + more + "/>";
}

std::string relationshipsXml(const std::string& inside) {
    return "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" + inside +
           "</Relationships>";
}

// The rows are inserted unchecked, which lets tests pass broken or deeply nested XML through here.
std::string worksheet(const std::string& rows) {
    return "<worksheet " + ns + "><sheetData>" + rows + "</sheetData></worksheet>";
}

// 0 General, 1 a date, 2 a code of zeros.
const std::string styles =
    "<styleSheet " + ns +
    R"(><numFmts count="1"><numFmt numFmtId="164" formatCode="000"/></numFmts>)"
    R"(<cellStyleXfs count="1"><xf numFmtId="22"/></cellStyleXfs>)"
    R"(<cellXfs count="3"><xf numFmtId="0"/><xf numFmtId="14"/><xf numFmtId="164"/></cellXfs></styleSheet>)";

// One sheet of a test workbook; its file name and ids come from its position in the list, not from
// its name.
struct SheetSpec {
    std::string name;
    // The XML inside sheetData, row elements included.
    std::string rows;
    std::string attributes{};  // more attributes of the sheet element
};

// A workbook the way writers lay it out, sheets at xl/worksheets/sheetN.xml.
std::vector<Member> workbookMembers(const std::vector<SheetSpec>& sheets, const std::string& workbookPr = "",
                                    const std::string& strings = "") {
    std::string listed;
    // Targets are relative to the folder of xl/workbook.xml, so this one means xl/styles.xml. The
    // id must differ from the sheets' rId1, rId2 and so on.
    std::string rels = relationship("rIdStyles", "styles", "styles.xml");
    std::vector<Member> members;
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        // The number ties three places together: the first sheet is listed with rId1, that id
        // points to worksheets/sheet1.xml, and the member is stored as xl/worksheets/sheet1.xml.
        // If they disagree, the sheet can't be found.
        const std::string n = std::to_string(i + 1);
        listed += "<sheet name=\"" + sheets[i].name + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\" " +
                  sheets[i].attributes + "/>";
        rels += relationship("rId" + n, "worksheet", "worksheets/sheet" + n + ".xml");
        members.push_back({.name = "xl/worksheets/sheet" + n + ".xml", .text = worksheet(sheets[i].rows)});
    }
    // Without strings the workbook has neither the member nor a relationship to it.
    if (!strings.empty()) {
        rels += relationship("rIdStrings", "sharedStrings", "sharedStrings.xml");
        members.push_back({.name = "xl/sharedStrings.xml", .text = "<sst " + ns + ">" + strings + "</sst>"});
    }
    members.push_back(
        {.name = "_rels/.rels", .text = relationshipsXml(relationship("rId1", "officeDocument", "xl/workbook.xml"))});
    members.push_back({.name = "xl/workbook.xml",
                       .text = "<workbook " + ns + ">" + workbookPr + "<sheets>" + listed + "</sheets></workbook>"});
    // Tests pick members by position: the relationships are next to last, the styles last and the
    // first sheet first. A new member has to go in between.
    members.push_back({.name = "xl/_rels/workbook.xml.rels", .text = relationshipsXml(rels)});
    members.push_back({.name = "xl/styles.xml", .text = styles});
    return members;
}

// Goes through a real file, so opening, unzipping and choosing the reader are tested too. The
// folder stays in scope until the sheets have been read.
std::vector<Sheet> read(const std::vector<Member>& members, const std::string& name = "book.xlsx") {
    const TempFolder folder;
    return Spreadsheet::read(folder.write(name, zipText(members)));
}

// For tests about cells: the rows of a workbook with a single visible sheet.
Rows rowsOf(const std::string& sheetRows, const std::string& strings = "") {
    const auto sheets = read(workbookMembers({{"S", sheetRows}}, "", strings));
    // EXPECT carries on after a failure, and ASSERT can't be used in a function that returns a
    // value. The next line therefore checks for an empty list before it takes the first sheet.
    EXPECT_EQ(sheets.size(), 1u);
    return sheets.empty() ? Rows{} : sheets[0].rows;
}

std::vector<std::string> namesOf(const std::vector<Sheet>& sheets) {
    std::vector<std::string> names;
    for (const auto& sheet : sheets) {
        names.push_back(sheet.name);
    }
    return names;
}

// The state is compared exactly: "Visible" with a capital is not visible, so that sheet is left
// out beside a plain one. When no sheet is visible they are all returned, in workbook order, since
// an empty result would hide the data.
TEST(ExcelReader, hiddenSheetsAreLeftOutUnlessAllAre) {
    const std::string cell = R"(<row><c t="inlineStr"><is><t>x</t></is></c></row>)";
    const struct {
        std::vector<SheetSpec> sheets;
        std::vector<std::string> expected;
    } cases[] = {
        {{{"A", cell}, {"B", cell, R"(state="hidden")"}}, {"A"}},
        {{{"A", cell, R"(state="hidden")"}}, {"A"}},
        {{{"A", cell, R"(state="hidden")"}, {"B", cell, R"(state="veryHidden")"}}, {"A", "B"}},
        {{{"A", cell}, {"B", cell, R"(state="veryHidden")"}, {"C", cell, R"(state="visible")"}}, {"A", "C"}},
        {{{"A", cell, R"(state="Visible")"}, {"B", cell}}, {"B"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(namesOf(read(workbookMembers(c.sheets))), c.expected);
    }
}

// "1" and "true" switch to the 1904 system, but "TRUE" does not, and a missing attribute or
// element means the 1900 one. Serial 0 tells them apart: 1904-01-01 or 1899-12-30.
TEST(ExcelReader, theDateSystemComesFromTheWorkbook) {
    const struct {
        const char* workbookPr;
        const char* expected;
    } cases[] = {
        {R"(<workbookPr date1904="1"/>)", "1904-01-01"},
        {R"(<workbookPr date1904="true"/>)", "1904-01-01"},
        {R"(<workbookPr date1904="TRUE"/>)", "1899-12-30"},
        {R"(<workbookPr date1904="0"/>)", "1899-12-30"},
        {R"(<workbookPr/>)", "1899-12-30"},
        {"", "1899-12-30"},
    };
    for (const auto& c : cases) {
        // Style 1 is the date format in styles; in style 0 the cell would read 0 in both systems.
        const auto sheets = read(workbookMembers({{"S", R"(<row><c s="1"><v>0</v></c></row>)"}}, c.workbookPr));
        EXPECT_EQ(sheets.at(0).rows, (Rows{{c.expected}})) << c.workbookPr;
    }
}

// Columns keep their place but empty rows vanish: a lone cell at C5 gives one row with two empty
// cells before it. A cell without a reference goes one column after the previous cell, so after E1
// comes F. A styled cell without a value neither makes a row nor widens the sheet.
TEST(ExcelReader, cellsLandInTheirColumnsAndRowsCloseUp) {
    const struct {
        const char* what;
        std::string rows;
        Rows expected;
    } cases[] = {
        {"first cell at C5", R"(<row r="5"><c r="C5"><v>1</v></c></row>)", {{"", "", "1"}}},
        {"rows 1, 2 and 7",
         R"(<row r="1"><c r="A1"><v>1</v></c></row><row r="2"><c r="A2"><v>2</v></c></row><row r="7"><c r="A7"><v>7</v></c></row>)",
         {{"1"}, {"2"}, {"7"}}},
        {"cells without references follow on",
         R"(<row><c><v>1</v></c><c><v>2</v></c><c r="E1"><v>5</v></c><c><v>6</v></c></row>)",
         {{"1", "2", "", "", "5", "6"}}},
        {"styled blanks make no row",
         R"(<row r="1"><c r="A1" s="1"/><c r="B1" s="2"><v></v></c></row><row r="2"><c r="B2" t="s"><v>0</v></c></row>)",
         {{"", "shared"}}},
        {"rows padded to the widest filled cell",
         R"(<row><c><v>1</v></c><c t="inlineStr"><is><t></t></is></c></row><row><c><v>1</v></c><c><v>2</v></c><c><v>3</v></c><c s="1"/></row>)",
         {{"1", "", ""}, {"1", "2", "3"}}},
        {"a second cell in a column replaces the first",
         R"(<row><c r="B1"><v>1</v></c><c r="B1"><v>2</v></c></row>)",
         {{"", "2"}}},
        {"formulas give their stored values",
         R"(<row><c><f>1+1</f><v>2</v></c><c t="str"><f>"a"&amp;"b"</f><v>ab</v></c><c t="e"><f>1/0</f><v>#DIV/0!</v></c></row>)",
         {{"2", "ab", "#DIV/0!"}}},
        {"inline strings join their runs",
         R"(<row><c t="inlineStr"><is><r><t>Hello </t></r><r><t xml:space="preserve">World</t></r></is></c></row>)",
         {{"Hello World"}}},
        {"styles and shared strings",
         R"(<row><c s="2"><v>7</v></c><c t="s"><v>0</v></c><c t="s"><v>1</v></c><c s="x"><v>44927</v></c></row>)",
         {{"007", "shared", "", "44927"}}},
    };
    for (const auto& c : cases) {
        // There is a single shared string, so index 0 reads "shared" and index 1 is past the end
        // and reads empty.
        EXPECT_EQ(rowsOf(c.rows, "<si><t>shared</t></si>"), c.expected) << c.what;
    }
}

// XFD is the last column, so the cell without a reference after it, XFE1 and the many Zs all fall
// outside and are dropped without an error.
TEST(ExcelReader, columnsStopAtTheWidestSheet) {
    const auto rows =
        rowsOf(R"(<row><c r="XFD1"><v>last</v></c><c><v>past</v></c><c r="XFE1"><v>past</v></c>)"
               R"(<c r="ZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZ1"><v>far</v></c></row><row><c><v>a</v></c></row>)");
    ASSERT_EQ(rows.size(), 2u);
    // The size shows that nothing was added past the last column, and the last cell that the
    // dropped ones did not overwrite it.
    EXPECT_EQ(rows[0].size(), limits::columns);
    EXPECT_EQ(rows[0].back(), "last");
    // The next row starts at column A again, however far the previous one went.
    EXPECT_EQ(rows[1][0], "a");
}

TEST(ExcelReader, aSheetMayHoldSoManyCells) {
    // One far cell would widen every row to the widest sheet: 700 x 16,384 cells.
    std::string rows = R"(<row><c r="XFD1"><v>1</v></c></row>)";
    // Each row holds one cell, so few are stored; it is the padded grid of over 11 million cells
    // that goes past the limit.
    for (int i = 0; i < 700; ++i) {
        rows += "<row><c><v>1</v></c></row>";
    }
    // Looks for the word in the reason, so that a failure of another kind does not pass for this
    // one.
    EXPECT_NE(unreadableReason([&] { rowsOf(rows); }).find("cells"), std::string::npos);
}

// Sheets without content stay in the list with no rows, so their names are not lost.
TEST(ExcelReader, aSheetOfBlanksIsStillASheet) {
    const auto sheets = read(workbookMembers({{"Blank", R"(<row><c s="1"/></row><row/>)"}, {"Next", ""}}));
    ASSERT_EQ(sheets.size(), 2u);
    EXPECT_EQ(sheets[0], (Sheet{"Blank", {}}));
    EXPECT_EQ(sheets[1], (Sheet{"Next", {}}));
}

// Sheets are found by following ids and targets, not by guessing file names.
TEST(ExcelReader, relationshipsChooseTheParts) {
    const std::string cell = R"(<row><c t="inlineStr"><is><t>x</t></is></c></row>)";
    // The workbook part elsewhere, its sheets found through its own relationships.
    std::vector<Member> moved = {
        {.name = "_rels/.rels",
         .text = relationshipsXml(relationship("rId0", "metadata/core-properties", "docProps/core.xml") +
                                  relationship("rId1", "officeDocument", "/book/main.xml"))},
        {.name = "book/main.xml",
         .text = "<x:workbook xmlns:x=\"s\" xmlns:r=\"r\"><x:sheets><x:sheet name=\"Ext\" r:id=\"e\"/>"
                 "<x:sheet name=\"Dup\" r:id=\"d\"/><x:sheet name=\"Gone\" r:id=\"g\"/><x:sheet name=\"NoId\"/>"
                 "<x:sheet r:id=\"d\"/></x:sheets></x:workbook>"},
        {.name = "book/_rels/main.xml.rels",
         .text = relationshipsXml(
             relationship("e", "worksheet", "http://example.invalid/sheet.xml", " TargetMode=\"External\"") +
             relationship("d", "worksheet", "./parts/../sheets/one.xml") +
             relationship("d", "worksheet", "sheets/two.xml") + relationship("g", "worksheet", "sheets/missing.xml"))},
        {.name = "book/sheets/one.xml", .text = worksheet(cell)},
        {.name = "book/sheets/two.xml", .text = worksheet(R"(<row><c><v>2</v></c></row>)")},
    };
    // One sheet of five is left. Ext is external, Gone points to a missing member, NoId has no
    // relationship and the last has no name; each is skipped without an error. The id d occurs
    // twice and the first wins, so Dup reads "x" from one.xml, not "2" from two.xml.
    EXPECT_EQ(read(moved), (std::vector<Sheet>{{"Dup", {{"x"}}}}));

    // Without package relationships the workbook is at its usual place.
    auto plain = workbookMembers({{"S", cell}});
    std::erase_if(plain, [](const Member& m) { return m.name == "_rels/.rels"; });
    EXPECT_EQ(namesOf(read(plain)), std::vector<std::string>{"S"});

    const auto archive = zipOf(moved);
    const auto found = ExcelReader::relationships("book/main.xml", archive);
    // Of the four relationships the external one is dropped. Both with the id d stay, in file
    // order, and so does g, because the list does not check that a target exists.
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0], (ExcelReader::Relationship{"d", relType + "worksheet", "book/sheets/one.xml"}));
    // A part without a relationships member has an empty list, which is not a failure.
    EXPECT_TRUE(ExcelReader::relationships("book/other.xml", archive).empty());
}

// A leading slash starts at the root of the archive and ignores the folder. Each .. removes one
// folder but never goes above the root, so ../../../a.xml from xl is a.xml. Empty and . segments
// disappear, and percent escapes are not decoded.
TEST(ExcelReader, targetsResolveAgainstTheirFolder) {
    const struct {
        const char* target;
        const char* from;
        const char* expected;
    } cases[] = {
        {"worksheets/sheet1.xml", "xl", "xl/worksheets/sheet1.xml"},
        {"/xl/workbook.xml", "anything", "xl/workbook.xml"},
        {"../media/image1.png", "xl/worksheets", "xl/media/image1.png"},
        {"../../../a.xml", "xl", "a.xml"},
        {"./a//b.xml", "", "a/b.xml"},
        {"sheet%201.xml", "xl", "xl/sheet%201.xml"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExcelReader::resolve(c.target, c.from), c.expected) << c.target;
    }
}

// The letters are digits in base 26 with A as 1, less one at the end: AA is 26 + 1 - 1 = 26, and
// XFD is 24 x 676 + 6 x 26 + 4 - 1 = 16,383. Case doesn't matter and the row number may be
// missing, but a reference must begin with a letter.
TEST(ExcelReader, columnReferences) {
    const struct {
        const char* reference;
        std::optional<std::size_t> expected;
    } cases[] = {
        {"A1", 0}, {"Z9", 25},           {"AA3", 26},        {"ab12", 27},           {"XFD1", 16'383},
        {"B", 1},  {"1A", std::nullopt}, {"", std::nullopt}, {"$A$1", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExcelReader::columnIndex(c.reference), c.expected) << c.reference;
    }
    EXPECT_GE(ExcelReader::columnIndex("XFE1").value(), limits::columns);
    // So many letters would overflow a plain sum and could wrap round to a valid column; the
    // result must stay past the last one. Its exact value is left open.
    EXPECT_GE(ExcelReader::columnIndex(std::string(40, 'Z')).value(), limits::columns);
}

// Phonetic guides (rPh) hold the reading of a word, not part of it. The empty si still gives an
// entry, since cells refer to strings by position and a missing one would shift those after it.
TEST(ExcelReader, sharedStringsJoinRunsWithoutPhoneticGuides) {
    const auto strings = ExcelReader::sharedStrings(
        bytesOf("<sst " + ns +
                "><si><r><t>Hello </t></r><r><rPr><b/></rPr><t>World</t></r></si><si/>"
                "<si><t>\xE6\x9D\xB1\xE4\xBA\xAC</t><rPh sb=\"0\" eb=\"2\"><t>\xE3\x83\x88\xE3\x82\xA6</t></rPh></si>"
                "<si><t>a&amp;b</t></si></sst>"));
    EXPECT_EQ(strings, (std::vector<std::string>{"Hello World", "", "\xE6\x9D\xB1\xE4\xBA\xAC", "a&b"}));
}

// The result has one entry for each xf in cellXfs, as a cell's style is an index into it; those in
// cellStyleXfs don't count. A missing or malformed id becomes 0.
TEST(ExcelReader, numberFormatsFollowTheCellFormats) {
    const auto formats = ExcelReader::numberFormats(bytesOf(
        R"(<styleSheet><numFmts><numFmt numFmtId="164" formatCode="0.0"/><numFmt numFmtId="165" formatCode="x"/>)"
        R"(<numFmt numFmtId="bad" formatCode="y"/></numFmts><cellStyleXfs><xf numFmtId="14"/></cellStyleXfs>)"
        R"(<cellXfs><xf numFmtId="164"/><xf/><xf numFmtId="165"/><xf numFmtId="166"/><xf numFmtId="no"/></cellXfs>)"
        R"(<numFmt numFmtId="166" formatCode="late"/><numFmt numFmtId="165"/></styleSheet>)"));
    // Codes are matched once everything is read, so 166 finds its code although it is declared
    // after the cell formats. The second 165 has no code and replaces the first, which leaves
    // nullopt.
    EXPECT_EQ(formats, (std::vector<ExcelReader::NumberFormat>{
                           {164, "0.0"}, {0, std::nullopt}, {165, std::nullopt}, {166, "late"}, {0, std::nullopt}}));
}

// Each workbook is damaged in one place, and that is enough to fail the whole read.
TEST(ExcelReader, damagedWorkbooksAreUnreadable) {
    // The package relationships still point to xl/workbook.xml, which is no longer there.
    auto noWorkbook = workbookMembers({{"S", ""}});
    std::erase_if(noWorkbook, [](const Member& m) { return m.name == "xl/workbook.xml"; });
    // The row is never closed. T is intact, but the reader does not return it alone.
    auto badSheet = workbookMembers({{"S", "<row>"}, {"T", ""}});
    auto badStyles = workbookMembers({{"S", ""}});
    badStyles.back().text = "<styleSheet>";
    auto badRels = workbookMembers({{"S", ""}});
    // Next to last is the member with the workbook's relationships.
    badRels[badRels.size() - 2].text = "<Relationships";
    auto badMember = workbookMembers({{"S", ""}});
    badMember[0].raw = "not deflate data";
    for (const auto* members : {&noWorkbook, &badSheet, &badStyles, &badRels, &badMember}) {
        unreadableReason([&] { read(*members); });
    }
    // A hidden sheet is never opened, so its damage does no harm.
    EXPECT_EQ(namesOf(read(workbookMembers({{"S", ""}, {"T", "<row>", R"(state="hidden")"}}))),
              std::vector<std::string>{"S"});
}

// Expat keeps every open tag, so unclosed tags in a small member would otherwise take gigabytes.
TEST(ExcelReader, deeplyNestedMembersAreUnreadable) {
    // One tag more than allowed, none of them closed. The depth has to be noticed while the tags
    // open, because the end tag that follows doesn't match and would give another reason than
    // "nested".
    std::string deep;
    for (std::size_t i = 0; i <= limits::maxXMLDepth; ++i) deep += "<t>";
    auto deepSheet = workbookMembers({{"S", "<row><c t=\"inlineStr\"><is>" + deep + "</is></c></row>"}});
    auto deepStrings = workbookMembers({{"S", ""}}, "", "<si>" + deep + "</si>");
    auto deepStyles = workbookMembers({{"S", ""}});
    deepStyles.back().text = "<styleSheet " + ns + ">" + deep + "</styleSheet>";
    for (const auto* members : {&deepSheet, &deepStrings, &deepStyles}) {
        EXPECT_NE(unreadableReason([&] { read(*members); }).find("nested"), std::string::npos);
    }
    // As deep as allowed still reads.
    std::string fine = "<row><c t=\"inlineStr\"><is><t>x</t></is></c></row>";
    // worksheet, sheetData, row, c, is and t make the six. The unknown x elements around the row
    // don't keep it from being read.
    for (std::size_t i = 0; i < limits::maxXMLDepth - 6; ++i) fine = "<x>" + fine + "</x>";  // 256 deep in all
    EXPECT_EQ(rowsOf(fine), (Rows{{"x"}}));
}

// An ODS document named .xlsx and an XLSX workbook named .ods both read by what they contain.
TEST(ExcelReader, theArchiveNotTheExtensionDecides) {
    const std::string content =
        R"(<office:document-content xmlns:office="o" xmlns:table="t" xmlns:text="x">)"
        R"(<office:body><office:spreadsheet><table:table table:name="Ods">)"
        R"(<table:table-row><table:table-cell><text:p>from ods</text:p></table:table-cell>)"
        R"(</table:table-row></table:table></office:spreadsheet></office:body></office:document-content>)";
    EXPECT_EQ(read({{.name = "content.xml", .text = content}}, "book.xlsx"),
              (std::vector<Sheet>{{"Ods", {{"from ods"}}}}));
    auto xlsx = workbookMembers({{"S", R"(<row><c><v>1</v></c></row>)"}});
    EXPECT_EQ(read(xlsx, "book.ods"), (std::vector<Sheet>{{"S", {{"1"}}}}));
    // A workbook that lists no sheets gives an empty result, even without styles and
    // relationships.
    EXPECT_TRUE(read({{.name = "xl/workbook.xml", .text = "<workbook/>"}}).empty());
}

// The last extension counts, in any case of letters, so b.c.Ods is accepted and a.xlsx.bak is not.
// A bare "xlsx" is a name without an extension.
TEST(Spreadsheet, entryByExtension) {
    for (const auto* name : {"a.xlsx", "a.XLSM", "b.c.Ods", "/x/y.xlsx"}) {
        EXPECT_TRUE(Spreadsheet::canRead(name)) << name;
    }
    for (const auto* name : {"a.xls", "xlsx", "a.csv", "a.numbers", "a.xlsx.bak"}) {
        EXPECT_FALSE(Spreadsheet::canRead(name)) << name;
    }
    // A missing file or a folder is a file system error, unlike an existing file with unusable
    // content, such as the empty one below.
    EXPECT_THROW(Spreadsheet::read("/nonexistent/vevuvez/book.xlsx"), std::filesystem::filesystem_error);
    EXPECT_THROW(Spreadsheet::read(std::filesystem::temp_directory_path()), std::filesystem::filesystem_error);
    const TempFolder folder;
    const auto empty = folder.write("empty.xlsx", "");
    unreadableReason([&] { Spreadsheet::read(empty); });
}

// The width is that of the last filled column in the whole sheet: shorter rows are padded to it
// and longer ones cut. Rows without content go, even from the middle, while empty cells at the
// start of a row stay. A single space counts as content.
TEST(Spreadsheet, normalizeTrimsToAGrid) {
    const struct {
        Rows rows;
        Rows expected;
    } cases[] = {
        {{}, {}},
        {{{"", ""}, {}}, {}},
        {{{"a", "", ""}, {"", ""}, {"", "b"}}, {{"a", ""}, {"", "b"}}},
        {{{"", " "}, {"x"}}, {{"", " "}, {"x", ""}}},
        {{{"", "", "c", ""}, {"d"}}, {{"", "", "c"}, {"d", "", ""}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Spreadsheet::normalize(c.rows), c.expected);
    }
}

}  // namespace
}  // namespace readers
