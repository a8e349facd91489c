// The sheet of a stocktake from the Stocktake screen: CSV read back alike by Python's csv module
// and LibreOffice, the PDF through the page printer read by pdfinfo and pdftotext, and Print to a
// cups-pdf queue of the test's own.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>

#include "Vevuvez/Screens/Stocktake/StocktakeView.hpp"
#include "Vevuvez/tests/Printing/PrintingTestSupport.hpp"
#include "Vevuvez/tests/Support/ScreenTestSupport.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Records/LibraryError.hpp"
#include "platform/PagePrinting/PagePrinting.hpp"
#include "shared-readers/TabularFile.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;
using ui::testing::TestWindow;

namespace {

using Rows = std::vector<std::vector<std::string>>;

// Counts a small Fiction section through the model, then saves or prints its sheet with the
// screen's own buttons and reads the result back with other programs. The set-up arranges one book
// for each kind of line on the sheet, and one that is found where it should be. The file chooser
// is replaced by one that notes its options and answers at once with `answer`, so a test sets that
// before it clicks. CSV saves are finished when the click returns, while PDFs and prints report
// later through the stocktake message.
struct StocktakeSheet : ::testing::Test, vvdesktop::LibraryModelFixture {
    std::optional<std::filesystem::path> answer;
    std::vector<ui::FileDialogOptions> dialogs;
    // The rows as a CSV reader gives them, after the quoting is undone. Titles that begin with -
    // or = carry an apostrophe in front, so a spreadsheet takes them as text and not as a formula.
    // F1 was counted in its own section and is not out, so it has no row.
    const Rows expected = {{"Result", "Book", "Author", "Barcode", "Note"},
                           {"Missing", "'-Fiction gone", "", "F3", ""},
                           {"On the shelf but recorded as out", "'=Fiction+1", "", "F2", "Pat Reader"},
                           {"Not in this section", "Science \"One\"", "", "S1", ""}};

    void SetUp() override {
        const int64_t pupil = vvtest::addStudent(*library.store, "P1", "Pat", "Reader");
        library.store->saveBook({.barcode = "F1", .title = "Fiction, One", .dewey = "F"});
        // Lent in the same step it is saved, so counting F2 later finds a book on the shelf that
        // the records say Pat Reader has.
        library.store->checkOut(library.store->saveBook({.barcode = "F2", .title = "=Fiction+1", .dewey = "F"}).id,
                                pupil, {}, clock);
        library.store->saveBook({.barcode = "S1", .title = "Science \"One\"", .dewey = "520"});
        // F3 is in the section but not among the codes counted below, which makes it the missing
        // one. S1, counted with dewey 520, is the one outside the section.
        library.store->saveBook({.barcode = "F3", .title = "-Fiction gone", .dewey = "F"});
        model.stocktakeName = "Autumn";
        model.stocktakeScope = "Fiction";
        model.startStocktake();
        for (const char* code : {"F1", "F2", "S1"}) {
            model.stocktakeCode = code;
            model.countStocktakeCode();
        }
    }
    void TearDown() override {
        vvprinting::closeAllPrintWindows();
        ui::Application::shared().processEvents();
    }
    // The window's closures hold this fixture, so the window must go first; as a local of the test
    // body it does.
    std::unique_ptr<TestWindow> window() {
        ChooseFile choose = [this](ui::FileDialogOptions options,
                                   std::function<void(std::optional<std::filesystem::path>)> done) {
            // The options are noted before the answer is given, because the answer runs the save
            // straight away, inside the click.
            dialogs.push_back(options);
            done(answer);
        };
        // `choose` is a local, so it is captured by copy: the builder is kept by the window after
        // this function returns.
        auto w = std::make_unique<TestWindow>([this, choose] { return ui::AnyView(StocktakeView(model, choose)); },
                                              ui::Size{900, 1100});
        w->update();
        return w;
    }
    // The time limit turns a program that hangs into a failed check instead of a stalled run.
    platform::ProcessResult run(const std::string& program, std::vector<std::string> arguments) {
        return platform::runProcess({.program = program,
                                     .arguments = std::move(arguments),
                                     .captureOutput = true,
                                     .timeLimit = std::chrono::seconds(120)});
    }
};

TEST_F(StocktakeSheet, TheCSVReadsAlikeInPythonAndLibreOffice) {
    auto w = window();
    const std::filesystem::path file = folder.path / "Stocktake.csv";
    answer = file;
    ASSERT_TRUE(w->click("Save as CSV…"));
    w->update();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].suggestedName, "Stocktake.csv");
    EXPECT_EQ(dialogs[0].title, "Save the stocktake");
    // Read straight after the click, with no wait: the CSV is written before the click returns.
    EXPECT_EQ(model.stocktakeMessage.peek(), "Saved Stocktake.csv.");
    EXPECT_FALSE(model.stocktakeMessageIsError.peek());

    // newline='' leaves the line ends to the csv module, and JSON carries the rows back without a
    // second round of CSV quoting.
    auto python = run("/usr/bin/python3", {"-c",
                                           "import csv,json,sys\n"
                                           "print(json.dumps(list(csv.reader(open(sys.argv[1], newline='', "
                                           "encoding='utf-8')))))",
                                           file.string()});
    ASSERT_EQ(python.exitStatus, 0) << python.output;
    EXPECT_EQ(Json::parse(python.output).get<Rows>(), expected);

    // The user installation lies in the test's folder, so LibreOffice works with a profile of its
    // own and not with the one of the account running the test.
    auto office = run("/usr/bin/soffice",
                      {"--headless", "--norestore", "-env:UserInstallation=file://" + (folder.path / "office").string(),
                       "--infilter=CSV:44,34,76,1,,0,false,false,,,,,true", "--convert-to", "xlsx", "--outdir",
                       (folder.path / "out").string(), file.string()});
    ASSERT_EQ(office.exitStatus, 0) << office.output;
    auto rows = readers::TabularFile::read(folder.path / "out" / "Stocktake.xlsx").at(0).rows;
    // Brought to five cells, so a row with an empty Note at its end, as F3's, compares equal
    // whether or not the reader gave that last cell.
    for (auto& row : rows) row.resize(5);
    EXPECT_EQ(rows, expected);

    // A place that can't take the file is the alert; the message line stays.
    model.exportStocktake(folder.path / "gone" / "Stocktake.csv");
    EXPECT_TRUE(model.alertMessage.peek());
    EXPECT_EQ(model.stocktakeMessage.peek(), "Saved Stocktake.csv.");
}

