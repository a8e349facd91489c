// The Reports screen and its custom report builder through the test window, on a real encrypted
// library with a fixed clock.

#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include "Vevuvez/Printing/PagePrinter.hpp"
#include "Vevuvez/Reports/CustomReportBuilder.hpp"
#include "Vevuvez/Reports/ReportsView.hpp"
#include "Vevuvez/tests/Support/ScreenTestSupport.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;
using ui::testing::TestWindow;
using vvdesktop::shows;

namespace {

// Turns a whole menu into strings, so that one comparison checks the order of the items and also
// where the dividing lines fall.
std::vector<std::string> titles(const std::vector<ui::MenuSnapshot>& menu) {
    std::vector<std::string> out;
    for (const ui::MenuSnapshot& item : menu) out.push_back(item.isSeparator ? "—" : item.title);
    return out;
}

// Keeps a worker on a job of its own until the object goes, so that no answer can come back yet.
class BusyWorker {
public:
    // The job waits on a shared_future, which leaves the lambda copyable; it also holds its own
    // handle on the shared state, so it can still wake while this object is being destroyed.
    explicit BusyWorker(LabelWorker& worker) {
        worker.run<int>(
            [released = release_.get_future().share()](LibraryStore&) {
                released.wait();
                return 0;
            },
            [](std::optional<int>) {});
    }
    // The end of the scope is the release: the job's wait returns and the report queued behind it
    // can be made.
    ~BusyWorker() { release_.set_value(); }

private:
    std::promise<void> release_;
};

// The base classes are built before the members, which is why `pupil` can already write to
// `library.store` in its initialiser. Each test gets a fixture of its own, so nothing carries over
// from one test to the next.
struct ReportsScreenTest : ::testing::Test, vvdesktop::LibraryModelFixture {
    int64_t pupil = vvtest::addStudent(*library.store, "S1", "Ada", "Lovelace", "7A", "7");
    // Options of each save dialog asked for, oldest first; the newest is `dialogs.back()`.
    std::vector<ui::FileDialogOptions> dialogs;
    std::optional<std::filesystem::path> answer;

    // The tests type dates day first, as in 25/1/2026, and expect a hint in that form, so the
    // region is fixed here and not taken from the machine.
    void SetUp() override {
        model.settings.modify([](LibrarySettings& s) { s.region = RegionStyle::uk; });
        model.applyLanguageSetting();
    }

