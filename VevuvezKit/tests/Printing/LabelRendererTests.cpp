/*
 * Checks the HTML and CSS produced for book labels and student cards by searching the generated
 * text, without a browser. Records become label or card values, those become cell markup, and the
 * cells are placed on pages inside one document whose stylesheet depends on the sheet. The tests
 * take these stages apart: placing and paging, the document's frame, escaping, cell contents, band
 * colours and sizes. Sheets are picked by index, so reordering the presets would change what is
 * tested here.
 */
#include <gtest/gtest.h>

#include <regex>

#include "VevuvezKit/Printing/Code128.hpp"
#include "VevuvezKit/Printing/LabelRenderer.hpp"
#include "VevuvezKit/Records/Book.hpp"
#include "VevuvezKit/Records/Student.hpp"

using namespace vevuvez;

namespace {

// Counts matches that do not overlap, as each search resumes after the last hit. The part must not
// be empty, or the search would never advance.
size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// The left, top, width and height of every cell, page by page.
std::vector<std::vector<std::string>> cellsByPage(const std::string& html) {
    std::vector<std::vector<std::string>> pages;
    // The captured group holds just left and top; the match runs on to the width to be sure it is
    // a cell's style. It is static so that the pattern is compiled once.
    static const std::regex cell("<div class=cell style=\"(left:[0-9.]+mm;top:[0-9.]+mm);width");
    size_t at = 0;
    while ((at = html.find("<section class=page>", at)) != std::string::npos) {
        auto end = html.find("</section>", at);
        // Kept in a named string because the regex iterator points into it while it runs.
        std::string page = html.substr(at, end - at);
        // Added before any cell is found, so a page without cells still shows up, as a count of 0.
        pages.emplace_back();
        for (std::sregex_iterator it(page.begin(), page.end(), cell), stop; it != stop; ++it)
            pages.back().push_back((*it)[1]);
        at = end;
    }
    return pages;
}

// Barcodes run from B1000 upwards, so every label differs and can be encoded.
std::vector<BookLabel> labels(int n) {
    std::vector<BookLabel> out;
    for (int i = 0; i < n; ++i) out.emplace_back("B" + std::to_string(1000 + i), "Title", "Author", "500");
    return out;
}

// Just the eight-byte PNG signature, which is enough to be taken for a PNG.
const Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

}  // namespace

// Skipped positions are those already used on a part-used sheet. They shift the first label and
// can fill whole pages, which are still written out empty.
TEST(LabelRenderer, SkipsAndPagesOnTheSheet) {
    const auto& a4 = LabelSheet::bookSheets()[0];
    const auto& printer = LabelSheet::bookSheets()[4];
    struct Case {
        int n;
        int64_t skip;
        const LabelSheet& sheet;
        std::vector<size_t> perPage;
        std::string first;
    };
    // The A4 sheet holds 3 columns by 7 rows. Skipping 5 lands on the third column of the second
    // row: left 139.28mm, top 15.15 + 38.10 = 53.25mm. Skipping 41 uses up page one and 20 places
    // of page two, so the first label takes the last cell there and the second opens page three. A
    // negative skip counts as 0, and no labels still give one page.
    const Case cases[] = {
        {0, 0, a4, {0}, ""},
        {0, 3, a4, {0}, ""},
        {1, 0, a4, {1}, "left:7.20mm;top:15.15mm"},
        {1, 5, a4, {1}, "left:139.28mm;top:53.25mm"},
        {1, -4, a4, {1}, "left:7.20mm;top:15.15mm"},
        {21, 0, a4, {21}, "left:7.20mm;top:15.15mm"},
        {22, 0, a4, {21, 1}, "left:7.20mm;top:15.15mm"},
        {1, 21, a4, {0, 1}, "left:7.20mm;top:15.15mm"},
        {2, 41, a4, {0, 1, 1}, "left:139.28mm;top:243.75mm"},
        {3, 0, printer, {1, 1, 1}, "left:0.00mm;top:0.00mm"},
    };
    for (const auto& c : cases) {
        auto pages = cellsByPage(LabelRenderer::labelsHTML(labels(c.n), c.sheet, "", c.skip, false, false));
        std::vector<size_t> sizes;
        for (const auto& p : pages) sizes.push_back(p.size());
        EXPECT_EQ(sizes, c.perPage) << c.n << " skip " << c.skip;
        // Looks at the first page that has a cell, as skipping may leave earlier pages empty.
        for (const auto& p : pages)
            if (!p.empty()) {
                EXPECT_EQ(p.front(), c.first) << c.n << " skip " << c.skip;
                break;
            }
    }
    auto full = cellsByPage(LabelRenderer::labelsHTML(labels(21), a4, "", 0, false, false));
    // The 21st label sits in the seventh row, at 15.15 + 6*38.10 = 243.75mm.
    EXPECT_EQ(full[0].back(), "left:139.28mm;top:243.75mm");
    EXPECT_NE(LabelRenderer::labelsHTML(labels(1), a4, "", 0, false, false)
                  .find("<div class=cell style=\"left:7.20mm;top:15.15mm;width:63.50mm;height:38.10mm\">"),
              std::string::npos);
}