TEST_F(StocktakeSheet, ThePDFHoldsEveryRowAndASheetThatCantBeBuiltIsTheAlert) {
    ASSERT_TRUE(platform::pageBrowser()) << "Chromium is installed by tools/bootstrap.sh";
    auto w = window();
    const std::filesystem::path file = folder.path / "Stocktake.pdf";
    answer = file;
    ASSERT_TRUE(w->click("Save as PDF…"));
    EXPECT_EQ(dialogs.back().suggestedName, "Stocktake.pdf");
    // The page is still being made when the click returns, so this text is what the wait below has
    // to see replaced.
    EXPECT_EQ(model.stocktakeMessage.peek(), "Saving…");
    ASSERT_TRUE(vvprinting::runUntil([&] { return model.stocktakeMessage.peek() != "Saving…"; }, 90));
    EXPECT_EQ(model.stocktakeMessage.peek(), "Saved “Stocktake.pdf”.");
    vvprinting::PDFInfo info = vvprinting::pdfInfo(file);
    EXPECT_EQ(info.pages, 1);
    EXPECT_NEAR(info.widthPt, 595.3, 1.5) << "A4 for the uk style";
    // The "-" sends the text to standard output, where run captures it.
    auto text = run("/usr/bin/pdftotext", {file.string(), "-"});
    for (const char* piece : {"-Fiction gone", "=Fiction+1", "Pat Reader", "Science \"One\"", "Not in this section"})
        EXPECT_NE(text.output.find(piece), std::string::npos) << piece << "\n" << text.output;

    // Deleted by someone else: the alert, no "Saving…", no file.
    library.store->deleteStocktake(model.stocktakeResult.peek()->stocktake.id);
    // Emptied first, so that finding it still empty below shows the failed save never announced
    // itself.
    model.stocktakeMessage = std::string();
    model.saveStocktakePDF(folder.path / "Gone.pdf");
    // Checked without waiting: the sheet is built before any page is made, so its error is known
    // when the call returns.
    EXPECT_EQ(model.alertMessage.peek(), std::optional<std::string>(LibraryError::stocktakeNotFound().description()));
    EXPECT_EQ(model.stocktakeMessage.peek(), "");
    vvprinting::runUntil([] { return false; }, 0.5);
    EXPECT_FALSE(std::filesystem::exists(folder.path / "Gone.pdf"));
}

TEST_F(StocktakeSheet, PrintSendsTheSheetToTheCupsPDFPrinter) {
    if (::geteuid() != 0) GTEST_SKIP() << "cups-pdf writes its files only under a root cupsd";
    ASSERT_TRUE(platform::pageBrowser());
    vvprinting::PrivateCUPS cups;
    ASSERT_TRUE(cups.start()) << cups.log();
    vvprinting::ScriptedDialog dialog;
    dialog.answer = [&] { return ui::PrintChoice{.printer = cups.queue}; };
    auto w = window();
    const std::string title = library.store->stocktakeSheet(model.stocktakeResult.peek()->stocktake.id, clock).title;
    ASSERT_TRUE(w->click("Print"));
    ASSERT_TRUE(vvprinting::runUntil([&] { return model.stocktakeMessage.peek() == "Sent to the printer."; }, 90));
    // Matched by the first nine characters of the title, with spaces turned to underscores as in
    // the file's name; “Overdue Books” would give “Overdue_B”.
    std::string prefix = title.substr(0, 9);
    std::replace(prefix.begin(), prefix.end(), ' ', '_');
    std::vector<std::filesystem::path> files = cups.outputs(prefix, 1);
    ASSERT_EQ(files.size(), 1u) << title << "\n" << cups.log();
    EXPECT_EQ(vvprinting::pdfInfo(files[0]).pages, 1);
    for (const auto& made : files) std::filesystem::remove(made);
}

}  // namespace
