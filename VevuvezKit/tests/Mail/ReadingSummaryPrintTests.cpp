// Printable reading summaries: the document against a golden file (VV_UPDATE_GOLDENS=1 rewrites
// it), and printed by Debian's Chromium, read back with poppler's pdfinfo, pdftotext and pdftoppm.

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "../Support/TestSupport.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Mail/ReadingSummaryRenderer.hpp"
#include "VevuvezKit/tests/Support/Goldens.hpp"
#include "platform/PagePrinting/PagePrinting.hpp"

using namespace vevuvez;
using namespace vevuvez::testing;

namespace {

std::vector<ReadingSummary> classOfThree() {
    // This pupil has nearly every part and texts with characters that are special in HTML. The
    // second book has no authors, so both kinds of book line are printed.
    ReadingSummary ann{
        .studentName = "Ann <b>Young</b>",
        .firstName = "Ann",
        .group = "7B",
        .periodLabel = "2 Apr 2025 to 18 Jul 2025",
        .finished = {{.title = "The Fox & the \"Hound\"", .authors = "Sam O'Neil", .rating = BookRating::loved},
                     {.title = "Rocket Moon", .rating = BookRating::notForMe}},
        .readingNow = {{.title = "Long Read", .authors = "Kim Lee", .rating = BookRating::loved}},
        .pagesRead = 200,
        .genres = {"Space", "Animals"},
        .streakWeeks = 4,
        .tryNext = {"Owl Hill", "Star Map"},
        .message = "Ann finished 2 books from the library in this period. That is about 200 pages."};
    // Bob has no class, books or figures, so his page shows what is left when the optional parts
    // go. Standing between two full pages, he also shows that nothing carries over from the pupil
    // before.
    ReadingSummary bob{.studentName = "Bob Adams",
                       .firstName = "Bob",
                       .periodLabel = "2 Apr 2025 to 18 Jul 2025",
                       .message = "Bob didn't borrow any books from the library in this period."};
    // Cat is a copy in all but name and class, so her page still speaks of Ann in its sentences.
    // What matters is a second full page after a short one.
    ReadingSummary cat = ann;
    cat.studentName = "Cat Jones";
    cat.group = "7C";
    return {ann, bob, cat};
}

std::string goldenPath(const std::string& name) { return std::string(VV_TEST_DATA_DIR) + "/Mail/Summaries/" + name; }

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The embedded logo is compared with the Base64 of these same bytes, so a real picture from the
// source tree is used instead of made-up data.
Bytes pngLogo() {
    auto text = readFile(std::string(VV_SOURCE_DIR) + "/VevuvezWebServer/Resources/Mascot/celebrate.png");
    return Bytes(text.begin(), text.end());
}

}  // namespace

TEST(PrintableSummaries, GoldenDocument) {
    // The colour comes without a hash and with a blank after it, and the note has white space
    // around it, so the golden file covers tidying both. The size is A4 in millimetres, and the
    // last argument leaves out the script that opens the print dialogue.
    auto made = ReadingSummaryRenderer::page(classOfThree(), "Hillside \"Primary\"", std::nullopt, "2a7ab0 ",
                                             "  Happy holidays & see you soon!\n ", 210, 297, false);
    rewriteGolden(goldenPath("printed.html"), made);
    EXPECT_EQ(made, readFile(goldenPath("printed.html")));
}

TEST(PrintableSummaries, PaperLogoScriptAndTheEmptyList) {
    using ReadingSummaryRenderer::millimetres;
    // Lengths are written with exactly one decimal, also when they are whole. The sums here take
    // away the half millimetre by which a page's box is shorter than the sheet: 279.4 becomes
    // 278.9 on Letter paper.
    EXPECT_EQ(millimetres(210), "210.0");
    EXPECT_EQ(millimetres(297 - 0.5), "296.5");
    EXPECT_EQ(millimetres(279.4 - 0.5), "278.9");
    EXPECT_EQ(millimetres(215.9), "215.9");

    // Several fallbacks at once: no pupils, a colour that is not a hex value, and a note of white
    // space only. The logo is passed to show that it appears only on a pupil's page.
    auto letter = ReadingSummaryRenderer::page({}, "", pngLogo(), "plum", " \n", 215.9, 279.4, true);
    EXPECT_TRUE(contains(letter, "@page { size: 215.9mm 279.4mm; margin: 0; }\n"));
    EXPECT_TRUE(contains(letter, "height: 278.9mm;"));
    EXPECT_TRUE(contains(letter, "border-bottom: 3px solid #6b3fa0;"));
    EXPECT_TRUE(contains(letter,
                         "<body><main><h1>Reading summary</h1><section class=page><p class=muted>Nothing to "
                         "show.</p></section></main><script>"));
    // The script stands at the very end of the body, after the pages it is to print, and waits 250
    // milliseconds before it opens the dialogue.
    EXPECT_TRUE(letter.ends_with("window.print()},250)})</script></body></html>"));
    EXPECT_FALSE(contains(letter, "<img"));  // no page to put it on

    auto one = classOfThree();
    one.resize(1);
    auto withLogo = ReadingSummaryRenderer::page(one, "", pngLogo(), "", "", 210, 297, false);
    // The picture is embedded as a data URI, so the document needs no other file when it is opened
    // or printed.
    EXPECT_TRUE(
        contains(withLogo, "<header><img class=logo src=\"data:image/png;base64," + base64Encode(pngLogo()) + "\">"));
    EXPECT_TRUE(contains(withLogo, "<footer>The school library</footer>"));
    EXPECT_FALSE(contains(withLogo, "<script"));
    // A picture with a GIF signature is left out without an error, and the header then begins
    // directly with its text. The empty school name still leaves its element in place.
    auto unknown = ReadingSummaryRenderer::page(one, "", Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0}, "", "",
                                                210, 297, false);
    EXPECT_TRUE(contains(unknown, "<header><div><div class=school></div>"));
}