// With no labels the document is still complete, so its frame can be checked alone. Outline and
// print script are absent with both flags off and present with both on.
TEST(LabelRenderer, WritesTheDocumentAroundThePages) {
    const auto& sheet = LabelSheet::bookSheets()[0];
    auto plain = LabelRenderer::labelsHTML({}, sheet, "", 0, false, false);
    // Searching backwards from position 0 can match only at the start, so a result of 0 means that
    // the document begins with this text.
    EXPECT_EQ(
        plain.rfind("<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Book labels</title><style>",
                    0),
        0u);
    EXPECT_NE(plain.find("@page { size: 210.00mm 297.00mm; margin: 0; }"), std::string::npos);
    EXPECT_NE(plain.find(".page { position: relative; width: 210.00mm; height: 297.00mm;"), std::string::npos);
    EXPECT_EQ(plain.find("border: 0.2mm solid #999"), std::string::npos);
    EXPECT_EQ(plain.find("<script>"), std::string::npos);
    // The sheet is the page's main region, named by a heading only a screen reader meets.
    EXPECT_NE(plain.find("<body><main><h1 class=unseen>Book labels</h1><section class=page>"), std::string::npos);
    EXPECT_TRUE(plain.ends_with("</section></main></body></html>"));

    auto printing = LabelRenderer::labelsHTML({}, LabelSheet::bookSheets()[3], "", 0, true, true);
    EXPECT_NE(printing.find("size: 215.90mm 279.40mm;"), std::string::npos);
    EXPECT_NE(printing.find(".cell { position: absolute; overflow: hidden; border: 0.2mm solid #999; }"),
              std::string::npos);
    // The script waits for the load event and another 300 milliseconds before it opens the print
    // dialog.
    EXPECT_TRUE(printing.ends_with(
        "</section></main><script>window.addEventListener('load',function(){setTimeout(function(){window.print()},"
        "300)})"
        "</script></body></html>"));
    EXPECT_NE(LabelRenderer::cardsHTML({}, LabelSheet::cardSheets()[0], "", std::nullopt, 0, "", false, true, false)
                  .find("<title>Student cards</title>"),
              std::string::npos);
}

// Each text from outside the renderer has to be escaped on its way in: document title, school,
// book title, author and class number. Apostrophes stay as they are, since the escaper leaves them
// alone.
TEST(LabelRenderer, EscapesTitleAndData) {
    // Markup in a translated title would otherwise break the head of the page.
    auto html = LabelRenderer::page({}, LabelSheet::bookSheets()[0], 0, false, false, "Labels <b> & \"x\"", "");
    EXPECT_NE(html.find("<title>Labels &lt;b&gt; &amp; &quot;x&quot;</title>"), std::string::npos);

    BookLabel label("12345", "Tom & Jerry's <Big> \"Day\"", "O'Brien", "5<9");
    auto cell = LabelRenderer::labelCell(label, false, "St Mary's & All");
    EXPECT_NE(cell.find("<div class=school>St Mary's &amp; All</div>"), std::string::npos);
    EXPECT_NE(cell.find("<div class=title>Tom &amp; Jerry's &lt;Big&gt; &quot;Day&quot;</div>"), std::string::npos);
    EXPECT_NE(cell.find("<div class=sub>O'Brien</div>"), std::string::npos);
    EXPECT_NE(cell.find("<b>5&lt;9</b>"), std::string::npos);
}

