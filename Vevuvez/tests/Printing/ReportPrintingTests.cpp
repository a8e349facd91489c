// Reports from the Reports model through the real page printer: PDFs on the region's paper read
// back with pdfinfo, and the print going to a cups-pdf queue of the test's own.

#include <gtest/gtest.h>

#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/tests/Printing/PrintingTestSupport.hpp"
#include "Vevuvez/tests/Support/ScreenTestSupport.hpp"
#include "platform/PagePrinting/PagePrinting.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;

namespace {

// Takes an overdue report from the model to a saved PDF and to a printer, and reads the paper and
// page count back. The set-up lends three books and leaves a finished report in the model, so each
// test starts with something to print. The outcome arrives later as the model's message, so the
// tests wait with runUntil for that text to change or for the file to appear.
struct ReportPrinting : ::testing::Test, vvdesktop::LibraryModelFixture {
    void SetUp() override {
        ASSERT_TRUE(platform::pageBrowser()) << "Chromium is installed by tools/bootstrap.sh";
        const int64_t pupil = vvtest::addStudent(*library.store, "S1", "Ada", "Lovelace", "7A", "7");
        for (int i = 0; i < 3; ++i) {
            const int64_t book =
                vvtest::addBook(*library.store, "B" + std::to_string(i), "Late Book " + std::to_string(i));
            // 40 × 86'400 is 3'456'000 s, so the loans began forty days before the fixture's
            // clock.
            library.store->checkOut(book, pupil, {}, clock.adding(-40 * 86'400));
        }
        model.runReport();
        ASSERT_TRUE(vvdesktop::settleReports(model));
        ASSERT_TRUE(model.report.peek());
    }
    void TearDown() override {
        vvprinting::closeAllPrintWindows();
        ui::Application::shared().processEvents();
    }
};

TEST_F(ReportPrinting, PDFsAreSavedOnTheRegionsPaperWithTheirNameInTheMessage) {
    struct Case {
        RegionStyle region;
        double widthPt, heightPt;
    };
    // A4 is 210 × 297 mm, and 210 / 25.4 × 72 gives 595.3 pt; US Letter is 8.5 × 11 in, so 612 ×
    // 792 pt. The widths differ by almost 17 pt, far more than the 1.5 allowed below.
    for (const Case& c : {Case{RegionStyle::uk, 595.3, 841.9}, Case{RegionStyle::us, 612, 792}}) {
        model.settings.modify([&](LibrarySettings& s) { s.region = c.region; });
        const std::filesystem::path file = folder.path / "Overdue Books.pdf";
        model.saveReportPDF(file);
        // The text is set before the call returns. In the second round it also replaces the first
        // round's “Saved” line, which would otherwise end the wait at once.
        EXPECT_EQ(model.reportMessage.peek(), "Saving…");
        ASSERT_TRUE(vvprinting::runUntil([&] { return model.reportMessage.peek() != "Saving…"; }, 90));
        EXPECT_EQ(model.reportMessage.peek(), "Saved “Overdue Books.pdf”.");
        vvprinting::PDFInfo info = vvprinting::pdfInfo(file);
        EXPECT_EQ(info.pages, 1);
        EXPECT_NEAR(info.widthPt, c.widthPt, 1.5);
        EXPECT_NEAR(info.heightPt, c.heightPt, 1.5);
        // Removed so that the next region can't be judged by this one's file.
        std::filesystem::remove(file);
    }

    // A folder that isn't there can't take the file.
    model.saveReportPDF(folder.path / "gone" / "Overdue Books.pdf");
    ASSERT_TRUE(vvprinting::runUntil([&] { return model.reportMessage.peek() != "Saving…"; }, 90));
    EXPECT_EQ(model.reportMessage.peek(), "The PDF couldn't be saved.");

    // Nothing is saved, and nothing said, without a report.
    model.report = std::nullopt;
    model.reportMessage = std::string();
    model.saveReportPDF(folder.path / "None.pdf");
    // The condition is never true, so this runs for the full half second and gives a late save
    // time to show itself.
    vvprinting::runUntil([] { return false; }, 0.5);
    EXPECT_EQ(model.reportMessage.peek(), "");
    EXPECT_FALSE(std::filesystem::exists(folder.path / "None.pdf"));
}

TEST_F(ReportPrinting, AnAnswerAfterTheModelIsGoneIsDropped) {
    auto gone = std::make_unique<AppModel>(environment());
    gone->report = model.report.peek();
    gone->saveReportPDF(folder.path / "Late.pdf");
    // Destroyed while its PDF is still under way, so the answer comes back to a model that no
    // longer exists.
    gone.reset();
    // The page is still made; only the message has nobody to go to.
    EXPECT_TRUE(vvprinting::runUntil([&] { return std::filesystem::exists(folder.path / "Late.pdf"); }, 90));
    vvprinting::runUntil([] { return false; }, 0.5);
}

TEST_F(ReportPrinting, PrintSendsTheReportToTheCupsPDFPrinter) {
    if (::geteuid() != 0) GTEST_SKIP() << "cups-pdf writes its files only under a root cupsd";
    vvprinting::PrivateCUPS cups;
    ASSERT_TRUE(cups.start()) << cups.log();
    vvprinting::ScriptedDialog dialog;
    dialog.answer = [&] { return ui::PrintChoice{.printer = cups.queue}; };
    model.reportMessage = std::string();
    model.section = Section::reports;
    model.printCurrentSection();
    // The message was emptied before printing, so any text now is this job's answer.
    ASSERT_TRUE(vvprinting::runUntil([&] { return !model.reportMessage.peek().empty(); }, 90));
    EXPECT_EQ(model.reportMessage.peek(), "Sent to the printer.");
    EXPECT_EQ(dialog.shown.size(), 1u);
    std::vector<std::filesystem::path> files = cups.outputs("Overdue_Books", 1);
    ASSERT_EQ(files.size(), 1u) << cups.log();
    // cups-pdf draws the pages anew, so the paper is what can be read back.
    vvprinting::PDFInfo info = vvprinting::pdfInfo(files[0]);
    EXPECT_EQ(info.pages, 1);
    EXPECT_NEAR(info.widthPt, 595.3, 1.5);
    for (const auto& file : files) std::filesystem::remove(file);
}

}  // namespace
