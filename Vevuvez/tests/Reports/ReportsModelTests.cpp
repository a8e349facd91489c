// The Reports model on a real encrypted library with a fixed clock: typed dates, failing runs,
// custom report definitions, and CSV saves read back by Python's csv module.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <tuple>

#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Reports/CustomReportBuilder.hpp"
#include "Vevuvez/tests/Support/ScreenTestSupport.hpp"
#include "VevuvezKit/Core/Calendar.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Records/LibraryError.hpp"
#include "platform/Process/Process.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;

namespace {

// Drives the report side of the model against a real library and checks what is shown, what is
// said and what is saved. Most tests lend books a number of days before the fixture's clock, set
// the kind, period or custom draft, and then run. With a local library a run is made on a worker
// and its answer is taken up later on the test's thread, so nothing new is shown until
// settleReports returns. Several tests use that gap on purpose, changing the model between asking
// and answering.
constexpr double day = 86'400;

// The date must be a real one: the day number is dereferenced without a check, so 31 February has
// no place here.
Date midnightOf(int64_t year, int64_t month, int64_t dayOfMonth) {
    return Calendar::current().startOfDay(*Calendar::dayNumber(year, month, dayOfMonth));
}

// Waits until the worker has made everything asked of it, leaving its answers unread.
void awaitWorker(LabelWorker& worker) {
    std::promise<void> made;
    std::future<void> done = made.get_future();
    // This job goes in behind those already asked for, so once it runs they have been made. Its
    // own answer does nothing.
    worker.run<int>(
        [&made](LibraryStore&) {
            made.set_value();
            return 0;
        },
        [](std::optional<int>) {});
    // The limit makes a stuck worker a failure after 30 s instead of an endless wait.
    ASSERT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

struct ReportsModelTest : ::testing::Test, vvdesktop::LibraryModelFixture {
    // The library belongs to a base class, so it is already open when this member is initialised.
    int64_t pupil = vvtest::addStudent(*library.store, "S1", "Ada", "Lovelace", "7A", "7");

    // Dates such as 25/12/2026 read only with the day first, so the tests start from the uk style,
    // and the one that switches to us is followed by a reset.
    void SetUp() override { useRegion(RegionStyle::uk); }
    void TearDown() override { useRegion(RegionStyle::uk); }

    // The setting is stored first because applyLanguageSetting takes no argument and works from
    // what the model holds.
    void useRegion(RegionStyle region) {
        model.settings.modify([&](LibrarySettings& s) { s.region = region; });
        model.applyLanguageSetting();
    }
    // A book lent `daysAgo` before the clock and still out.
    void lend(const std::string& barcode, double daysAgo) {
        const int64_t book = vvtest::addBook(*library.store, barcode, "Book " + barcode);
        // Parts of a day are allowed: 0.01 is 864 s, a little over fourteen minutes.
        library.store->checkOut(book, pupil, {}, clock.adding(-daysAgo * day));
    }
    // Runs the report as the screen does and waits for its answer.
    void run() {
        model.runReport();
        ASSERT_TRUE(vvdesktop::settleReports(model));
    }
    // Gives 0 both for an empty report and for none, so tests that care about the difference look
    // at the report itself as well.
    size_t shownRows() const { return model.report.peek() ? model.report.peek()->rows.size() : 0; }
};

TEST_F(ReportsModelTest, TypedDatesAreReadByTheRegionAndBlankIsNoDate) {
    struct Case {
        RegionStyle region;
        std::string typed;
        std::optional<Date> expected;
        bool failed;
    };
    // 2/3/2026 is 2 March in the uk style and 3 February in the us one. Spaces and tabs around a
    // date are ignored, and 31/2/2026 is refused, not carried over into March.
    const Case cases[] = {
        {RegionStyle::uk, " 25/12/2026 ", midnightOf(2026, 12, 25), false},
        {RegionStyle::uk, "\t2/3/2026", midnightOf(2026, 3, 2), false},
        {RegionStyle::us, "2/3/2026", midnightOf(2026, 2, 3), false},
        {RegionStyle::uk, "   ", std::nullopt, false},
        {RegionStyle::uk, "", std::nullopt, false},
        {RegionStyle::uk, "next week", std::nullopt, true},
        {RegionStyle::uk, "25/1", std::nullopt, true},
        {RegionStyle::uk, "31/2/2026", std::nullopt, true},
    };
    for (const Case& c : cases) {
        useRegion(c.region);
        // Cleared for each case because a good or blank date doesn't lower the flag, as the check
        // after the loop shows.
        bool failed = false;
        EXPECT_EQ(model.parseReportDate(c.typed, failed), c.expected) << "“" << c.typed << "”";
        EXPECT_EQ(failed, c.failed) << "“" << c.typed << "”";
    }
    // A failure already flagged stays flagged through a blank field.
    bool failed = true;
    EXPECT_EQ(model.parseReportDate("", failed), std::nullopt);
    EXPECT_TRUE(failed);
}

TEST_F(ReportsModelTest, CustomDatesBoundLoanHistoryAndAnEmptyToLeavesTheEndOpen) {
    lend("OLD", 120);     // early November 2025
    lend("NEW", 20);      // February 2026
    lend("TODAY", 0.01);  // just before the clock
    model.reportKind = ReportKind::history;
    model.reportPeriod = ReportPeriod::custom;
    model.reportFromText = " 25/12/2025 ";
    run();
    ASSERT_TRUE(model.report.peek());
    EXPECT_EQ(model.reportMessage.peek(), "");
    EXPECT_EQ(shownRows(), 2u) << "from Christmas up to now";

    // Nothing was lent between 25 December and 1 February: OLD went out in early November and NEW
    // about 10 February.
    model.reportToText = "1/2/2026";
    run();
    EXPECT_EQ(shownRows(), 0u);
    // With no From, OLD comes back in; NEW and TODAY are after 1 February and stay out.
    model.reportFromText = "";
    run();
    EXPECT_EQ(shownRows(), 1u) << "an empty From starts at the beginning";
}

TEST_F(ReportsModelTest, UnreadableDatesAndRefusedRangesKeepTheOldReport) {
    lend("A", 30);
    model.reportKind = ReportKind::history;
    model.reportPeriod = ReportPeriod::custom;
    run();
    ASSERT_EQ(shownRows(), 1u);
    // A copy, so that it can be compared with whatever the model holds after the failed runs.
    const Report before = *model.report.peek();

    // Any page but the first would do: it shows that even a run refused for its dates goes back to
    // page 0.
    model.reportPage = 3;
    model.reportFromText = "next week";
    run();
    EXPECT_EQ(model.reportMessage.peek(), "Type dates like 25/12/2026.");
    EXPECT_EQ(model.report.peek(), before);
    EXPECT_EQ(model.reportPage.peek(), 0);

    // Both dates can be read, but 10 February is after 1 February, so it is the range that is
    // refused and not the typing.
    model.reportFromText = "10/2/2026";
    model.reportToText = "1/2/2026";
    run();
    EXPECT_EQ(model.reportMessage.peek(),
              LibraryError::missingField(tr("a “To” date on or after the “From” date")).description());
    EXPECT_EQ(model.report.peek(), before);

    // Overdue Books has no period: the dates aren't read at all, however they are typed.
    model.reportKind = ReportKind::overdue;
    model.reportFromText = "next week";
    run();
    EXPECT_EQ(model.reportMessage.peek(), "");
    ASSERT_TRUE(model.report.peek());
    EXPECT_EQ(model.report.peek()->title, "Overdue Books");
    EXPECT_EQ(shownRows(), 1u);
}

TEST_F(ReportsModelTest, AFailingCustomReportClearsThePreviewABuiltInOneKeepsIt) {
    lend("A", 30);
    run();
    ASSERT_TRUE(model.report.peek());

    CustomReportDefinition draft = CustomReportDefinition::make();
    // The draft can be put together with this value; it is the run that fails on it.
    draft.rules = {{.field = "Out since", .test = ReportTest::before, .value = "not a date"}};
    model.customDraft = draft;
    run();
    // A preview left standing would belong to rules other than those in the draft. A built-in
    // report keeps its old table instead, as the test before this one shows.
    EXPECT_FALSE(model.report.peek());
    EXPECT_FALSE(model.reportMessage.peek().empty());

    draft.rules.clear();
    model.customDraft = draft;
    run();
    EXPECT_EQ(shownRows(), 1u) << "no rules: every loan";
    EXPECT_EQ(model.reportMessage.peek(), "");

    // Without a library nothing happens at all.
    model.store = nullptr;
    // A run that goes ahead sets the page to 0, so a page still at 2 shows that it stopped before
    // touching anything.
    model.reportPage = 2;
    run();
    EXPECT_EQ(model.reportPage.peek(), 2);
}

TEST_F(ReportsModelTest, RunsAreMadeOnTheWorkerAndOnlyTheNewestAnswerIsShown) {
    lend("A", 30);  // 31 January
    model.reportKind = ReportKind::history;
    model.reportPeriod = ReportPeriod::custom;
    run();
    ASSERT_TRUE(model.reportWorker) << "a library file here has a worker";
    const Report one = *model.report.peek();
    ASSERT_EQ(shownRows(), 1u);

    // Handed over: the old table stays until the new one comes back.
    lend("B", 40);  // 21 January
    model.reportPage = 2;
    model.runReport();
    // The new answer can't have been taken up yet, since this thread has not handled its events.
    // The page, by contrast, is reset at once.
    EXPECT_EQ(model.report.peek(), one);
    EXPECT_EQ(model.reportPage.peek(), 0);
    ASSERT_TRUE(vvdesktop::settleReports(model));
    EXPECT_EQ(shownRows(), 2u);

    // Keys typed before an answer arrives: only the last run counts, whichever finishes when.
    for (const char* typed : {"1/1/2020", "25/1/2026"}) {
        // From 1/1/2020 both loans count, from 25/1/2026 only the one of 31 January. One row at
        // the end therefore means the second run's answer was the one shown.
        model.reportFromText = typed;
        model.runReport();
    }
    ASSERT_TRUE(vvdesktop::settleReports(model));
    EXPECT_EQ(shownRows(), 1u);
    model.reportFromText = "1/1/2020";
    model.runReport();
    awaitWorker(*model.reportWorker);  // made, its answer waiting on this thread
    model.reportFromText = "1/1/";     // then half typed over it
    // This run fails on its date and never reaches the worker, yet it must still outdate the one
    // before. Otherwise the waiting answer would put two rows on show and wipe the message.
    model.runReport();
    ASSERT_TRUE(vvdesktop::settleReports(model));
    EXPECT_EQ(model.reportMessage.peek(), "Type dates like 25/12/2026.") << "the answer before it is dropped";
    EXPECT_EQ(shownRows(), 1u);
}

TEST_F(ReportsModelTest, ANewNameRetitlesTheShownCustomReportWithoutARun) {
    lend("A", 30);
    CustomReportDefinition draft = CustomReportDefinition::make();
    draft.rules.clear();
    model.customDraft = draft;
    run();
    ASSERT_EQ(shownRows(), 1u);
    // The ticket goes up with each run, so an unchanged number means that none was started.
    const int64_t ticket = model.reportTicket->load();
    // Serves as a tell-tale: the count stays at 1 until something really reads the library again.
    lend("B", 10);  // seen by the next run only
    auto rename = [&](const std::string& name) {
        CustomReportBuilder::edit(model, [&](CustomReportDefinition& d) { d.name = name; });
    };
    rename("Everything out");
    EXPECT_EQ(model.reportTicket->load(), ticket) << "a name alone runs nothing";
    EXPECT_EQ(model.report.peek()->title, "Everything out");
    EXPECT_EQ(shownRows(), 1u);
    EXPECT_EQ(model.customDraft.peek()->name, "Everything out");
    // An empty name falls back to the standard title of the report's subject.
    rename("");
    EXPECT_EQ(model.report.peek()->title, CustomReports::title(ReportSubject::loans));

    // Anything else runs it; a name typed while that run is out runs again, so the answer has both.
    CustomReportBuilder::edit(model, [](CustomReportDefinition& d) { d.matchAll = !d.matchAll; });
    rename("Both");
    // At least two runs since the ticket was noted: one for the changed matching and one for the
    // name typed while that was out.
    EXPECT_GT(model.reportTicket->load(), ticket + 1);
    ASSERT_TRUE(vvdesktop::settleReports(model));
    EXPECT_EQ(model.report.peek()->title, "Both");
    // Now that the library has been read again, the second loan is in.
    EXPECT_EQ(shownRows(), 2u);

    // Chosen again from the menu without a run, the table shown is another report's: a name runs it.
    const CustomReportDefinition chosen = *model.customDraft.peek();
    // The draft is set aside and a built-in report is run, so the table on show no longer comes
    // from the draft when it is put back.
    model.customDraft = std::nullopt;
    model.reportKind = ReportKind::booksOut;
    run();
    model.customDraft = chosen;
    rename("Back again");
    ASSERT_TRUE(vvdesktop::settleReports(model));
    EXPECT_EQ(model.report.peek()->title, "Back again");
    // Retitling alone would have put the name on the Books Out table; this summary shows the
    // custom report was really made.
    EXPECT_EQ(model.report.peek()->summary, "2 loans");
}

TEST_F(ReportsModelTest, AnswersForAModelOrLibraryGoneAreDropped) {
    lend("A", 30);
    std::shared_ptr<LabelWorker> worker;
    {
        AppModel gone(environment());
        gone.store = library.store;
        gone.runReport();
        // Shared ownership keeps the worker alive past the end of this block, so it can still
        // deliver its answer after the model is gone.
        worker = gone.reportWorker;
    }
    EXPECT_TRUE(vvdesktop::settleWorker(worker.get())) << "the answer reached no model";

    // Another library opened while the run was under way: its table isn't this library's.
    model.runReport();
    vvtest::LibraryFile other;
    // The library is exchanged before the answer is taken up. No report was shown in this model
    // before, so an empty preview below means the answer was dropped.
    model.store = other.store;
    ASSERT_TRUE(vvdesktop::settleReports(model));
    EXPECT_FALSE(model.report.peek());
    model.runReport();
    ASSERT_TRUE(vvdesktop::settleReports(model));
    ASSERT_TRUE(model.report.peek());
    EXPECT_EQ(shownRows(), 0u) << "the new library's own report";

    // A library on a server has no worker: the report is made at once.
    model.store = std::make_shared<LibraryStore>(std::make_shared<vvdesktop::FailingBackend>(library.store));
    model.runReport();
    EXPECT_FALSE(model.reportWorkerIfLocal());
    // Counted without settling: with no worker, the run has finished by the time runReport
    // returns. The backend wraps the first library, so its one loan is back.
    EXPECT_EQ(shownRows(), 1u);
}

TEST_F(ReportsModelTest, SavingAndDeletingCustomReports) {
    CustomReportDefinition draft = CustomReportDefinition::make();
    draft.name = "  Late in Year 7 ";
    model.customDraft = draft;
    EXPECT_FALSE(model.customDraftIsSaved());
    model.saveCustomReport();
    // The name is trimmed for the saved report and for the message.
    EXPECT_EQ(model.reportMessage.peek(), "Saved “Late in Year 7”.");
    ASSERT_EQ(model.customReports.peek().size(), 1u);
    EXPECT_EQ(model.customReports.peek()[0].name, "Late in Year 7");
    EXPECT_EQ(model.customDraft.peek()->name, "  Late in Year 7 ") << "the draft itself is kept as typed";
    // Counts as saved although the draft still has its spaces and the stored report has not, so
    // the check can't rest on the names as typed.
    EXPECT_TRUE(model.customDraftIsSaved());

    // A second report may not take the same name: the store's refusal, nothing else changed.
    CustomReportDefinition twin = CustomReportDefinition::make();
    twin.name = "Late in Year 7";
    model.customDraft = twin;
    model.saveCustomReport();
    EXPECT_EQ(model.reportMessage.peek(), "Another custom report is already called “Late in Year 7”.");
    EXPECT_EQ(model.customReports.peek().size(), 1u);
    EXPECT_FALSE(model.customDraftIsSaved());

    model.customDraft = model.customReports.peek()[0];
    // Both are moved away from the values expected after the delete, so the checks below see a
    // real reset.
    model.summaryMode = true;
    model.reportKind = ReportKind::fines;
    model.deleteCustomReport();
    // Deleting also starts a run, of the report the screen falls back to, and it has to be waited
    // for.
    ASSERT_TRUE(vvdesktop::settleReports(model));
    EXPECT_TRUE(model.customReports.peek().empty());
    // Asked of the store as well, since the model's list alone would not show that the report is
    // gone from the library.
    EXPECT_TRUE(library.store->customReports().empty());
    EXPECT_FALSE(model.customDraft.peek());
    EXPECT_FALSE(model.summaryMode.peek());
    EXPECT_EQ(model.reportKind.peek(), ReportKind::overdue);
    ASSERT_TRUE(model.report.peek());
    EXPECT_EQ(model.report.peek()->title, "Overdue Books");
}

TEST_F(ReportsModelTest, LoanHistoryIsReadAPageAtATimeAndPrintedWhole) {
    for (int i = 0; i < 60; ++i) {
        const std::string code = "H" + std::to_string(100 + i);
        const int64_t book = vvtest::addBook(*library.store, code, "Book " + code);
        // One pupil takes sixty books, which needs the limit overridden. The loans are a tenth of
        // a day apart, from H100 six days ago to H159 some two and a half hours ago, so their
        // order is never a tie.
        library.store->checkOut(book, pupil, {.overrideLimit = true}, clock.adding(-(60 - i) * day / 10));
    }
    model.reportKind = ReportKind::history;
    model.reportPeriod = ReportPeriod::all;
    run();
    ASSERT_TRUE(model.report.peek());
    const Report first = *model.report.peek();
    EXPECT_EQ(first.rows.size(), 25u) << "only the page shown is read";
    EXPECT_EQ(first.allRows, 60);
    EXPECT_EQ(first.summary, "60 loans");
    EXPECT_EQ(first.rows[0][3], "Book H159") << "newest first";

    struct Case {
        int64_t page;
        size_t rows;
        std::string firstBook;
    };
    // Sixty loans at 25 a page make pages 0 to 2, the last with 10 rows. Page 2 starts after 50
    // loans, at H159 less 50, which is H109. Page 9 is past the end and gives the last page's
    // rows, while the page number stays as asked.
    for (const Case& c : {Case{2, 10, "Book H109"}, Case{1, 25, "Book H134"}, Case{9, 10, "Book H109"}}) {
        model.turnReportPage(c.page);
        ASSERT_TRUE(vvdesktop::settleReports(model));
        const Report& shown = *model.report.peek();
        EXPECT_EQ(shown.rows.size(), c.rows) << c.page;
        EXPECT_EQ(shown.rows.at(0).at(3), c.firstBook) << c.page;
        EXPECT_EQ(model.reportPage.peek(), c.page);
    }

    // The file holds every row, made whole from the same run.
    const std::filesystem::path file = folder.path / "Loan History.csv";
    model.saveReportCSV(file);
    // Only one page is in the model, so the whole report has to be made for the file, and the save
    // is done only when that has come back.
    ASSERT_TRUE(vvdesktop::settleReports(model));
    EXPECT_EQ(model.reportMessage.peek(), "Saved Loan History.csv.");
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 61u) << "the headings and all sixty loans";
    EXPECT_NE(lines[1].find("Book H159"), std::string::npos);
    EXPECT_NE(lines[60].find("Book H100"), std::string::npos);

    // A new run starts again at the first page.
    run();
    // The page was left at 9 by the loop above, so 0 here is the new run's doing.
    EXPECT_EQ(model.report.peek()->firstRow, 0);
    EXPECT_EQ(model.reportPage.peek(), 0);
}

TEST_F(ReportsModelTest, ACustomReportIsReadAPageAtATimeAndSavedWhole) {
    for (int i = 0; i < 60; ++i) {
        const std::string code = "H" + std::to_string(100 + i);
        const int64_t book = vvtest::addBook(*library.store, code, "Book " + code);
        library.store->checkOut(book, pupil, {.overrideLimit = true}, clock.adding(-(60 - i) * day / 10));
    }
    CustomReportDefinition draft = CustomReportDefinition::make();
    draft.rules.clear();
    // The title is the first of two columns here, so the checks read cell 0 and not cell 3 as in
    // the loan history.
    draft.columns = {"Book", "Out since"};
    model.customDraft = draft;
    run();
    ASSERT_TRUE(model.report.peek());
    EXPECT_EQ(model.report.peek()->rows.size(), 25u) << "only the page shown is read";
    EXPECT_EQ(model.report.peek()->allRows, 60);
    EXPECT_EQ(model.report.peek()->rows[0][0], "Book H159") << "newest first";

    // A new name keeps the rows; the next page carries it.
    CustomReportBuilder::edit(model, [](CustomReportDefinition& d) { d.name = "Everything out"; });
    // Pages are turned backwards and end on the first, which was read before the new name, so that
    // one too must come back with the new title.
    for (auto [page, rows, firstBook] :
         {std::tuple{2, 10u, "Book H109"}, {1, 25u, "Book H134"}, {0, 25u, "Book H159"}}) {
        model.turnReportPage(page);
        ASSERT_TRUE(vvdesktop::settleReports(model));
        const Report& shown = *model.report.peek();
        EXPECT_EQ(shown.title, "Everything out");
        // Counted over the whole report, not the page: page 2 begins at row 50, page 1 at 25.
        EXPECT_EQ(shown.firstRow, page * 25);
        EXPECT_EQ(shown.rows.size(), rows) << page;
        EXPECT_EQ(shown.rows.at(0).at(0), firstBook) << page;
    }

    const std::filesystem::path file = folder.path / "Everything out.csv";
    model.saveReportCSV(file);
    ASSERT_TRUE(vvdesktop::settleReports(model));
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 61u) << "the headings and all sixty loans";
    EXPECT_NE(lines[60].find("Book H100"), std::string::npos);
}