    std::unique_ptr<TestWindow> window(ui::ColorScheme scheme = ui::ColorScheme::light) {
        ChooseFile choose = [this](ui::FileDialogOptions options,
                                   std::function<void(std::optional<std::filesystem::path>)> done) {
            dialogs.push_back(options);
            done(answer);
        };
        auto w = std::make_unique<TestWindow>([this, choose] { return ui::AnyView(ReportsView(model, choose)); },
                                              ui::Size{1000, 1400}, scheme);
        w->update();
        return w;
    }
    // `count` loans, each out since `daysAgo` days before the clock.
    void lend(int count, double daysAgo, const std::string& prefix = "B") {
        for (int i = 0; i < count; ++i) {
            const int64_t book =
                vvtest::addBook(*library.store, prefix + std::to_string(i), "Title " + prefix + std::to_string(i));
            // One pupil takes every loan, as many as 30 in a test, hence the limit override. The
            // clock counts in seconds: 3 days ago is an offset of -259,200. The prefix goes into
            // both barcode and title, so that "LATE0" and "NEW0" can be told apart in a report.
            library.store->checkOut(book, pupil, {.overrideLimit = true}, clock.adding(-daysAgo * 86'400));
        }
    }
    // Runs the report as the screen does and waits for its answer.
    void run() {
        // An ASSERT in a helper leaves the helper and not the test, so after a failure here the
        // test goes on with whatever report the model holds.
        model.runReport();
        ASSERT_TRUE(vvdesktop::settleReports(model));
    }
    // The reports asked for have come back and the window shows them.
    void settle(TestWindow& w) {
        // The wait comes before the redraw; the other way round, the window would show the model
        // as it was before the answer.
        ASSERT_TRUE(vvdesktop::settleReports(model));
        w.update();
    }
    // Picks an item as a user would and waits for the report that follows. False means that the
    // menu or the item wasn't there, so callers wrap it in ASSERT_TRUE.
    bool choose(TestWindow& w, const std::string& menu, const std::string& item) {
        if (!w.click(menu)) return false;
        const bool chosen = w.chooseMenuItem({item});
        settle(w);
        return chosen;
    }
    // Escape closes the menu with nothing chosen, so reading it leaves the current report alone.
    std::vector<std::string> reportMenu(TestWindow& w) {
        w.click("reports.menu");
        std::vector<std::string> out = titles(w.openMenu());
        w.press(ui::Key::escape);
        w.update();
        return out;
    }
};

TEST_F(ReportsScreenTest, PagesOf25RowsAndTheEmptyTable) {
    struct Case {
        int rows;
        bool paged;
    };
    // The three cases sit on the page boundary: 25 rows fill one page, and the 26th, "Row 25",
    // opens a second.
    for (const Case& c : {Case{0, false}, Case{25, false}, Case{26, true}}) {
        Report shown{.title = "T", .columns = {"Book", "Student"}};
        for (int i = 0; i < c.rows; ++i) shown.rows.push_back({"Row " + std::to_string(i), "Ada"});
        // The report is put straight into the model, with no store or worker involved, so only the
        // view's paging is under test.
        model.report = shown;
        // Pages count from 0, so this asks for the second page. With 0 or 25 rows there is no such
        // page, and the view has to fall back to the last one it has.
        model.reportPage = 1;
        auto w = window();
        EXPECT_EQ(shows(*w, "Preview"), c.paged) << c.rows;
        EXPECT_EQ(shows(*w, "Page 2 of 2"), c.paged) << c.rows;
        EXPECT_TRUE(shows(*w, "Book")) << "the headings are always there";
        EXPECT_EQ(shows(*w, "Nothing to show."), c.rows == 0) << c.rows;
        if (c.rows == 26) {
            EXPECT_TRUE(shows(*w, "Row 25"));
            EXPECT_FALSE(shows(*w, "Row 24")) << "the second page holds one row";
        } else if (c.rows == 25) {
            EXPECT_TRUE(shows(*w, "Row 0") && shows(*w, "Row 24")) << "a page past the end shows the last";
        }
    }
}

TEST_F(ReportsScreenTest, ANewPeriodStartsAgainAtTheFirstPage) {
    // All 30 loans lie within the last 7 days, so the new period still gives two pages. "Page 1 of
    // 2" can then come only from the page being reset, not from the report getting shorter.
    lend(30, 3);
    model.reportKind = ReportKind::history;
    run();
    auto w = window();
    ASSERT_TRUE(w->click("Next ›"));
    w->update();
    EXPECT_TRUE(shows(*w, "Page 2 of 2"));
    ASSERT_TRUE(choose(*w, "reports.period", "Last 7 days"));
    EXPECT_EQ(model.reportPeriod.peek(), ReportPeriod::week);
    EXPECT_TRUE(shows(*w, "Page 1 of 2"));
}

TEST_F(ReportsScreenTest, EachReportShowsTheFieldsItUses) {
    auto w = window();
    ASSERT_TRUE(choose(*w, "reports.menu", "Loan History"));
    ASSERT_TRUE(choose(*w, "reports.period", "Custom dates…"));
    EXPECT_TRUE(shows(*w, "From") && shows(*w, "To"));
    EXPECT_TRUE(shows(*w, "Year or form"));

    // The period is still on custom dates at this point, so the From field going away shows that
    // the kind of report decides which fields appear.
    ASSERT_TRUE(choose(*w, "reports.menu", "Overdue Books"));
    EXPECT_FALSE(w->find("reports.period"));
    EXPECT_FALSE(w->find("reports.from"));
    EXPECT_TRUE(shows(*w, "Year or form"));
    EXPECT_TRUE(shows(*w, Reports::summary(ReportKind::overdue)));

    ASSERT_TRUE(choose(*w, "reports.menu", "Reservations"));
    EXPECT_FALSE(w->find("reports.period"));
    EXPECT_FALSE(w->find("reports.group"));
    EXPECT_TRUE(shows(*w, Reports::summary(ReportKind::reservations)));
}

TEST_F(ReportsScreenTest, TypingADateRunsAtEveryChangeAndKeepsTheReportUntilItReads) {
    // Lent 20 days before the clock, which is 10 February. A From date of 25/1/2026 lets the loans
    // in, and 20/2/2026 leaves them out.
    lend(2, 20);
    auto w = window();
    ASSERT_TRUE(choose(*w, "reports.menu", "Loan History"));
    ASSERT_TRUE(choose(*w, "reports.period", "Custom dates…"));
    ASSERT_TRUE(shows(*w, "Title B0"));
    ASSERT_TRUE(w->focus("reports.from"));
    // Not yet a whole date: the hint has to appear while the rows already shown stay. No report is
    // waited for, as the hint comes with the redraw alone.
    w->type("25/1");
    w->update();
    EXPECT_TRUE(shows(*w, "Type dates like 25/12/2026."));
    EXPECT_TRUE(shows(*w, "Title B0")) << "the last report stays";
    w->type("/2026");
    settle(*w);
    EXPECT_EQ(model.reportFromText.peek(), "25/1/2026");
    EXPECT_FALSE(shows(*w, "Type dates like 25/12/2026."));
    EXPECT_TRUE(shows(*w, "Title B0")) << "lent on 10 February";
    {
        // Must be queued before the date changes, so that the new report stands behind it. Waiting
        // for the reports inside this block would wait on the blocked worker, so there is only a
        // redraw until the block ends.
        BusyWorker busy(*model.reportWorker);
        ASSERT_TRUE(w->replaceText("reports.from", "20/2/2026"));
        w->update();
        EXPECT_TRUE(shows(*w, "Title B0")) << "the old rows stay while the new report is made";
        EXPECT_FALSE(shows(*w, "Nothing to show."));
    }
    settle(*w);
    EXPECT_FALSE(shows(*w, "Title B0"));
    EXPECT_TRUE(shows(*w, "Nothing to show."));
}

TEST_F(ReportsScreenTest, AnUnsavedCustomReportIsListedOnceAfterTheSavedOnes) {
    CustomReportDefinition saved = CustomReportDefinition::make();
    saved.name = "Kept";
    // Saved directly in the store, so the section is loaded afterwards for the model to pick the
    // report up.
    library.store->saveCustomReport(saved);
    model.loadSection(Section::reports);
    auto w = window();
    const size_t builtIn = Reports::allKinds.size();
    std::vector<std::string> menu = reportMenu(*w);
    // The five after the built-in kinds are a line, the saved report, another line, Reading
    // Summaries and New Custom Report….
    ASSERT_EQ(menu.size(), builtIn + 5);
    EXPECT_EQ(std::vector<std::string>(menu.begin() + builtIn, menu.end()),
              (std::vector<std::string>{"—", "Kept", "—", "Reading Summaries", "New Custom Report…"}));

    ASSERT_TRUE(choose(*w, "reports.menu", "New Custom Report…"));
    EXPECT_TRUE(shows(*w, "New custom report"));
    menu = reportMenu(*w);
    EXPECT_EQ(
        std::vector<std::string>(menu.begin() + builtIn, menu.end()),
        (std::vector<std::string>{"—", "Kept", "New custom report", "—", "Reading Summaries", "New Custom Report…"}));
    ASSERT_TRUE(w->replaceText("builder.name", "Fresh"));
    ASSERT_TRUE(w->click("Save Report"));
    w->update();
    menu = reportMenu(*w);
    // Once saved, the draft is one of the saved reports, yet it is still the one being edited;
    // listing both would show "Fresh" twice.
    EXPECT_EQ(std::count(menu.begin(), menu.end(), "Fresh"), 1);
    EXPECT_EQ(std::vector<std::string>(menu.begin() + builtIn, menu.end()),
              (std::vector<std::string>{"—", "Kept", "Fresh", "—", "Reading Summaries", "New Custom Report…"}));

    // Reading summaries: the menu and the summaries' own panel, no report buttons and no table; a
    // new custom report leaves that mode.
    ASSERT_TRUE(choose(*w, "reports.menu", "Reading Summaries"));
    EXPECT_TRUE(model.summaryMode.peek());
    EXPECT_FALSE(shows(*w, "Save as CSV…"));
    EXPECT_TRUE(shows(*w, "Print Summaries"));
    EXPECT_FALSE(w->find("reports.table"));
    ASSERT_TRUE(choose(*w, "reports.menu", "New Custom Report…"));
    EXPECT_FALSE(model.summaryMode.peek());
    EXPECT_TRUE(shows(*w, "New custom report"));
    EXPECT_TRUE(shows(*w, "Save Report"));
}

TEST_F(ReportsScreenTest, SaveDialogsSuggestTheReportsNameAndCancellingWritesNothing) {
    auto w = window();
    // `answer` is still empty, so this click and the first CSV one are both cancelled.
    ASSERT_TRUE(w->click("Save as PDF…"));
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].suggestedName, "Overdue Books.pdf");
    EXPECT_EQ(dialogs[0].title, "Save the report");
    EXPECT_EQ(dialogs[0].defaultButton, "Save");
    EXPECT_EQ(dialogs[0].kind, ui::FileDialogOptions::Kind::saveFile);

