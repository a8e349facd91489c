// Label and card pages through a real browser: Chromium prints each sheet to PDF through
// platform/PagePrinting, poppler reads its page size and draws it at print resolution, and zbarimg
// reads the bars back.

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <regex>
#include <set>

#include "VevuvezKit/Printing/LabelRenderer.hpp"
#include "VevuvezKit/tests/Support/TestSupport.hpp"
#include "platform/PagePrinting/PagePrinting.hpp"

using namespace vevuvez;
using namespace vevuvez::testing;

namespace {

struct Printed {
    int pages = 0;
    double widthPt = 0, heightPt = 0;  // first page
    std::multiset<std::string> codes;  // every Code 128 read, once per page for each text
    std::string trouble;
};

Printed print(const std::string& html, const std::string& name) {
    Printed result;
    TempFolder folder;
    // The sheet's own @page size and margins, as a browser printing it would take them.
    auto printed =
        platform::printPage({.html = html, .margins = platform::PageMargins::uniform(0), .pageSizeFromPage = true});
    if (!printed.printed()) {
        result.trouble = "no PDF: " + printed.failure;
        return result;
    }
    if (!printed.pageErrors.empty()) result.trouble = "page errors: " + printed.pageErrors.front();
    auto pdf = folder.file(name + ".pdf");
    writeFile(pdf, printed.pdf);
    auto info = runProgram({"pdfinfo", pdf});
    std::smatch m;
    static const std::regex pages("Pages:\\s+(\\d+)"), size("Page size:\\s+([0-9.]+) x ([0-9.]+) pts");
    if (std::regex_search(info.out, m, pages)) result.pages = std::stoi(m[1]);
    if (std::regex_search(info.out, m, size)) result.widthPt = std::stod(m[1]), result.heightPt = std::stod(m[2]);
    runProgram({"pdftoppm", "-r", "400", "-gray", "-png", pdf, folder.file("page")});
    std::vector<std::string> scan{"zbarimg", "--quiet", "--raw", "-Sdisable", "-Scode128.enable"};
    for (const auto& entry : std::filesystem::directory_iterator(folder.path))
        if (entry.path().extension() == ".png") scan.push_back(entry.path().string());
    std::sort(scan.begin() + 5, scan.end());
    auto read = runProgram(scan);
    std::istringstream lines(read.out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) result.codes.insert(line);
    return result;
}

double points(double mm) { return mm / 25.4 * 72; }

// Texts that take every road of the encoder: set C from the start, B to C, C back to B.
const std::vector<std::string> barcodes{"1234", "12345", "ABC1234",  "A1234567B",  "AB12345",   "0012345678",
                                        "X",    "123",   "AB1234CD", "AB123456CD", "lib-00042", "B1",
                                        "9",    "Zz 9~", "00",       "123456",     "ABCDEF",    "1234567"};

}  // namespace

TEST(LabelPrinting, EveryPresetPrintsAtItsSizeAndItsBarsReadBack) {
    ASSERT_TRUE(platform::pageBrowser()) << "Chromium is installed by tools/bootstrap.sh";
    ASSERT_TRUE(programExists("zbarimg") && programExists("pdfinfo") && programExists("pdftoppm"));

    struct Job {
        std::string name;
        const LabelSheet* sheet;
        std::multiset<std::string> expected;
        int pages;
        std::string html;
    };
    std::vector<Job> jobs;
    for (size_t i = 0; i < LabelSheet::bookSheets().size(); ++i) {
        const auto& sheet = LabelSheet::bookSheets()[i];
        // A full first page and one label over, so paging is printed too; the reader reports a text
        // once a page, so no text repeats on one page.
        size_t n = static_cast<size_t>(std::min<int64_t>(sheet.perPage(), 12)) + 1;
        std::vector<BookLabel> labels;
        std::multiset<std::string> expected;
        int64_t skip = sheet.perPage() > 12 ? sheet.perPage() - 12 : 0;
        for (size_t k = 0; k < n; ++k) {
            const auto& code = barcodes[k % barcodes.size()];
            labels.emplace_back(code, "A \"long\" title & <more>", "Author", "823.9");
            expected.insert(code);
        }
        jobs.push_back({"labels" + std::to_string(i), &sheet, expected, 2,
                        LabelRenderer::labelsHTML(labels, sheet, "School", skip, false, false)});
    }
    const Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    for (size_t i = 0; i < LabelSheet::cardSheets().size(); ++i) {
        const auto& sheet = LabelSheet::cardSheets()[i];
        std::vector<StudentCard> cards;
        std::multiset<std::string> expected;
        for (int64_t k = 0; k < sheet.perPage(); ++k) {
            const auto& code = barcodes[static_cast<size_t>(k) % barcodes.size()];
            cards.emplace_back("Student " + std::to_string(k), "Year 7 \u00b7 7B", code);
            expected.insert(code);
        }
        jobs.push_back(
            {"cards" + std::to_string(i), &sheet, expected, 1,
             LabelRenderer::cardsHTML(cards, sheet, "School", png, 0, "#FFEE00", sheet.perPage() >= 2, true, false)});
    }

    std::vector<std::future<Printed>> printing;
    for (const auto& job : jobs) printing.push_back(std::async(std::launch::async, print, job.html, job.name));
    for (size_t j = 0; j < jobs.size(); ++j) {
        auto printed = printing[j].get();
        const auto& job = jobs[j];
        ASSERT_TRUE(printed.trouble.empty()) << job.name << ": " << printed.trouble;
        EXPECT_EQ(printed.pages, job.pages) << job.name;
        EXPECT_NEAR(printed.widthPt, points(job.sheet->pageWidth), 0.5) << job.name;
        EXPECT_NEAR(printed.heightPt, points(job.sheet->pageHeight), 0.5) << job.name;
        EXPECT_EQ(printed.codes, job.expected) << job.name;
    }
}
