// Real pages through Debian's Chromium; poppler's pdfinfo and pdftotext read the PDFs back.

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "platform/PagePrinting/PagePrinting.hpp"
#include "platform/Process/Process.hpp"

using namespace platform;

namespace {

struct Read {
    int pages = 0;
    double widthPt = 0, heightPt = 0;
    std::string text;
};

// Puts the PDF in a temporary file for the two tools and removes it afterwards. What pdfinfo
// doesn't report stays 0, so a broken PDF fails the caller's comparisons.
Read readBack(const std::string& pdf) {
    Read r;
    auto file = std::filesystem::temp_directory_path() / ("vv-page-" + std::to_string(::getpid()) + ".pdf");
    // The unnamed stream closes at the end of this statement, so the tools find the whole file.
    std::ofstream(file, std::ios::binary) << pdf;
    auto info = runProcess({.program = "/usr/bin/pdfinfo", .arguments = {file.string()}, .captureOutput = true});
    std::smatch m;
    static const std::regex pages("Pages:\\s+(\\d+)"), size("Page size:\\s+([0-9.]+) x ([0-9.]+) pts");
    if (std::regex_search(info.output, m, pages)) r.pages = std::stoi(m[1]);
    if (std::regex_search(info.output, m, size)) r.widthPt = std::stod(m[1]), r.heightPt = std::stod(m[2]);
    r.text = runProcess(
                 {.program = "/usr/bin/pdftotext", .arguments = {"-layout", file.string(), "-"}, .captureOutput = true})
                 .output;
    std::filesystem::remove(file);
    return r;
}

// An inch is 25.4 mm or 72 points, so 80 mm gives about 226.8 points.
double points(double mm) { return mm / 25.4 * 72; }

}  // namespace

TEST(PagePrinting, PaperSizesAndMarginsAreTheCallersAndTheTextPrints) {
    ASSERT_TRUE(pageBrowser()) << "Chromium is installed by tools/bootstrap.sh";
    const std::string html =
        "<!doctype html><meta charset=utf-8><p>Überschrift &amp; ★ one</p>"
        "<p style='page-break-before: always'>two</p>";
    // The forced break in the HTML makes two pages on any of these papers, the small custom one
    // included.
    for (auto paper : {PaperSize::a4(), PaperSize::letter(), PaperSize{80, 150}}) {
        auto printed = printPage({.html = html, .paper = paper, .margins = PageMargins::uniform(5)});
        ASSERT_TRUE(printed.printed()) << printed.failure;
        EXPECT_TRUE(printed.pageErrors.empty());
        auto read = readBack(printed.pdf);
        EXPECT_EQ(read.pages, 2);
        EXPECT_NEAR(read.widthPt, points(paper.widthMM), 1);
        EXPECT_NEAR(read.heightPt, points(paper.heightMM), 1);
        // The entity must come back as a plain ampersand, and the letters outside ASCII must
        // survive the way into the PDF and out.
        EXPECT_NE(read.text.find("Überschrift & ★ one"), std::string::npos) << read.text;
    }
    // Margins so wide that a narrow paper holds one word a line.
    auto narrow = printPage({.html = "<p>alpha beta gamma</p>", .paper = {80, 150}, .margins = {5, 30, 5, 30}});
    ASSERT_TRUE(narrow.printed()) << narrow.failure;
    auto text = readBack(narrow.pdf).text;
    // The side margins leave 80 - 30 - 30 = 20 mm. Because -layout keeps words of one line
    // together, ignored margins would show the two words side by side.
    EXPECT_EQ(text.find("alpha beta"), std::string::npos) << text;
}

TEST(PagePrinting, ThePagesOwnErrorsComeBack) {
    ASSERT_TRUE(pageBrowser());
    // Three kinds of error: a logged one, an exception and a picture that won't load. The logging
    // comes first because the undefined call ends the script.
    auto printed = printPage({.html = "<!doctype html><p>x</p><img src='missing.png'>"
                                      "<script>console.error('kaput', 42); undefinedFunction();</script>"});
    // Errors in the page are reported beside the PDF and don't make the printing fail.
    ASSERT_TRUE(printed.printed()) << printed.failure;
    std::string all;
    for (const auto& e : printed.pageErrors) all += e + "\n";
    EXPECT_NE(all.find("kaput 42"), std::string::npos) << all;
    EXPECT_NE(all.find("undefinedFunction"), std::string::npos) << all;
    EXPECT_NE(all.find("missing.png"), std::string::npos) << all;
}

TEST(PagePrinting, ABrowserThatTakesTooLongIsStopped) {
    ASSERT_TRUE(pageBrowser());
    auto start = std::chrono::steady_clock::now();
    // The load event never comes while the script spins.
    auto printed = printPage({.html = "<script>for(;;){}</script>", .timeLimit = std::chrono::seconds(3)});
    EXPECT_FALSE(printed.printed());
    EXPECT_EQ(printed.failure, "the browser took too long");
    // The bound lies well above the 3 second limit, to leave time for starting and stopping the
    // browser.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}