TEST(LabelRenderer, BuildsLabelCells) {
    BookLabel label("1234", "Title", "Author", "500");
    EXPECT_EQ(LabelRenderer::labelCell(label, false, "School"),
              "<div class=school>School</div><div class=title>Title</div><div class=sub>Author</div>"
              "<div class=code style=\"flex:1\">" +
                  *Code128::svg("1234", 10) + "</div><div class=foot><span>1234</span><b>500</b></div>");
    // Small labels leave out school and author whatever they hold.
    auto small = LabelRenderer::labelsHTML({label}, LabelSheet::bookSheets()[1], "School", 0, false, false);
    // The search includes the attribute, so a stylesheet rule for the same class would not count
    // as a match.
    EXPECT_EQ(small.find("class=school>"), std::string::npos);
    EXPECT_EQ(small.find("class=sub>"), std::string::npos);
    EXPECT_NE(small.find("font-size: 6.5pt; font-weight: 700; line-height: 1.1; max-height: 1.1em;"),
              std::string::npos);
    EXPECT_NE(small.find(".foot b { font-family: -apple-system, \"Segoe UI\", Helvetica, Arial, sans-serif; "
                         "font-size: 8pt; }"),
              std::string::npos);
    auto large = LabelRenderer::labelsHTML({label}, LabelSheet::bookSheets()[0], "School", 0, false, false);
    EXPECT_NE(large.find("max-height: 2.2em;"), std::string::npos);
    EXPECT_NE(large.find("font-size: 11pt; }"), std::string::npos);

    // Empty parts drop out; an unencodable barcode leaves its text but no bars.
    auto bare = LabelRenderer::labelCell(BookLabel("caf\xc3\xa9", "T", "", ""), false, "");
    EXPECT_EQ(bare,
              "<div class=title>T</div><div class=code style=\"flex:1\"></div>"
              "<div class=foot><span>caf\xc3\xa9</span></div>");
}

// Covers the constructors that turn stored records into what is printed. The card takes the
// admission number as its barcode without changing its case.
TEST(LabelRenderer, MapsBooksAndStudents) {
    Book book;
    book.barcode = "B1";
    book.title = "T";
    book.authors = "A";
    book.dewey = "823";
    EXPECT_EQ(BookLabel(book), BookLabel("B1", "T", "A", "823"));

    Student s;
    s.firstName = "Ada";
    s.lastName = "Lovelace";
    s.admissionNumber = "ab12";
    struct Case {
        const char* year;
        const char* form;
        const char* cls;
    };
    // The middle dot appears in the first case alone, where year and form both have text, so no
    // card shows a dangling separator.
    for (auto c : {Case{"Year 7", "7B", "Year 7 \u00b7 7B"}, Case{"", "7B", "7B"}, Case{"Year 7", "", "Year 7"},
                   Case{"", "", ""}}) {
        s.yearGroup = c.year;
        s.form = c.form;
        EXPECT_EQ(StudentCard(s, png), StudentCard("Ada Lovelace", c.cls, "ab12", png));
    }
}

// Band text is black on light colours and white on dark ones. Full green takes black and full red
// white, though both have one channel at 255, so the channels are weighted and not averaged. For
// greys the change falls between 152 (#989898) and 154 (#9a9a9a).
TEST(LabelRenderer, PicksBandTextByLuminance) {
    struct Case {
        const char* colour;
        const char* text;
    };
    for (auto c : {Case{"#FFEE00", "#000"}, Case{"#6b3fa0", "#fff"}, Case{"#ffffff", "#000"}, Case{"#000000", "#fff"},
                   Case{"#9a9a9a", "#000"}, Case{"#989898", "#fff"}, Case{"#", "#fff"}, Case{"", "#fff"},
                   Case{"#zz0000", "#fff"}, Case{"#00ff00", "#000"}, Case{"#ff0000", "#fff"}})
        EXPECT_EQ(LabelRenderer::textColour(c.colour), c.text) << c.colour;

    const auto& sheet = LabelSheet::cardSheets()[0];
    // Cuts the band rule out of the stylesheet, from its background up to the display property.
    // The rule must be there: substr throws if the search finds nothing.
    auto band = [&](const std::string& colour) {
        auto html = LabelRenderer::cardsHTML({}, sheet, "", std::nullopt, 0, colour, false, true, false);
        auto at = html.find(".band { background: ");
        return html.substr(at, html.find("; display", at) - at);
    };
    EXPECT_EQ(band("#FFEE00"), ".band { background: #FFEE00; color: #000");
    // Nothing but a hash and six hex digits is accepted, without trimming, so a stray space or a
    // five- or seven-digit value falls back to purple. The text colour then follows the fallback,
    // not the rejected value.
    for (const char* invalid : {"", "red", " #FFEE00", "#FFEE00 ", "#FFEE0", "#FFEE000"})
        EXPECT_EQ(band(invalid), ".band { background: #6b3fa0; color: #fff") << invalid;
}

