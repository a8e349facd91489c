// Reading summaries through the real page printer: PDFs on the region's paper read back with
// pdfinfo, the school's colour read off a page drawn by pdftoppm, and printing to a cups-pdf queue
// of the test's own.

#include <gtest/gtest.h>

#include <unistd.h>

#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/tests/Printing/PrintingTestSupport.hpp"
#include "Vevuvez/tests/Support/ScreenTestSupport.hpp"
#include "platform/PagePrinting/PagePrinting.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;

namespace {

struct RGB {
    int r, g, b;
};

// The first page drawn at 40 dots an inch as a binary PPM, read back; the pixels near `colour`.
int pixelsNear(const std::filesystem::path& pdf, RGB colour) {
    // The -singlefile option makes pdftoppm add only ".ppm" to this stem, with no page number, so
    // the name to read back is known beforehand.
    const std::filesystem::path stem = pdf.parent_path() / "page";
    platform::runProcess({.program = "/usr/bin/pdftoppm",
                          .arguments = {"-r", "40", "-f", "1", "-l", "1", "-singlefile", pdf.string(), stem.string()},
                          .captureOutput = true});
    const std::string ppm = vvprinting::readFile(stem.string() + ".ppm");
    std::filesystem::remove(stem.string() + ".ppm");
    // "P6\n<width> <height>\n255\n" and then the pixels.
    size_t at = 0;
    // Each space or newline ends one header field, and the loop steps past the fourth. A Letter
    // page at 40 dots an inch is 340 by 440, so "P6\n340 440\n255\n" leaves `at` at 15, the first
    // pixel byte.
    for (int fields = 0; fields < 4 && at < ppm.size(); ++at)
        if (ppm[at] == '\n' || ppm[at] == ' ') ++fields;
    // A failed drawing leaves an empty string, which ends here as -1, so it can't pass for a page
    // with 0 matching pixels.
    if (ppm.rfind("P6", 0) != 0) return -1;
    int near = 0;
    for (; at + 2 < ppm.size(); at += 3) {
        // Without the casts, bytes above 127 would come out negative where char is signed.
        const int r = static_cast<unsigned char>(ppm[at]), g = static_cast<unsigned char>(ppm[at + 1]),
                  b = static_cast<unsigned char>(ppm[at + 2]);
        // The three channel differences are added up. Against 107, 63, 160 a pixel of 112, 70, 165
        // differs by 5 + 7 + 5 = 17 and counts; the two accents used below differ by 76 + 59 + 83
        // = 218, so neither is taken for the other.
        near += std::abs(r - colour.r) + std::abs(g - colour.g) + std::abs(b - colour.b) < 24;
    }
    return near;
}

struct SummaryPrinting : ::testing::Test, vvdesktop::LibraryModelFixture {
    void SetUp() override {
        ASSERT_TRUE(platform::pageBrowser()) << "Chromium is installed by tools/bootstrap.sh";
        const int64_t ada = vvtest::addStudent(*library.store, "S1", "Ada", "Lovelace", "7A", "7");
        vvtest::addStudent(*library.store, "S2", "Ben", "Okri", "7B", "7");
        // Only Ada borrows a book. Ben has no loans, yet the check for two summaries expects him
        // to have one as well.
        const int64_t book = vvtest::addBook(*library.store, "B1", "The Iron Man");
        library.store->checkOut(book, ada, {}, clock.adding(-10 * 86'400));
        library.store->checkIn(book, false, clock.adding(-2 * 86'400));
        model.summaryPeriod = ReportPeriod::month;
        vvdesktop::loadSummaries(model);
        ASSERT_EQ(model.summaries.peek().size(), 2u) << model.summaryMessage.peek();
    }
    void TearDown() override {
        // Windows left by one test would otherwise still be listed when a later one checks
        // openWindows().
        vvprinting::closeAllPrintWindows();
        ui::Application::shared().processEvents();
    }
    // Saving finishes while the loop runs: the message reads "Saving…" straight after the call and
    // changes when the result is in. The caller checks which result it was, so this serves
    // failures too.
    void save(const std::filesystem::path& file) {
        model.saveReadingSummariesPDF(file);
        EXPECT_EQ(model.summaryMessage.peek(), "Saving…");
        ASSERT_TRUE(vvprinting::runUntil([&] { return model.summaryMessage.peek() != "Saving…"; }, 90));
    }
};

TEST_F(SummaryPrinting, PDFsComeOnTheRegionsPaperOnePageAPupilInTheSchoolsColour) {
    struct Case {
        RegionStyle region;
        std::string colour;
        double widthPt, heightPt;
        RGB accent;
    };
    // 612 by 792 points is US Letter, 8.5 by 11 inches at 72 points an inch; 595.3 by 841.9 is A4.
    // The first case sets no school colour and expects the default accent, while the second
    // expects the very colour it sets.
    const std::vector<Case> cases = {
        {RegionStyle::us, "", 612, 792, {0x6b, 0x3f, 0xa0}},
        {RegionStyle::uk, "#1f7a4d", 595.3, 841.9, {0x1f, 0x7a, 0x4d}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colour);
        model.settings.modify([&](LibrarySettings& s) {
            s.region = c.region;
            s.schoolColour = c.colour;
            s.schoolName = "Hillside Primary";
        });
        const std::filesystem::path file = folder.path / "Reading summaries.pdf";
        save(file);
        EXPECT_EQ(model.summaryMessage.peek(), "Saved “Reading summaries.pdf”.");
        const vvprinting::PDFInfo info = vvprinting::pdfInfo(file);
        // Two pupils in the fixture make two pages.
        EXPECT_EQ(info.pages, 2);
        EXPECT_NEAR(info.widthPt, c.widthPt, 1.5);
        EXPECT_NEAR(info.heightPt, c.heightPt, 1.5);
        EXPECT_GT(pixelsNear(file, c.accent), 20);
        // The other case's accent is nowhere on the page.
        const RGB other = c.colour.empty() ? RGB{0x1f, 0x7a, 0x4d} : RGB{0x6b, 0x3f, 0xa0};
        // Exactly 0 is needed, so the -1 of a failed drawing fails here too.
        EXPECT_EQ(pixelsNear(file, other), 0);
        if (c.colour.empty()) {
            // The first page as a picture beside the screens' ones, to look at.
            const std::filesystem::path picture = ui::testing::screenshotFolder() / "reading-summaries-pdf-page";
            std::filesystem::create_directories(picture.parent_path());
            platform::runProcess({.program = "/usr/bin/pdftoppm",
                                  .arguments = {"-png", "-r", "60", "-f", "1", "-l", "1", "-singlefile", file.string(),
                                                picture.string()},
                                  .captureOutput = true});
            EXPECT_TRUE(std::filesystem::exists(picture.string() + ".png"));
        }
        // Both cases save under the same name; removing the file means the second can't be
        // measured on the first one's PDF.
        std::filesystem::remove(file);
    }

    // Nothing creates the "gone" folder, so the write fails, and that failure too arrives after
    // "Saving…".
    save(folder.path / "gone" / "Reading summaries.pdf");
    EXPECT_EQ(model.summaryMessage.peek(), "The PDF couldn't be saved.");

    model.summaries = std::vector<SummaryCounts>();
    // Called directly and not through save(), because with no summaries the message is expected at
    // once, without "Saving…" or a run of the loop.
    model.saveReadingSummariesPDF(folder.path / "None.pdf");
    EXPECT_EQ(model.summaryMessage.peek(), "There are no students to print summaries for.");
    // Cleared so that the same text below must come from the print call and not from the save
    // before it.
    model.summaryMessage = std::string();
    model.printReadingSummaries();
    EXPECT_EQ(model.summaryMessage.peek(), "There are no students to print summaries for.");
    // Half a second of the loop gives a late file or window time to appear before the checks that
    // there is none.
    vvprinting::runUntil([] { return false; }, 0.5);
    EXPECT_FALSE(std::filesystem::exists(folder.path / "None.pdf"));
    EXPECT_TRUE(PagePrinter::openWindows().empty());
}

// The panel's "Print Summaries" and the Students screen's one pupil go the same way to the printer.
TEST_F(SummaryPrinting, PrintSendsEveryPupilOrTheOneChosenToTheCupsPDFPrinter) {
    if (::geteuid() != 0) GTEST_SKIP() << "cups-pdf writes its files only under a root cupsd";
    vvprinting::PrivateCUPS cups;
    ASSERT_TRUE(cups.start()) << cups.log();
    vvprinting::ScriptedDialog dialog;
    // The queue name is read when the dialog is answered, so cups has to outlive the printing.
    dialog.answer = [&] { return ui::PrintChoice{.printer = cups.queue}; };

    model.printReadingSummaries();
    ASSERT_TRUE(vvprinting::runUntil([&] { return !model.summaryMessage.peek().empty(); }, 90));
    EXPECT_EQ(model.summaryMessage.peek(), "Sent to the printer.");
    std::vector<std::filesystem::path> files = cups.outputs("Reading_summary", 1);
    ASSERT_EQ(files.size(), 1u) << cups.log();
    // Both pupils come in one job: a single file with two pages.
    EXPECT_EQ(vvprinting::pdfInfo(files[0]).pages, 2);
    // The next outputs() call looks for the same title prefix and would count this file again.
    for (const auto& file : files) std::filesystem::remove(file);

    // The wait below ends on any message that isn't empty, so the earlier "Sent to the printer."
    // would end it at once.
    model.summaryMessage = std::string();
    // The single-pupil print takes its student from the draft, here the first one in the
    // summaries.
    model.studentDraft = *library.store->student(model.summaries.peek()[0].studentID);
    model.printStudentReadingSummary();
    ASSERT_TRUE(vvprinting::runUntil([&] { return !model.summaryMessage.peek().empty(); }, 90));
    EXPECT_EQ(model.summaryMessage.peek(), "Sent to the printer.");
    files = cups.outputs("Reading_summary", 1);
    ASSERT_EQ(files.size(), 1u) << cups.log();
    EXPECT_EQ(vvprinting::pdfInfo(files[0]).pages, 1);
    for (const auto& file : files) std::filesystem::remove(file);
    // One dialog for each of the two prints, however many pupils it covers.
    EXPECT_EQ(dialog.shown.size(), 2u);
}

}  // namespace
