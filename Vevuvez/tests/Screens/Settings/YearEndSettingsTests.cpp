/*
 * Tests the year-end pane: returning the books that are out, and planning, applying and undoing
 * the move to a new school year. Buttons first raise a question, and the work is done when that is
 * answered; the result then shows in the model's message, the activity log, the beeps and the
 * store. Planning keeps a set of rules and a preview in the model, and both the list of changes
 * and the Apply button follow from the preview. The undo test compares the contents of the
 * database before and after, table by table, leaving out the two that the undo itself writes to.
 */
#include <gtest/gtest.h>

#include <map>

#include "Vevuvez/Screens/Settings/YearEndSettings.hpp"
#include "Vevuvez/tests/Support/ScreenTestSupport.hpp"
#include "Vevuvez/tests/Support/SettingsPaneSupport.hpp"
#include "VevuvezKit/API/InProcessBackend.hpp"
#include "VevuvezKit/Database/SQLiteDatabase.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"
#include "platform/ui/Application.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;
using ui::testing::TestWindow;
using vvdesktop::isDisabled;
using vvdesktop::shows;
using vvdesktop::showsStarting;

namespace {

// Every row of every table, each written as its quoted values, in order.
std::map<std::string, std::vector<std::string>> tables(const std::string& path, const Bytes& key) {
    // A separate read-only connection to the same file, so the snapshot sees what was written to
    // disk and can't change it.
    SQLiteDatabase db(path, key, SQLiteDatabase::Access::readOnly);
    std::map<std::string, std::vector<std::string>> out;
    // SQLite's own tables are left out, as their contents can differ without any change to the
    // library's data.
    for (const SQLiteRow& table :
         db.query("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'")) {
        const std::string name = table.string("name");
        std::string columns;
        // Builds a single expression per table; for columns a and b it is quote("a") || '|' ||
        // quote("b"). quote() writes a null as the word NULL, where a bare null would turn the
        // whole joined row into null. It also keeps the text '1' apart from the number 1.
        for (const SQLiteRow& column : db.query("SELECT name FROM pragma_table_info(?)", {SQLiteValue(name)}))
            columns += (columns.empty() ? "quote(\"" : " || '|' || quote(\"") + column.string("name") + "\")";
        // The entry is made before the rows are read, so an empty table still counts in a
        // comparison.
        std::vector<std::string>& rows = out[name];
        // Sorting by the joined text makes the result independent of the order in which the rows
        // are stored.
        for (const SQLiteRow& row : db.query("SELECT " + columns + " AS r FROM \"" + name + "\" ORDER BY 1"))
            rows.push_back(row.string("r"));
    }
    return out;
}

// Records the beeps and signs in an administrator before each test, so tests can count sounds and
// find their actions in the log.
struct YearEndPaneTest : ::testing::Test, vvdesktop::SettingsPaneFixture {
    std::vector<ui::Beep> beeps;
    void SetUp() override {
        // The observer holds `this`, so it has to be removed before the fixture goes, which
        // TearDown does.
        ui::setBeepObserver([this](ui::Beep b) { beeps.push_back(b); });
        // Signed in, so the actions are logged under a name.
        model->currentStaff = vvtest::addAdministrator(*store);
        model->reloadStaff();
    }
    void TearDown() override { ui::setBeepObserver(nullptr); }
    // Takes the year before the form, while addStudent wants the form first. Both are strings, so
    // a swap would compile without a word. The number is passed a second time as part of the name,
    // which keeps the names apart.
    int64_t student(const std::string& number, const std::string& year, const std::string& form) {
        return vvtest::addStudent(*store, number, "Pupil", number, form, year);
    }
    // Newest first, like the log itself. The placeholder keeps front() valid when nothing has been
    // logged.
    std::vector<std::string> actions() {
        std::vector<std::string> out;
        for (const ActivityEntry& e : store->recentActivity(40)) out.push_back(e.action);
        if (out.empty()) out.push_back("(nothing logged)");
        return out;
    }
    // A school of `perYear` students in each of Year 5 and Year 6 (6A and 5A), the top year leaving.
    void school(int perYear) {
        // school(3) gives F0 to F2 in Year 5 and S0 to S2 in Year 6, six students in total. The
        // numbers are what tests later look students up by.
        for (int i = 0; i < perYear; ++i) {
            student("F" + std::to_string(i), "Year 5", "5A");
            student("S" + std::to_string(i), "Year 6", "6A");
        }
        model->reloadAll();
    }
};

TEST_F(YearEndPaneTest, WithNoBookOutThereIsNothingToReturn) {
    auto w = window(SettingsTab::yearEnd);
    EXPECT_TRUE(shows(*w, "No books are out."));
    EXPECT_TRUE(isDisabled(*w, "returnAll"));
}

TEST_F(YearEndPaneTest, ReturningAllBooksSaysWhatHappenedPieceByPieceAndBeepsOnlyWithSoundsOn) {
    model->setFinesEnabled(true);
    model->setFinePerDay(10);
    const int64_t ada = student("S1", "", ""), bo = student("S2", "", "");
    const int64_t holes = vvtest::addBook(*store, "B1", "Holes"), wonder = vvtest::addBook(*store, "B2", "Wonder");
    // 86400 is the seconds in a day, so this book went out forty days ago and is late, while the
    // next went out just now. That is why returning both charges one fine.
    store->checkOut(holes, ada, {}, clock.adding(-40 * 86400));
    store->checkOut(wonder, ada, {}, clock);
    // Gives the run that cancels reservations exactly one to cancel.
    store->reserve(wonder, bo, clock);

    struct Case {
        bool fines, cancel, sounds;
        std::string outcome;
    };
    // The first run leaves the reservation standing, which the second needs in order to cancel it.
    // The second has sounds off, so silence is covered as well.
    const Case cases[] = {
        {false, false, true, "2 books returned."},
        {true, true, false, "2 books returned. 1 late fine charged. 1 reservation cancelled."},
        {true, false, true, "2 books returned. 1 late fine charged."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.outcome);
        // The first run uses the loans made above; later ones lend the books again. The overrides
        // are needed because Bo's reservation still stands after the first run and Ada owes a fine
        // after the second.
        if (store->currentLoans().empty()) {
            const LibraryStore::LendingOverrides anyway{.overrideReservation = true, .overrideFines = true};
            store->checkOut(holes, ada, anyway, clock.adding(-40 * 86400));
            store->checkOut(wonder, ada, anyway, clock);
        }
        model->setSoundsEnabled(c.sounds);
        model->reloadAll();
        // Emptied on each run, so the exact comparison below counts the beeps of this run alone.
        beeps.clear();
        auto w = window(SettingsTab::yearEnd);
        EXPECT_TRUE(shows(*w, "2 books are out."));
        model->returnAllChargeFines = c.fines;
        model->returnAllCancelReservations = c.cancel;
        ASSERT_TRUE(w->click("returnAll"));
        EXPECT_TRUE(asked(*w).starts_with("Return all 2 books that are out?"));
        // Pictures are taken on the first run only, since the question looks the same on the
        // others.
        if (c.outcome == cases[0].outcome) {
            w->writePNG("settings-year-end-alert-return-all-light");
            window(SettingsTab::yearEnd, ui::ColorScheme::dark)->writePNG("settings-year-end-alert-return-all-dark");
            model->confirmReturnAll = true;  // as the other window closed its question
        }
        EXPECT_TRUE(beeps.empty()) << "nothing before the answer";
        ASSERT_TRUE(w->click("Return All Books"));
        EXPECT_EQ(model->yearEndMessage.peek(), c.outcome);
        EXPECT_TRUE(store->currentLoans().empty());
        EXPECT_TRUE(model->activeLoans.peek().empty()) << "the lists follow";
        EXPECT_EQ(actions().front(), "Returned all books");
        // Exactly one beep or none; a second one would fail the test too.
        EXPECT_EQ(beeps, c.sounds ? std::vector<ui::Beep>{ui::Beep::information} : std::vector<ui::Beep>{});
        w->update();
        EXPECT_TRUE(shows(*w, c.outcome));
    }
}

TEST_F(YearEndPaneTest, AReturnThatFailsShowsTheErrorAndLogsNothing) {
    const int64_t ada = student("S1", "", "");
    store->checkOut(vvtest::addBook(*store, "B1", "Holes"), ada, {}, clock);
    // Counted beforehand because the setup may have logged entries of its own.
    const size_t logged = store->recentActivity(40).size();
    // The model gets a read-only store on the same file, so the return fails when it tries to
    // write. The fixture's own store stays writable and serves to check that nothing changed.
    model->store = std::make_shared<LibraryStore>(path, key.bytes, SQLiteDatabase::Access::readOnly);
    model->reloadAll();
    auto w = window(SettingsTab::yearEnd);
    ASSERT_TRUE(w->click("returnAll"));
    ASSERT_TRUE(w->click("Return All Books"));
    EXPECT_TRUE(model->alertMessage.peek());
    EXPECT_EQ(model->yearEndMessage.peek(), "");
    EXPECT_EQ(store->currentLoans().size(), 1u);
    EXPECT_EQ(store->recentActivity(40).size(), logged);
    // The information beep belongs to success and must not sound when the error is shown.
    EXPECT_TRUE(beeps.empty());
}

TEST_F(YearEndPaneTest, TheFirstFortyChangesAreListedAndLeavesTakesItsRowOutOfThePreviewAtOnce) {
    // Twenty in each year make 40 students. The one added below makes 41, a single change more
    // than the list shows.
    school(20);
    student("X1", "Year 5", "5A");  // 41 students: 21 move up, 20 leave
    model->reloadAll();
    auto w = window(SettingsTab::yearEnd);
    ASSERT_TRUE(w->click("Plan the Rollover…"));
    ASSERT_TRUE(model->rolloverPreview.peek());
    ASSERT_EQ(model->rolloverPreview.peek()->changes.size(), 41u);
    w->update();
    EXPECT_TRUE(shows(*w, "21 students move up · 20 leave the school"));
    // Counts the rows by their id: 40 of the 41 changes are listed, and the line below accounts
    // for the last.
    EXPECT_EQ(w->tree().all([](const ui::testing::ViewNode& v) { return v.id.starts_with("change."); }).size(), 40u);
    EXPECT_TRUE(shows(*w, "… and 1 more"));
    w->writePNG("settings-year-end-preview-light");
    window(SettingsTab::yearEnd, ui::ColorScheme::dark)->writePNG("settings-year-end-preview-dark");

    // Year 5 is the first rule: it leaves too, its "New year" input goes and nobody moves up.
    const std::vector<RolloverRule>& years = model->rolloverPlan.peek()->years;
    ASSERT_EQ(years.size(), 2u);
    // Finds Year 5 by name in either position. From here on the index is used and not the
    // reference, because the clicks below change the plan.
    const size_t fives = years[0].from == "Year 5" ? 0 : 1;
    const std::string row = "yearRule." + std::to_string(fives);
    EXPECT_FALSE(isDisabled(*w, row + ".to"));
    ASSERT_TRUE(vvdesktop::clickInside(*w, row + ".leaves", "Leaves"));
    EXPECT_TRUE(isDisabled(*w, row + ".to"));
    // The 21 who would have moved up now leave together with the 20 from Year 6, which makes 41.
    EXPECT_TRUE(shows(*w, "0 students move up · 41 leave the school"));

    // Back again, with one student fewer: exactly 40 rows and no "more" line.
    ASSERT_TRUE(vvdesktop::clickInside(*w, row + ".leaves", "Leaves"));
    // The store is changed behind the model's back, so the preview has to be refreshed by hand.
    // With X1 gone, 20 move up and 20 leave.
    store->markLeft(store->studentScanned("X1")->id, true, clock);
    model->refreshRolloverPreview();
    w->update();
    EXPECT_EQ(model->rolloverPreview.peek()->changes.size(), 40u);
    EXPECT_EQ(w->tree().all([](const ui::testing::ViewNode& v) { return v.id.starts_with("change."); }).size(), 40u);
    // At exactly forty changes nothing is left over, so the line must go instead of saying "0
    // more".
    EXPECT_FALSE(showsStarting(*w, "… and"));

    // A typed name is taken as typed, even emptied.
    ASSERT_TRUE(w->replaceText(row + ".to", ""));
    // An emptied name must not be filled in again from the suggestion.
    EXPECT_EQ(model->rolloverPlan.peek()->years[fives].to, "");
}

TEST_F(YearEndPaneTest, ALibraryWithoutYearGroupsHasNothingToApply) {
    // Neither a year nor a form, so the plan gets no rule of either kind.
    student("S1", "", "");
    model->reloadAll();
    auto w = window(SettingsTab::yearEnd);
    EXPECT_FALSE(w->find("applyRollover"));
    ASSERT_TRUE(w->click("Plan the Rollover…"));
    w->update();
    EXPECT_TRUE(shows(*w, "Year groups"));
    EXPECT_TRUE(shows(*w, "No students have a year group yet."));
    EXPECT_FALSE(shows(*w, "Forms / classes"));
    EXPECT_TRUE(isDisabled(*w, "applyRollover"));
    // Takes away the preview but keeps the plan, a state in which the button must not be enabled
    // either.
    model->rolloverPreview = std::nullopt;
    w->update();
    EXPECT_TRUE(isDisabled(*w, "applyRollover")) << "no preview at all";
    ASSERT_TRUE(w->click("cancelRollover"));
    EXPECT_FALSE(model->rolloverPlan.peek());
}

TEST_F(YearEndPaneTest, AnAppliedRolloverIsBackedUpFirstAndItsUndoPutsEveryTableBack) {
    school(3);
    const int64_t borrower = store->studentScanned("S0")->id;
    // S0 is in Year 6 and so leaves while holding a book. This gives the rollover a loan to return
    // and the undo a loan to bring back.
    store->checkOut(vvtest::addBook(*store, "B1", "Holes"), borrower, {}, clock);
    model->reloadAll();
    auto w = window(SettingsTab::yearEnd);
    ASSERT_TRUE(w->click("Plan the Rollover…"));
    w->update();
    // Taken after the loan and the planning but before Apply, so that it is the state the undo has
    // to restore.
    auto before = tables(path, key.bytes);
    ASSERT_TRUE(w->click("applyRollover"));
    EXPECT_EQ(asked(*w),
              "Move 3 students up and archive 3 leavers? A backup is made first, so it can be undone "
              "by restoring it.");
    w->writePNG("settings-year-end-alert-apply-light");
    window(SettingsTab::yearEnd, ui::ColorScheme::dark)->writePNG("settings-year-end-alert-apply-dark");
    // Asked for again because another window was opened and closed for the picture, as in the test
    // for returning books.
    model->confirmRollover = true;
    ASSERT_TRUE(w->click("Apply Rollover"));

    const std::string outcome = model->yearEndMessage.peek();
    const std::string lead = " A backup was made first (";
    const size_t at = outcome.find(lead);
    ASSERT_NE(at, std::string::npos) << outcome;
    EXPECT_TRUE(outcome.starts_with("3 students moved up and 3 left the school. 1 of their books were returned."));
    // Cuts the file name out of the message: it starts after `lead`, and the 2 taken off the end
    // are the closing bracket and the full stop. The next check confirms that the message really
    // ends that way.
    const std::string name = outcome.substr(at + lead.size(), outcome.size() - at - lead.size() - 2);
    EXPECT_TRUE(outcome.ends_with(name + ")."));
    EXPECT_TRUE(name.starts_with("Library-") && name.ends_with(".sqlite")) << name;
    const std::filesystem::path backup = store->backupFolder() / name;
    // Six students and one loan still out show that the copy was made before anyone was moved and
    // before the book was returned.
    const BackupSummary inside = LibraryStore::inspectBackup(backup, key.bytes);
    EXPECT_EQ(inside.students, 6);
    EXPECT_EQ(inside.loansOut, 1);
    EXPECT_EQ(actions().front(), "Ran the year-end rollover");
    EXPECT_EQ(store->studentScanned("F0")->yearGroup, "Year 6");
    EXPECT_FALSE(model->rolloverPlan.peek());
    EXPECT_EQ(beeps, std::vector<ui::Beep>{ui::Beep::information});

    w->update();
    EXPECT_TRUE(showsStarting(*w, "The last rollover was run on "));
    ASSERT_TRUE(w->click("Undo Last Rollover…"));
    EXPECT_TRUE(asked(*w).starts_with("Put the library back as it was just before the rollover on "));
    w->writePNG("settings-year-end-alert-undo-light");
    window(SettingsTab::yearEnd, ui::ColorScheme::dark)->writePNG("settings-year-end-alert-undo-dark");
    model->confirmUndoRollover = true;
    ASSERT_TRUE(w->click("Undo Rollover"));
    EXPECT_TRUE(model->yearEndMessage.peek().starts_with("The rollover from ")) << model->yearEndMessage.peek();
    // One for the rollover and one for the undo, as the list isn't emptied in between.
    EXPECT_EQ(beeps.size(), 2u);

    auto after = tables(path, key.bytes);
    // What the undo itself writes down: its entry in the activity log and the backups' bookkeeping.
    for (const char* kept : {"activity", "settings"}) {
        before.erase(kept);
        after.erase(kept);
    }
    // Compares the table names as well as the rows, so a table that was lost or added would show
    // too.
    EXPECT_EQ(after, before);
    // Read through the store that was open the whole time, so the undo has to leave it working on
    // the restored data.
    EXPECT_EQ(store->studentScanned("F0")->yearGroup, "Year 5");
    w->update();
    EXPECT_FALSE(showsStarting(*w, "The last rollover was run on ")) << "nothing left to undo";
}

TEST_F(YearEndPaneTest, AServersLibraryShowsNoUndoLine) {
    school(1);
    store->applyRollover(store->suggestRollover(), clock);
    // Makes sure there is an undo to offer. Otherwise its absence from the pane would prove
    // nothing about libraries on a server.
    ASSERT_TRUE(store->rolloverUndo());
    model->store = std::make_shared<LibraryStore>(std::make_shared<InProcessBackend>(store));
    auto w = window(SettingsTab::yearEnd);
    EXPECT_TRUE(shows(*w, "Plan the Rollover…"));
    EXPECT_FALSE(showsStarting(*w, "The last rollover was run on "));
    EXPECT_FALSE(w->findText("Undo Last Rollover…"));
}

TEST_F(YearEndPaneTest, MarkingTheDesksBorrowerAsLeftClearsTheDesk) {
    const int64_t ada = student("S1", "Year 6", "6A");
    model->reloadAll();
    model->chooseDeskStudent(*store->student(ada));
    // The desk and the student list hold separate choices. markStudentLeft() takes no argument and
    // works on the selected student, so the same person has to be chosen in both places.
    model->selectStudent(*store->student(ada));
    ASSERT_TRUE(model->deskStudent.peek());
    model->markStudentLeft();
    // Someone who has left must not stay at the desk, where the next book would be lent to them.
    EXPECT_FALSE(model->deskStudent.peek());
    EXPECT_TRUE(store->student(ada)->leftAt);
}

}  // namespace