TEST_F(ReportsModelTest, TheCSVSaveReadsBackInPythonAndWritesNothingWithoutAReport) {
    // A comma and quotes test the quoting. The = stands inside the title and not at its start, and
    // the title is expected back exactly as it was entered.
    const int64_t book = vvtest::addBook(*library.store, "B1", "Commas, \"Quotes\" and =SUM(1)");
    library.store->checkOut(book, pupil, {}, clock.adding(-30 * day));
    const std::filesystem::path file = folder.path / "Overdue Books.csv";

    // No report has been run yet, so there is nothing to save: no file is made and no message
    // shown.
    model.saveReportCSV(file);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(model.reportMessage.peek(), "");

    run();
    model.saveReportCSV(file);
    EXPECT_EQ(model.reportMessage.peek(), "Saved Overdue Books.csv.");
    const std::filesystem::path script = folder.path / "read.py";
    // The stream is a temporary that closes at the end of this statement, so the script is
    // complete on disk before Python is started.
    std::ofstream(script) << "import csv, json, sys\n"
                             "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                             "    print(json.dumps(list(csv.reader(f))))\n";
    auto read = platform::runProcess(
        {.program = "/usr/bin/python3", .arguments = {script.string(), file.string()}, .captureOutput = true});
    ASSERT_EQ(read.exitStatus, 0) << read.output;
    const Json rows = Json::parse(read.output);
    const Report& shown = *model.report.peek();
    ASSERT_EQ(rows.size(), 2u);
    for (size_t i = 0; i < shown.columns.size(); ++i) EXPECT_EQ(rows[0][i].get<std::string>(), shown.columns[i]);
    // Looked for in any cell of the row, so the check doesn't depend on where the title column
    // stands.
    EXPECT_NE(std::find(rows[1].begin(), rows[1].end(), Json("Commas, \"Quotes\" and =SUM(1)")), rows[1].end())
        << rows.dump();

    // A folder that isn't there: the system's reason, and nothing written.
    model.saveReportCSV(folder.path / "gone" / "Overdue Books.csv");
    // The reason's wording is the system's and can differ, so it is only checked that something
    // was said and that it was not success.
    EXPECT_NE(model.reportMessage.peek(), "Saved Overdue Books.csv.");
    EXPECT_FALSE(model.reportMessage.peek().empty());
}

}  // namespace