namespace {

// The zeros remain if the matching line is missing from pdfinfo's output, so the comparisons of
// pages and size fail instead of using a chance value.
struct PrintedPDF {
    int pages = 0;
    double widthPt = 0, heightPt = 0;
    std::string text;
};

// Beside the test program, wherever it is run from.
std::filesystem::path keptPrints() {
    // On Linux this link leads to the running program itself, so the folder doesn't depend on the
    // current directory.
    auto folder = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "summary-prints";
    std::filesystem::create_directories(folder);
    return folder;
}

// Writes the PDF to a temporary folder that goes away at the end, and has three separate programs
// read it. Only the picture of the first page outlives the call.
PrintedPDF readBack(const std::string& pdf, const std::string& picture) {
    TempFolder folder;
    const std::string file = folder.file("summaries.pdf");
    writeFile(file, pdf);
    PrintedPDF read;
    auto info = runProgram({"/usr/bin/pdfinfo", file});
    // The matches below point into this output and don't copy it, so it has to stay alive in a
    // variable until the numbers have been read.
    std::smatch m;
    static const std::regex pages("Pages:\\s+(\\d+)"), size("Page size:\\s+([0-9.]+) x ([0-9.]+) pts");
    if (std::regex_search(info.out, m, pages)) read.pages = std::stoi(m[1]);
    if (std::regex_search(info.out, m, size)) read.widthPt = std::stod(m[1]), read.heightPt = std::stod(m[2]);
    // The closing "-" makes pdftotext write to its standard output instead of a file, and -layout
    // keeps the text placed roughly as on the page.
    read.text = runProgram({"/usr/bin/pdftotext", "-layout", file, "-"}).out;
    // The first page as a picture, kept beside the test program for a person to look at.
    auto drawn = runProgram({"/usr/bin/pdftoppm", "-png", "-r", "70", "-f", "1", "-l", "1", "-singlefile", file,
                             (keptPrints() / picture).replace_extension("").string()});
    EXPECT_EQ(drawn.status, 0) << drawn.err;
    return read;
}

// An inch is 25.4 mm or 72 points, so 210 mm becomes about 595.3 points and 297 mm about 841.9.
double points(double mm) { return mm / 25.4 * 72; }

}  // namespace

TEST(PrintableSummaries, PrintOnePagePerPupilOnA4AndOnLetter) {
    ASSERT_TRUE(platform::pageBrowser()) << "Chromium is installed by tools/bootstrap.sh";
    for (auto paper : {ReadingSummaryRenderer::Paper::a4(), ReadingSummaryRenderer::Paper::letter()}) {
        SCOPED_TRACE(paper.widthMM);
        const std::string html = ReadingSummaryRenderer::page(classOfThree(), "Hillside", pngLogo(), "#2A7AB0",
                                                              "Happy holidays!", paper.widthMM, paper.heightMM, false);
        // The paper size is both given to the browser and stated by the document, and
        // pageSizeFromPage lets the document's own @page rule decide. The margins are zero because
        // the pages are laid out for the whole sheet.
        auto printed = platform::printPage({.html = html,
                                            .paper = {paper.widthMM, paper.heightMM},
                                            .margins = platform::PageMargins::uniform(0),
                                            .pageSizeFromPage = true});
        ASSERT_TRUE(printed.printed()) << printed.failure;
        EXPECT_EQ(printed.pageErrors, std::vector<std::string>{});
        const std::string picture = "reading-summary-" + std::string(paper.widthMM == 210 ? "a4" : "letter") + ".png";
        auto read = readBack(printed.pdf, picture);
        // One page for each pupil. A box only slightly too tall for the sheet would spill over and
        // give more.
        EXPECT_EQ(read.pages, 3);
        // The tolerance of one point, about a third of a millimetre, allows for rounding in the
        // PDF.
        EXPECT_NEAR(read.widthPt, points(paper.widthMM), 1);
        EXPECT_NEAR(read.heightPt, points(paper.heightMM), 1);
        // The tags have to be readable as letters on the paper. If the name went into the document
        // unescaped, the browser would print it in bold and the tags would be gone from the text.
        EXPECT_TRUE(contains(read.text, "Ann <b>Young</b>")) << read.text;
        EXPECT_TRUE(contains(read.text, "The Fox & the \"Hound\"")) << read.text;
        // Each page ends with its own footer: three pages, three footers, none pushed onto a page of its own.
        size_t footers = 0;
        // The search goes on one character after each hit, so every occurrence is counted once and
        // the loop ends when no more is found.
        for (size_t at = read.text.find("Hillside Library"); at != std::string::npos;
             at = read.text.find("Hillside Library", at + 1))
            ++footers;
        EXPECT_EQ(footers, 3u);
        EXPECT_TRUE(std::filesystem::file_size(keptPrints() / picture) > 1000);
    }
}