    // A fresh draft suggests "Loans" as its file name, although the menu lists it as "New custom
    // report".
    model.customDraft = CustomReportDefinition::make();
    run();
    w->update();
    ASSERT_TRUE(w->click("Save as CSV…"));
    EXPECT_EQ(dialogs.back().suggestedName, "Loans.csv");
    EXPECT_EQ(model.reportMessage.peek(), "") << "cancelled";

    // From here the dialog gives a path in the test's own folder. The message names just the file,
    // not the folder it went to.
    answer = folder.path / "Loans.csv";
    ASSERT_TRUE(w->click("Save as CSV…"));
    w->update();
    EXPECT_TRUE(std::filesystem::exists(*answer));
    EXPECT_TRUE(shows(*w, "Saved Loans.csv."));
}

TEST_F(ReportsScreenTest, PrintDoesNothingWithoutAReport) {
    model.report = std::nullopt;
    auto w = window();
    // The list of print windows belongs to the whole process, so the test compares with the count
    // before the click and doesn't expect zero.
    const size_t before = PagePrinter::openWindows().size();
    ASSERT_TRUE(w->click("Print"));
    // Lets the event loop run, so that a print window opened by a posted event would be counted
    // too.
    ui::Application::shared().processEvents();
    EXPECT_EQ(PagePrinter::openWindows().size(), before);
    EXPECT_EQ(model.reportMessage.peek(), "");
}

// ─── The builder ───

struct BuilderTest : ReportsScreenTest {
    // A member of the derived fixture is destroyed before its bases, so the window goes before the
    // model its view refers to.
    std::unique_ptr<TestWindow> w;
    void SetUp() override {
        // GoogleTest calls only the most derived SetUp, so the region and language need this
        // explicit call.
        ReportsScreenTest::SetUp();
        // Two loans old enough to be overdue and one that isn't: an overdue rule finds 2 rows, no
        // rule at all finds 3.
        lend(2, 30, "LATE");
        lend(1, 2, "NEW");
        model.customDraft = CustomReportDefinition::make();
        run();
        w = window();
    }
    // Valid only while a draft is open, since the optional is dereferenced without a check. After
    // Delete, look at the window instead.
    const CustomReportDefinition& draft() { return *model.customDraft.peek(); }
};

TEST_F(BuilderTest, ANewReportHasOneOverdueRuleAndCannotBeDeletedYet) {
    ASSERT_TRUE(w->find("builder.rule0.field"));
    EXPECT_FALSE(w->find("builder.rule1.field"));
    EXPECT_EQ(w->find("builder.rule0.field")->text, "Status");
    ASSERT_TRUE(w->find("builder.rule0.test"));
    EXPECT_EQ(w->find("builder.rule0.test")->text, "is");
    ASSERT_TRUE(w->find("builder.rule0.value"));
    EXPECT_EQ(w->find("builder.rule0.value")->text, "Overdue");
    EXPECT_TRUE(shows(*w, "Save Report"));
    EXPECT_FALSE(shows(*w, "Delete"));
    EXPECT_EQ(model.report.peek()->rows.size(), 2u);
    ASSERT_TRUE(w->replaceText("builder.name", "Late"));
    ASSERT_TRUE(w->click("Save Report"));
    w->update();
    EXPECT_EQ(model.reportMessage.peek(), "Saved “Late”.");
    EXPECT_TRUE(shows(*w, "Delete"));
    // One click deletes, with no question asked, and the screen goes back to the built-in overdue
    // report.
    ASSERT_TRUE(w->click("Delete"));
    settle(*w);
    ASSERT_TRUE(w->find("reports.menu"));
    EXPECT_EQ(w->find("reports.menu")->text, "Overdue Books");
    EXPECT_FALSE(w->find("builder.name"));
}

TEST_F(BuilderTest, AnEmptinessTestHidesTheValueAndKeepsItForLater) {
    model.customDraft.modify([](std::optional<CustomReportDefinition>& d) {
        d->rules = {{.field = "Book", .test = ReportTest::contains, .value = "NEW"}};
    });
    // Changing the draft in the model doesn't go through the builder's fields, so the report is
    // run by hand before the window is checked.
    run();
    w->update();
    EXPECT_EQ(w->fieldText("builder.rule0.value"), std::optional<std::string>("NEW"));
    ASSERT_TRUE(choose(*w, "builder.rule0.test", "is empty"));
    EXPECT_FALSE(w->find("builder.rule0.value"));
    EXPECT_EQ(draft().rules[0].value, "NEW");
    EXPECT_TRUE(model.report.peek()->rows.empty()) << "every loan names its book";
    ASSERT_TRUE(choose(*w, "builder.rule0.test", "doesn't contain"));
    EXPECT_EQ(w->fieldText("builder.rule0.value"), std::optional<std::string>("NEW"));
    // "Doesn't contain NEW" keeps the two LATE loans; typing LATE below turns that round and
    // leaves the single NEW one.
    EXPECT_EQ(model.report.peek()->rows.size(), 2u);
    ASSERT_TRUE(w->replaceText("builder.rule0.value", "LATE"));
    settle(*w);
    EXPECT_EQ(model.report.peek()->rows.size(), 1u) << "each keystroke runs the report";
}

TEST_F(BuilderTest, HighestFirstWithoutASortFieldStoresOutSince) {
    model.customDraft.modify([](std::optional<CustomReportDefinition>& d) {
        // With no field to sort by, a direction would mean nothing, so choosing one has to store a
        // field as well.
        d->sortField.clear();
        d->descending = false;
    });
    w->update();
    ASSERT_TRUE(choose(*w, "builder.direction", "Highest first"));
    EXPECT_EQ(draft().sortField, "Out since");
    EXPECT_TRUE(draft().descending);
}

TEST_F(BuilderTest, RemovingTheLastRuleListsEveryRow) {
    ASSERT_TRUE(w->click("builder.rule0.remove"));
    settle(*w);
    EXPECT_TRUE(draft().rules.empty());
    EXPECT_FALSE(w->find("builder.rule0.field"));
    // No rules means no filter: two late loans and one new one.
    EXPECT_EQ(model.report.peek()->rows.size(), 3u);
    ASSERT_TRUE(w->click("Add Rule"));
    w->update();
    EXPECT_TRUE(w->find("builder.rule0.field"));
}

TEST_F(BuilderTest, ClearingTheLastColumnTicksTheDefaultsAgain) {
    // Copied before the loop, because what `shownColumns()` returns changes as the boxes are
    // unticked.
    const std::vector<std::string> defaults = draft().shownColumns();
    ASSERT_GE(defaults.size(), 2u);
    for (const std::string& name : defaults) {
        ASSERT_TRUE(w->click("builder.column." + name)) << name;
        settle(*w);
    }
    // An empty list stands for the defaults: nothing is stored, yet `shownColumns()` and the
    // report itself both have the full set again.
    EXPECT_TRUE(draft().columns.empty());
    EXPECT_EQ(draft().shownColumns(), defaults);
    EXPECT_EQ(model.report.peek()->columns.size(), defaults.size());
}

TEST_F(BuilderTest, ARuleOnAFieldTheSubjectLacksShowsItsFirstField) {
    model.customDraft.modify([](std::optional<CustomReportDefinition>& d) {
        // A field name that the subject doesn't have. The menus fall back to the first field and
        // to the tests for text, but merely drawing them must not rewrite the draft.
        d->rules = {{.field = "Shoe size", .test = ReportTest::contains, .value = "x"}};
    });
    w->update();
    ASSERT_TRUE(w->find("builder.rule0.field"));
    EXPECT_EQ(w->find("builder.rule0.field")->text, "Student");
    w->click("builder.rule0.test");
    std::vector<std::string> tests = titles(w->openMenu());
    w->press(ui::Key::escape);
    std::vector<std::string> textTests;
    for (ReportTest t : ReportFieldKind{}.tests()) textTests.push_back(CustomReports::title(t));
    EXPECT_EQ(tests, textTests);
    EXPECT_EQ(draft().rules[0].field, "Shoe size") << "the rule keeps what it stored";
}

TEST_F(BuilderTest, EachLetterOfTheNameRerunsAndRenamesTheMenu) {
    int runs = 0;
    ASSERT_TRUE(w->focus("builder.name"));
    for (char letter : std::string("Late")) {
        // Emptied before each letter, so a report that is there after the wait can only come from
        // that letter's own run.
        model.report = std::nullopt;
        w->type(std::string(1, letter));
        settle(*w);
        if (model.report.peek()) ++runs;
    }
    EXPECT_EQ(runs, 4);
    EXPECT_EQ(draft().name, "Late");
    ASSERT_TRUE(w->find("reports.menu"));
    EXPECT_EQ(w->find("reports.menu")->text, "Late");
}

// Pictures to look at: a built-in report, the builder, reading summaries and an empty report.
TEST_F(ReportsScreenTest, Screenshots) {
    lend(6, 30, "LATE");
    for (ui::ColorScheme scheme : {ui::ColorScheme::light, ui::ColorScheme::dark}) {
        const std::string look = vvdesktop::appearanceName(scheme);
        model.customDraft = std::nullopt;
        model.summaryMode = false;
        // Set again for each appearance, as the previous pass ended on reservations.
        model.reportKind = ReportKind::overdue;
        run();
        EXPECT_TRUE(std::filesystem::exists(window(scheme)->writePNG("reports-built-in-" + look)));

        model.customDraft = CustomReportDefinition::make();
        run();
        EXPECT_TRUE(std::filesystem::exists(window(scheme)->writePNG("reports-custom-builder-" + look)));

        model.customDraft = std::nullopt;
        model.summaryMode = true;
        // No run is needed, since the summaries have a panel of their own in place of the report
        // table.
        EXPECT_TRUE(std::filesystem::exists(window(scheme)->writePNG("reports-summaries-" + look)));

        model.summaryMode = false;
        // No test data holds a reservation, so this report comes back empty.
        model.reportKind = ReportKind::reservations;
        run();
        EXPECT_TRUE(std::filesystem::exists(window(scheme)->writePNG("reports-empty-" + look)));
    }
}

}  // namespace