// The logo arrives as ready-made markup and goes in unescaped, whereas the name is escaped. The
// photo arrives as bytes and is embedded as a data URL.
TEST(LabelRenderer, BuildsCardCells) {
    StudentCard card("Ada <Lovelace>", "Year 7 \u00b7 7B", "1234", png);
    const std::string pngURL = "data:image/png;base64,iVBORw0KGgo=";
    EXPECT_EQ(LabelRenderer::cardCell(card, "<img src=\"logo\">", "", true),
              "<div class=band><img src=\"logo\"><span>Library card</span></div>"
              "<div class=who><div class=text><div class=name>Ada &lt;Lovelace&gt;</div>"
              "<div class=class>Year 7 \u00b7 7B</div></div><img class=photo alt=\"\" src=\"" +
                  pngURL +
                  "\"></div>"
                  "<div class=code>" +
                  *Code128::svg("1234", 10) + "</div><div class=num>1234</div>");

    // GIF is not one of the embedded image types, so the photo element is left out altogether. The
    // barcode cannot be encoded either and leaves an empty code box above its text.
    StudentCard plain("Ada", "", "\xc3\xa9", Bytes{'G', 'I', 'F', '8', '9', 'a'});
    auto cell = LabelRenderer::cardCell(plain, "", "A & B", true);
    EXPECT_EQ(cell,
              "<div class=band><span>A &amp; B</span></div><div class=who><div class=text>"
              "<div class=name>Ada</div></div></div><div class=code></div><div class=num>\xc3\xa9</div>");
    // The card does have a class; the last flag alone removes the line.
    EXPECT_EQ(LabelRenderer::cardCell(card, "", "", false).find("class=class"), std::string::npos);

    auto page =
        LabelRenderer::cardsHTML({card}, LabelSheet::cardSheets()[1], "S", png, 0, "#6b3fa0", true, true, false);
    // Logo and photo are pictures a screen reader passes over: the card's texts say who it is.
    EXPECT_EQ(count(page, "<img alt=\"\" src=\"" + pngURL + "\">"), 1u);
    auto noLogo = LabelRenderer::cardsHTML({card}, LabelSheet::cardSheets()[1], "S", Bytes{'B', 'M', 1, 2}, 0,
                                           "#6b3fa0", true, true, false);
    EXPECT_EQ(count(noLogo, "<img"), 1u);  // the photo only
}

// No cards are passed, so the sizes are found in the stylesheet and depend on the sheet, not on
// what is printed.
TEST(LabelRenderer, SizesCardsBySheet) {
    struct Case {
        size_t sheet;
        std::vector<std::string> parts;
    };
    // Sheet 4 mixes the other two: the 3mm side padding and 8.5pt band text of sheet 3 with the
    // 11mm band and 13mm bars of sheet 0. The sizes are therefore not one choice between small and
    // large.
    const Case cases[] = {
        {0,
         {"padding: 2mm 4mm;", "min-height: 11mm;", "font-size: 10pt;", ".who { padding: 2mm 4mm 0;",
          ".photo { width: 19mm; height: 23mm;", ".name { font-size: 15pt;", ".class { font-size: 10pt;",
          ".code { padding: 0 3mm; height: 13mm; }", "font-size: 8pt; padding-bottom: 2mm; }"}},
        {3,
         {"padding: 2mm 3mm;", "min-height: 9mm;", "font-size: 8.5pt;", ".who { padding: 2mm 3mm 0;",
          ".photo { width: 13mm; height: 16mm;", ".name { font-size: 12pt;", ".class { font-size: 9pt;",
          ".code { padding: 0 3mm; height: 10mm; }", "font-size: 7pt; padding-bottom: 1mm; }"}},
        {4,
         {"padding: 2mm 3mm;", "min-height: 11mm;", "font-size: 8.5pt;", ".photo { width: 15mm; height: 19mm;",
          ".code { padding: 0 3mm; height: 13mm; }", "font-size: 8pt; padding-bottom: 2mm; }"}},
    };
    for (const auto& c : cases) {
        auto html = LabelRenderer::cardsHTML({}, LabelSheet::cardSheets()[c.sheet], "", std::nullopt, 0, "", false,
                                             true, false);
        // Parts are looked up anywhere in the document, so those that include a selector tie the
        // value to its rule, while bare ones show only that the value occurs.
        for (const auto& part : c.parts) EXPECT_NE(html.find(part), std::string::npos) << c.sheet << ": " << part;
    }
}
