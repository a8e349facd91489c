// Label and card sheets from the labels model through the real page printer to a cups-pdf queue;
// pdftoppm and zbarimg read the barcodes back off the printed pages.

#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/tests/Printing/PrintingTestSupport.hpp"
#include "Vevuvez/tests/Support/DesktopTestSupport.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"
#include "platform/PagePrinting/PagePrinting.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;

namespace {

// Prints a sheet of book labels and a sheet of student cards end to end. Records go into a library
// store, the model builds the pages and prints them through a scripted dialog to a private CUPS
// queue, and the PDF that lands is measured and its barcodes read. The fixture starts the queue
// before the test and closes the print windows after it. Both kinds run in turn over one model, so
// its message is cleared and the windows are closed for each.
struct LabelPrinting : ::testing::Test, vvdesktop::ModelFixture {
    vvprinting::PrivateCUPS cups;
    vvprinting::ScriptedDialog dialog;
    vvtest::LibraryFile library;

    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "cups-pdf writes its files only under a root cupsd";
        ASSERT_TRUE(std::filesystem::exists("/usr/sbin/cupsd")) << "cups is installed by tools/bootstrap.sh";
        ASSERT_TRUE(platform::pageBrowser());
        ASSERT_TRUE(cups.start()) << cups.log();
    }
    void TearDown() override {
        vvprinting::closeAllPrintWindows();
        ui::Application::shared().processEvents();
    }
    // cups-pdf names the file after the job's title, spaces made underscores.
    std::vector<std::filesystem::path> landed(std::string title) {
        // The title is taken by value because it is changed in place: "Book labels" is looked up
        // as "Book_labels".
        std::replace(title.begin(), title.end(), ' ', '_');
        return cups.outputs(title, 1);
    }
};

TEST_F(LabelPrinting, EveryBarcodeAndAdmissionNumberComesBackOffThePrintedSheets) {
    if (IsSkipped()) return;
    dialog.answer = [&] { return ui::PrintChoice{.printer = cups.queue}; };
    // Sets, so neither the order of the labels nor a barcode read twice matters later. Both
    // amounts, 22 books and 11 students, are expected to run on to a second page.
    std::set<std::string> codes, numbers;
    for (int i = 0; i < 22; ++i) codes.insert("BC" + std::to_string(4100 + i));
    for (const std::string& code : codes) vvtest::addBook(*library.store, code, "Book " + code);
    for (int i = 0; i < 11; ++i) {
        numbers.insert(std::to_string(20260400 + i));
        vvtest::addStudent(*library.store, std::to_string(20260400 + i), "Pupil", std::to_string(i), "7B", "7");
    }
    AppModel model(environment());
    // Over the in-process road everything runs here, through the real page printer.
    model.store = std::make_shared<LibraryStore>(std::make_shared<vvdesktop::FailingBackend>(library.store));
    model.settings.modify([](LibrarySettings& s) { s.schoolName = "Hill School"; });

    struct Sheet {
        LabelKind kind;
        std::string job;
        std::set<std::string> expected;
        double widthPt, heightPt;
    };
    for (const Sheet& sheet : {Sheet{LabelKind::books, "Book labels", codes, 595, 842},
                               Sheet{LabelKind::cards, "Student cards", numbers, 595, 842}}) {
        model.labelKind = sheet.kind;
        model.reloadLabels();
        // Without this the second pass would find the first one's "Sent to the printer." and stop
        // waiting before its own job was sent.
        model.labelMessage = std::string();
        const int64_t pages = model.labelPageCount();
        EXPECT_EQ(pages, 2) << sheet.job;
        model.printLabelsOrCards();
        ASSERT_TRUE(vvprinting::runUntil([&] { return !model.labelMessage.peek().empty(); }, 90)) << sheet.job;
        EXPECT_EQ(model.labelMessage.peek(), "Sent to the printer.");
        std::vector<std::filesystem::path> files = landed(sheet.job);
        ASSERT_EQ(files.size(), 1u) << sheet.job << "\n" << cups.log();
        vvprinting::PDFInfo info = vvprinting::pdfInfo(files[0]);
        EXPECT_EQ(info.pages, pages) << sheet.job;
        // The sizes are A4 rounded to whole points: 210 mm / 25.4 × 72 is 595.3. The tolerance
        // takes up the rounding.
        EXPECT_NEAR(info.widthPt, sheet.widthPt, 1.5) << sheet.job;
        EXPECT_NEAR(info.heightPt, sheet.heightPt, 1.5) << sheet.job;
        // Equality fails on an extra barcode as well as on a missing one.
        EXPECT_EQ(vvprinting::printedBarcodes(files[0], folder.path), sheet.expected) << sheet.job;
        vvprinting::closeAllPrintWindows();
    }
}

}  // namespace
