/*
 * Draws the import page over states the tests mostly write straight into model.importState, and
 * checks which steps, texts and buttons appear. A change to the model shows in an open window
 * after update(), so the tests change the state, update and look again. Other tests click the
 * page's menus and buttons and follow the effect back into the model. The path of the older
 * library and the dialog responders are shared by the whole program, so the fixture clears them
 * after each test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "Vevuvez/Import/ImportView.hpp"
#include "Vevuvez/Screens/Settings/SettingsWindow.hpp"
#include "Vevuvez/tests/Support/ScreenTestSupport.hpp"
#include "VevuvezKit/API/InProcessBackend.hpp"
#include "platform/ui/Application.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;
using ui::testing::TestWindow;

namespace {

// The page over states set directly: what it shows follows the state alone.
struct ImportViewTest : ::testing::Test, vvdesktop::LibraryModelFixture {
    // An empty folder of its own for each test. Files written here make the older library appear,
    // and the dialog test also keeps its chosen and saved files in it.
    vvtest::TempFolder legacy;
    void SetUp() override {
        // No older library unless a test puts one there.
        ::setenv("VEVUVEZ_LEGACY_DIR", legacy.path.c_str(), 1);
    }
    // Both settings outlive the fixture. A responder left behind would still refer to variables of
    // a test that has ended, and the path to a folder that has gone.
    void TearDown() override {
        ::unsetenv("VEVUVEZ_LEGACY_DIR");
        ui::setDialogResponders({}, {});
    }
    // The page alone in a scroll view, without the Settings window around it. Tests that look far
    // down a long list pass a greater height.
    std::unique_ptr<TestWindow> window(ui::ColorScheme scheme = ui::ColorScheme::light, double height = 1000) {
        return std::make_unique<TestWindow>([this] { return ui::AnyView(ui::ScrollView(ImportView(model))); },
                                            ui::Size{900, height}, scheme);
    }
    // Row 0 holds the headings and counts towards rows. sheet("Books", 2, 3) therefore has
    // "Heading 1" and "Heading 2" above two rows of data, filled with "r1" and "r2" in every
    // column.
    static readers::Sheet sheet(const std::string& name, int columns, int rows) {
        readers::Sheet s{name, {}};
        for (int r = 0; r < rows; ++r) {
            std::vector<std::string> row;
            for (int c = 0; c < columns; ++c)
                row.push_back(r == 0 ? "Heading " + std::to_string(c + 1) : "r" + std::to_string(r));
            s.rows.push_back(row);
        }
        return s;
    }
    // The sheets go in before the mapping is proposed, because the mapping gets one entry for each
    // column of the current sheet.
    void show(std::vector<readers::Sheet> sheets) {
        model.importState.modify([&](ImportState& s) { s.sheets = std::move(sheets); });
        model.suggestImportMapping();
    }
    // Enough for a row in the preview, but no book is attached. A record that is really to be
    // imported needs one added.
    static ImportRecord record(int64_t row, ImportAction action) {
        return ImportRecord{
            .rowNumber = row, .action = action, .message = "", .summary = "Book " + std::to_string(row)};
    }
};

TEST_F(ImportViewTest, BeforeAFileOnlyTheFirstStepAndAfterAFailedReadItsStatus) {
    auto w = window();
    EXPECT_TRUE(w->find("import.step1"));
    for (const char* id : {"import.step2", "import.step3", "import.step4", "import.result", "import.headings",
                           "import.sheet", "import.status", "import.legacy"})
        EXPECT_FALSE(w->find(id)) << id;
    // A status without sheets is what a failed first read leaves: the message shows, but there are
    // no columns to match and so no second step.
    model.importState.modify([](ImportState& s) { s.status = "That file couldn't be read: no such file"; });
    w->update();
    ASSERT_TRUE(w->find("import.status"));
    EXPECT_EQ(w->find("import.status")->text, "That file couldn't be read: no such file");
    EXPECT_FALSE(w->find("import.step2"));
}

TEST_F(ImportViewTest, TheSheetMenuShowsOnlyForSeveralSheetsAndNeverPastTheLast) {
    show({sheet("Books", 2, 3)});
    auto w = window();
    EXPECT_FALSE(w->find("import.sheet")) << "one sheet";
    EXPECT_TRUE(w->find("import.headings"));
    show({sheet("Books", 2, 3), sheet("Pupils", 3, 4)});
    w->update();
    ASSERT_TRUE(w->find("import.sheet"));
    EXPECT_EQ(w->find("import.sheet")->text, "Books");
    ASSERT_TRUE(w->click("import.sheet"));
    ASSERT_TRUE(w->chooseMenuItem({"Pupils"}));
    w->update();
    // Choosing the sheet also proposes the mapping anew: three entries for the columns of Pupils,
    // where Books had two.
    EXPECT_EQ(model.importState.peek().sheetIndex, 1);
    EXPECT_EQ(model.importState.peek().mapping.size(), 3u) << "the mapping proposed again";
    // Two sheets have the indices 0 and 1. The page shows the last sheet for 7 instead of reading
    // past the end.
    model.importState.modify([](ImportState& s) { s.sheetIndex = 7; });
    w->update();
    EXPECT_EQ(w->find("import.sheet")->text, "Pupils");
}

TEST_F(ImportViewTest, SixtyOneColumnsListSixtyAndAColumnPastTheMappingSkips) {
    // The columns are numbered from 0 to 60, so the sixty listed end at import.column.59.
    show({sheet("Wide", 61, 3)});
    // Cut after show(), which had proposed an entry for each column. Columns from index 2 on now
    // have none, and the page has to show them as not imported.
    model.importState.modify([](ImportState& s) { s.mapping.resize(2); });
    auto w = window(ui::ColorScheme::light, 3000);
    EXPECT_TRUE(w->find("import.column.59"));
    EXPECT_FALSE(w->find("import.column.60"));
    ASSERT_TRUE(w->find("import.field.1"));
    EXPECT_EQ(w->find("import.field.1")->text, "Don't import");
    ASSERT_TRUE(w->find("import.column.5"));
    // The row's text joins the heading, the chosen field and the samples. Index 5 is the sixth
    // column, and the sheet has just two rows of data to sample.
    EXPECT_EQ(w->find("import.column.5")->text, "Heading 6 Don't import r1  ·  r2");
}

// Matching a column, in the Settings window scrolled down to the last columns, leaves the page
// where it was: with nothing below, and with a checked preview of sixty rows below that the new
// match takes away.
TEST_F(ImportViewTest, AColumnsNewMatchKeepsThePageWhereItWas) {
    for (bool previewShown : {false, true}) {
        SCOPED_TRACE(previewShown ? "with a preview" : "without a preview");
        show({sheet("Wide", 40, 3)});
        if (previewShown)
            model.importState.modify([](ImportState& s) {
                // Sixty records, rows 2 to 61, make the page much longer below the columns. When
                // the new match removes them, the page shortens under the scroll position.
                s.preview = ImportPreview{};
                for (int64_t row = 2; row < 62; ++row) s.preview->records.push_back(record(row, ImportAction::create));
            });
        model.settingsTab = SettingsTab::importData;
        TestWindow w([this] { return ui::AnyView(SettingsWindow(model)); }, ui::Size{1000, 700});
        w.update();
        ASSERT_EQ(w.find("import.step4").has_value(), previewShown);
        // The last column near the top of the pane, the end of the page below it.
        const ui::Rect start = w.frame("import.column.39");
        // Scrolling by the column's position less 120 brings it to about 120 from the top, if the
        // page is long enough. A column at 2000, for instance, is scrolled by 1880.
        w.scroll({start.x + 20, 400}, start.y - 120);
        const ui::Rect before = w.frame("import.column.39");
        // Without real scrolling the comparison at the end would prove nothing, so the column must
        // have moved up by more than 100.
        ASSERT_LT(before.y, start.y - 100) << "scrolled down";
        ASSERT_TRUE(w.click("import.field.39"));
        const auto entries = w.openMenu();
        // The third entry is chosen below, so the menu needs at least three. Its title is taken
        // from the menu itself, which keeps the test free of a particular field's name.
        ASSERT_GT(entries.size(), 2u);
        ASSERT_TRUE(w.chooseMenuItem({entries[2].title}));
        w.update();
        EXPECT_EQ(model.importState.peek().mapping.at(39).title, entries[2].title);
        EXPECT_FALSE(w.find("import.step4")) << "a new match takes the preview away";
        EXPECT_EQ(w.frame("import.column.39").y, before.y) << "the page stayed";
    }
}

TEST_F(ImportViewTest, EightyOneRecordsListEightyWithTheFailedFirst) {
    show({sheet("Books", 2, 3)});
    ImportPreview preview;
    // Rows 2 to 81 are eighty new records. The failed row 82 is added last, so it can only come
    // first on the page if the page puts it there.
    for (int64_t row = 2; row <= 81; ++row) preview.records.push_back(record(row, ImportAction::create));
    preview.records.push_back(record(82, ImportAction::failed));
    preview.records.back().message = "The title is missing.";
    model.importState.modify([&](ImportState& s) { s.preview = preview; });
    auto w = window(ui::ColorScheme::light, 3000);
    ASSERT_TRUE(w->find("import.summary"));
    EXPECT_EQ(w->find("import.summary")->text, "80 new · 0 to update · 0 skipped · 1 with problems");
    // Each record is drawn as one hstack, so counting those inside the list counts the records
    // shown.
    const auto rows =
        w->inspect("import.records")->all([](const ui::testing::ViewNode& v) { return v.kind == "hstack"; });
    ASSERT_EQ(rows.size(), 80u);
    EXPECT_TRUE(w->findText("Row 82"));
    // The failed row takes one of the eighty places, which leaves 79 for the new ones: rows 2 to
    // 80.
    EXPECT_FALSE(w->findText("Row 81")) << "the last new one is left out";
    ASSERT_TRUE(w->find("import.more"));
    EXPECT_EQ(w->find("import.more")->text, "…and 1 more");
    ASSERT_TRUE(w->find("import.run"));
    // The button counts what will be imported and not what is listed: row 81 is included though it
    // isn't shown, and the failed row 82 is not.
    EXPECT_EQ(w->find("import.run")->text, "Import 80 books");
    EXPECT_FALSE(vvdesktop::isDisabled(*w, "import.run"));
    ASSERT_TRUE(w->findText("Row 82"));
    ASSERT_TRUE(w->findText("Row 2"));
    EXPECT_LT(w->findText("Row 82")->frame.y, w->findText("Row 2")->frame.y) << "the failed row first";
}

TEST_F(ImportViewTest, NothingToImportIsADisabledButton) {
    show({sheet("Pupils", 2, 3)});
    model.setImportTarget(ImportTarget::students);
    // One record to skip and one that failed leave none to create or update, so the button has
    // nothing to count.
    ImportPreview preview{ImportTarget::students, {record(2, ImportAction::skip), record(3, ImportAction::failed)}};
    model.importState.modify([&](ImportState& s) { s.preview = preview; });
    auto w = window();
    ASSERT_TRUE(w->find("import.run"));
    EXPECT_EQ(w->find("import.run")->text, "Nothing to import");
    EXPECT_TRUE(vvdesktop::isDisabled(*w, "import.run"));
    EXPECT_FALSE(w->find("import.lookup")) << "no look-up for students";
    ASSERT_TRUE(w->click("import.existing"));
    // Students have two policies, skip and update; adding another copy is offered for books only.
    EXPECT_EQ(w->openMenu().size(), 2u);
}

TEST_F(ImportViewTest, APolicyOrLookupChangeRemovesTheFourthStep) {
    show({sheet("Books", 2, 3)});
    auto w = window();
    // An empty preview is enough to bring up the fourth step. It is put back before each change
    // because the change before has removed it. A failed assertion in here leaves only the lambda,
    // not the test.
    auto withPreview = [&] {
        model.importState.modify([&](ImportState& s) { s.preview = ImportPreview{}; });
        w->update();
        ASSERT_TRUE(w->find("import.step4"));
    };
    withPreview();
    ASSERT_TRUE(w->click("import.existing"));
    ASSERT_TRUE(w->chooseMenuItem({"Update it with the file's details"}));
    w->update();
    EXPECT_EQ(model.importState.peek().existing, ExistingPolicy::update);
    EXPECT_FALSE(w->find("import.step4"));
    withPreview();
    ASSERT_TRUE(vvdesktop::clickInside(*w, "import.lookup",
                                       "Look up the title and details online for rows that only have an ISBN"));
    EXPECT_TRUE(model.importState.peek().lookupMissing);
    EXPECT_FALSE(w->find("import.step4"));

    // The setting belongs to the library and not to the import, so the page has to follow
    // model.settings as well as the import state.
    model.settings.modify([](LibrarySettings& s) { s.onlineBookLookup = false; });
    w->update();
    EXPECT_FALSE(w->find("import.lookup")) << "online look-up off";
}

TEST_F(ImportViewTest, CancelOnlyWhileACheckRunsWithoutAPreview) {
    show({sheet("Books", 2, 3)});
    // No check is running: the flag is set by hand, so the page stays busy until the test clears
    // it.
    model.importState.modify([](ImportState& s) { s.isWorking = true; });
    auto w = window();
    ASSERT_TRUE(w->find("import.check"));
    EXPECT_EQ(w->find("import.check")->text, "Checking…");
    EXPECT_TRUE(vvdesktop::isDisabled(*w, "import.check"));
    EXPECT_TRUE(vvdesktop::isDisabled(*w, "import.chooseFile"));
    EXPECT_TRUE(w->find("import.cancel"));
    // Still working, but now with a preview. Being busy isn't enough for the cancel button; the
    // preview must be absent too.
    model.importState.modify([](ImportState& s) { s.preview = ImportPreview{}; });
    w->update();
    EXPECT_FALSE(w->find("import.cancel"));
    model.importState.modify([](ImportState& s) { s.isWorking = false; });
    w->update();
    EXPECT_EQ(w->find("import.check")->text, "Check the Import");
    EXPECT_FALSE(w->find("import.cancel"));
}

TEST_F(ImportViewTest, AResultListsAHundredFailuresAndOffersUndoOnlyWhereAllowed) {
    show({sheet("Books", 2, 3)});
    // A real import, so that there is one to undo.
    ImportPreview preview{ImportTarget::books, {}};
    ImportRecord made = record(2, ImportAction::create);
    made.book = Book{.barcode = "N1", .title = "New"};
    preview.records.push_back(made);
    // Applied straight to the store, which gives the store an import to undo without going through
    // the model. The result is put into the state below.
    ImportResult result = Importer::apply(preview, *library.store, vvdesktop::fixedNow);
    // Adds 101 failures with row numbers two higher than their texts: the hundredth reads "Row
    // 102: Refused 100" and is the last one listed. The outcome line still counts all 101.
    for (int64_t row = 1; row <= 101; ++row) result.failures.push_back({row + 2, "Refused " + std::to_string(row)});
    model.importState.modify([&](ImportState& s) { s.result = result; });
    auto w = window(ui::ColorScheme::light, 4000);
    ASSERT_TRUE(w->find("import.outcome"));
    EXPECT_EQ(w->find("import.outcome")->text, "1 added · 0 updated · 0 skipped · 101 not imported");
    EXPECT_TRUE(w->findText("Row 102: Refused 100"));
    EXPECT_FALSE(w->findText("Row 103: Refused 101"));
    ASSERT_TRUE(w->find("import.undo")) << "logins off: anyone";
    // The click only raises the question and undoes nothing, so the import is still there to undo
    // in the checks that follow. A missing button is then due to who is signed in or to the store.
    ASSERT_TRUE(w->click("import.undo"));
    EXPECT_TRUE(model.confirmUndoImport.peek());

    const StaffMember helper = library.store->addStaff("helper", "Helper", "second horse", StaffRole::librarian);
    model.loginsEnabled = true;
    model.currentStaff = helper;
    w->update();
    EXPECT_FALSE(w->find("import.undo")) << "not an administrator";
    model.currentStaff = std::nullopt;
    w->update();
    EXPECT_FALSE(w->find("import.undo")) << "nobody signed in";

    // Logins go off again, which allowed anyone to undo above. Only the store reached through a
    // backend is left as the reason for the missing button.
    model.loginsEnabled = false;
    model.store = std::make_shared<LibraryStore>(std::make_shared<InProcessBackend>(library.store));
    w->update();
    EXPECT_FALSE(w->find("import.undo")) << "a library on a server";
}

TEST_F(ImportViewTest, TheDialogsReadTheChosenFileAndSaveTheTemplate) {
    std::ofstream(legacy.path / "chosen.csv") << "Title\nHoles\n";
    std::vector<ui::FileDialogOptions> asked;
    // Answers the dialogs without showing them: a save dialog gets the template's path and any
    // other kind the chosen file. The options are kept so that the wording can be checked
    // afterwards.
    ui::setDialogResponders(
        [&](const ui::FileDialogOptions& o) {
            asked.push_back(o);
            return std::optional(o.kind == ui::FileDialogOptions::Kind::saveFile ? legacy.path / "Template.csv"
                                                                                 : legacy.path / "chosen.csv");
        },
        {});
    auto w = window();
    ASSERT_TRUE(w->click("import.chooseFile"));
    // Waits up to about 1.5 seconds for the name, which appears in the state once the file has
    // been read.
    for (int i = 0; i < 300 && model.importState.peek().fileName.empty(); ++i) {
        ui::Application::shared().processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    w->update();
    ASSERT_TRUE(w->find("import.file"));
    EXPECT_EQ(w->find("import.file")->text, "chosen.csv");
    ASSERT_TRUE(w->click("import.template"));
    // One dialog for each click. The assertion also guards the two indices used below.
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].title, "Choose a file to import");
    EXPECT_EQ(asked[0].defaultButton, "Choose");
    for (const char* kind : {"csv", "xlsx", "ods", "mrc"})
        EXPECT_NE(std::find(asked[0].allowedExtensions.begin(), asked[0].allowedExtensions.end(), kind),
                  asked[0].allowedExtensions.end())
            << "spreadsheets and catalogue files first: " << kind;
    EXPECT_EQ(asked[1].title, "Save the template");
    EXPECT_EQ(asked[1].suggestedName, "Books Template.csv");
    EXPECT_TRUE(std::filesystem::exists(legacy.path / "Template.csv"));
}

TEST_F(ImportViewTest, TheOlderLibraryCardOpensTheReducedWizardUnlessTheFilesJustWent) {
    std::ofstream(legacy.path / "lorvitems.wdf") << "x";
    auto w = window();
    ASSERT_TRUE(w->find("import.legacy"));
    // The files go after the card was drawn, so the button is still there to click. The click has
    // to look at the folder again and open nothing.
    std::filesystem::remove(legacy.path / "lorvitems.wdf");
    ASSERT_TRUE(w->click("import.bringOver"));
    EXPECT_FALSE(model.onboarding.peek()) << "the files went since the card was drawn";
    // The text doesn't matter. A change of state makes the page rebuild, and it then looks for the
    // older library anew.
    model.importState.modify([](ImportState& s) { s.status = "redrawn"; });
    w->update();
    EXPECT_FALSE(w->find("import.legacy")) << "asked again at the next rebuild";

    // One file is enough for the card, and it needn't be the same one as before.
    std::ofstream(legacy.path / "lorvusers.wdf") << "x";
    model.importState.modify([](ImportState& s) { s.status.clear(); });
    w->update();
    ASSERT_TRUE(w->click("import.bringOver"));
    ASSERT_TRUE(model.onboarding.peek());
    EXPECT_EQ(model.onboarding.peek()->step, OnboardingState::Step::oldData);
    EXPECT_TRUE(model.onboarding.peek()->oldDataOnly);
    EXPECT_TRUE(model.onboarding.peek()->useOldSettings);
    EXPECT_EQ(model.onboarding.peek()->legacy->folder, legacy.path);
}

TEST_F(ImportViewTest, Pictures) {
    for (auto scheme : {ui::ColorScheme::light, ui::ColorScheme::dark}) {
        const std::string suffix = vvdesktop::appearanceName(scheme);
        // Starts each appearance from an untouched page; otherwise the dark round would begin with
        // the light round's result.
        model.importState = ImportState{};
        auto w = window(scheme, 1100);
        EXPECT_TRUE(std::filesystem::exists(w->writePNG("import-start-" + suffix)));
        readers::Sheet books{"books", {{"Barcode", "Title", "Author", "Notes"}}};
        for (int i = 1; i <= 6; ++i)
            books.rows.push_back({"B" + std::to_string(i), "Book " + std::to_string(i), "Author " + std::to_string(i),
                                  i == 3 ? "Signed" : ""});
        // Row 0 holds the headings, so this takes the title from book 2 and gives the checked
        // picture a record with a problem.
        books.rows[2][1] = "";
        show({books});
        model.importState.modify([](ImportState& s) {
            s.fileName = "books.xlsx";
            s.status = "7 rows found.";
        });
        w->update();
        EXPECT_TRUE(std::filesystem::exists(w->writePNG("import-mapped-" + suffix)));
        model.checkImport();
        for (int i = 0; i < 500 && model.importState.peek().isWorking; ++i) {
            ui::Application::shared().processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        w->update();
        EXPECT_TRUE(std::filesystem::exists(w->writePNG("import-checked-" + suffix)));
        model.runImport();
        w->update();
        EXPECT_TRUE(std::filesystem::exists(w->writePNG("import-done-" + suffix)));
        // Removes the imported books, so that the second round finds the same barcodes new again
        // and its pictures match the first.
        for (const Book& b : library.store->searchBooks("")) library.store->deleteBook(b.id, vvdesktop::fixedNow);
    }
}

}  // namespace
