/*
 * Checks how a record's change history is chosen, worded and drawn, and how the list of a
 * class-set borrower's loans follows the store. History entries come from real saves of one
 * student; the model's refreshHistory then loads them according to showHistory, the section and
 * the selected record. The panel draws what the model holds, so tests that change the selection
 * directly call refreshHistory and then update the window.
 */
#include <gtest/gtest.h>

#include "Vevuvez/Screens/ChangeHistoryPanel.hpp"
#include "Vevuvez/Screens/ClassSetLoanList.hpp"
#include "Vevuvez/tests/Support/DesktopTestSupport.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"
#include "platform/ui/TestKit.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;
using ui::testing::TestWindow;

namespace {

// The members depend on their order: backend is built from library.store, so library has to be
// declared first.
struct HistoryTest : ::testing::Test, vvdesktop::ModelFixture {
    vvtest::LibraryFile library;
    std::shared_ptr<vvdesktop::FailingBackend> backend = std::make_shared<vvdesktop::FailingBackend>(library.store);
    AppModel model{environment()};
    int64_t ada = 0;

    // The model works on the same store as the test, so saves made directly on the store are found
    // when the model reads.
    void SetUp() override {
        model.store = library.store;
        ada = vvtest::addStudent(*library.store, "S1", "Ada", "Lovelace");
    }
    // Each save is one history entry of the student.
    void renameAda(int times) {
        // Starts from the stored student and carries on with what each save returns, so every save
        // builds on the one before. The forms run from "Form 0" to "Form 149" for 150 times, each
        // differing from the last.
        Student s = *library.store->student(ada);
        for (int i = 0; i < times; ++i) {
            s.form = "Form " + std::to_string(i);
            s = library.store->saveStudent(s);
        }
    }
    // Counts the calls the model makes over a server road.
    int callsDuring(const std::function<void()>& act) {
        model.store = std::make_shared<LibraryStore>(backend);
        backend->counting = true;
        backend->failAt = 1'000'000;
        // The backend is shared by the whole test, so the count starts again from zero here.
        backend->counted = 0;
        act();
        model.store = library.store;
        return backend->counted;
    }
};

TEST_F(HistoryTest, TheListFollowsTheShownSectionsRecordAndReadsNothingWhileHidden) {
    renameAda(2);
    model.selectedStudentID = ada;
    model.section = Section::loans;
    model.showHistory = false;
    // One empty entry is put in beforehand, so that the empty list below proves the refresh
    // cleared it.
    model.recordHistory = std::vector<HistoryEntry>(1);
    EXPECT_EQ(callsDuring([&] { model.refreshHistory(); }), 0) << "hidden: no read";
    EXPECT_TRUE(model.recordHistory.peek().empty());

    model.showHistory = true;
    model.refreshHistory();
    // Two renames and the adding of the student make three entries.
    EXPECT_EQ(model.recordHistory.peek().size(), 3u) << "outside Books: the selected student's, added and edited twice";

    // Ada is still selected here, yet the list is empty: in the books section the open book
    // decides, and there is none.
    model.section = Section::books;
    model.refreshHistory();
    EXPECT_TRUE(model.recordHistory.peek().empty()) << "no book open";

    model.section = Section::students;
    model.selectedStudentID = std::nullopt;
    model.refreshHistory();
    EXPECT_TRUE(model.recordHistory.peek().empty()) << "a new record";
}

TEST_F(HistoryTest, ChangesAndTheirAuthorAreWrittenOut) {
    struct Case {
        RecordChange change;
        std::string text;
    };
    // An empty side is written as (blank), whether it is the old value, the new one or both.
    const Case cases[] = {
        {{"Form", "7A", "8B"}, "Form: 7A → 8B"},
        {{"Form", "", "8B"}, "Form: (blank) → 8B"},
        {{"Form", "7A", ""}, "Form: 7A → (blank)"},
        {{"Notes", "", ""}, "Notes: (blank) → (blank)"},
    };
    for (const Case& c : cases) EXPECT_EQ(ChangeHistoryPanel::changeText(c.change), c.text);

    HistoryEntry entry{.id = 1, .at = vvdesktop::fixedNow, .who = "", .summary = "Edited", .changes = {}};
    // The expected time is made with the app's own formatter and interface language, so the check
    // holds on a machine with other regional settings. Without a name, the separator goes too.
    const std::string when = AppFormat::dateTimeText(vvdesktop::fixedNow, AppFormat::interfaceLanguageCode());
    EXPECT_EQ(ChangeHistoryPanel::whoAndWhen(entry), when);
    entry.who = "Head Librarian";
    EXPECT_EQ(ChangeHistoryPanel::whoAndWhen(entry), "Head Librarian · " + when);
}

TEST_F(HistoryTest, ThePanelShowsTheNewestHundredAndNamesTwoHundredKept) {
    // 150 saves pass the 100 that are shown but stay below the 200 that are kept, so the list is
    // cut by the display limit alone.
    renameAda(150);
    model.section = Section::students;
    model.selectedStudentID = ada;
    TestWindow window([&] { return ui::AnyView(ChangeHistoryPanel(model)); }, {600, 800});
    EXPECT_TRUE(window.findText("Show Change History"));
    EXPECT_FALSE(window.findText("The last 200 changes are kept for each record, newest first."));

    // The click both shows the panel and loads the history; the test does not call refreshHistory
    // here.
    ASSERT_TRUE(window.click("history.toggle"));
    EXPECT_TRUE(model.showHistory.peek());
    ASSERT_EQ(model.recordHistory.peek().size(), 100u);
    EXPECT_EQ(model.recordHistory.peek().front().changes.at(0).to, "Form 149") << "newest first";
    EXPECT_TRUE(window.findText("Hide Change History"));
    EXPECT_TRUE(window.findText("Form / class: Form 148 → Form 149"));
    // The newest hundred run from Form 149 down to Form 50, so the save that set Form 49 is the
    // first one left out.
    EXPECT_FALSE(window.findText("Form / class: Form 48 → Form 49")) << "older than the newest hundred";
    EXPECT_TRUE(window.findText("The last 200 changes are kept for each record, newest first."));

    model.selectedStudentID = std::nullopt;  // a new student's form
    model.refreshHistory();
    window.update();
    EXPECT_TRUE(window.findText("Nothing has been changed on this record since changes were first kept."));
    // Hiding the panel empties the loaded list as well, in step with the rule that a hidden panel
    // holds no history.
    ASSERT_TRUE(window.click("history.toggle"));
    EXPECT_FALSE(model.showHistory.peek());
    EXPECT_TRUE(model.recordHistory.peek().empty());
}

TEST_F(HistoryTest, ThePanelIsDrawnInBothAppearances) {
    renameAda(2);
    model.section = Section::students;
    model.selectedStudentID = ada;
    model.showHistory = true;
    model.refreshHistory();
    // The name and the extra change are put into the model's list and not into the store, so this
    // has to come after refreshHistory, which would replace them.
    model.recordHistory.modify([](std::vector<HistoryEntry>& list) {
        list.front().who = "Head Librarian";
        list.front().changes.push_back({"Notes", "", "Reads a lot"});
    });
    for (auto [scheme, name] : {std::pair{ui::ColorScheme::light, "history-panel-light"},
                                std::pair{ui::ColorScheme::dark, "history-panel-dark"}}) {
        TestWindow window([&] { return ui::AnyView(ChangeHistoryPanel(model).padding(16)); }, {560, 300}, scheme);
        EXPECT_TRUE(window.findText("Notes: (blank) → Reads a lot"));
        EXPECT_TRUE(std::filesystem::exists(window.writePNG(name)));
    }
}

TEST_F(HistoryTest, TheClassSetListCountsTheBorrowersBooks) {
    const int64_t holes = vvtest::addBook(*library.store, "B1", "Holes");
    vvtest::addBook(*library.store, "B2", "Matilda");
    library.store->checkOut(holes, ada, {}, clock);
    // The window is built before a borrower is set, although a loan already exists. This shows
    // that the list depends on the chosen borrower and not on there being loans.
    TestWindow window([&] { return ui::AnyView(ClassSetLoanList(model)); }, {500, 200});
    EXPECT_FALSE(window.findText("1 book out:")) << "no borrower: nothing shown";
    model.classSetStudent = *library.store->student(ada);
    // Setting the borrower does not stand in for loading the loans, so the test reloads them and
    // then updates the window.
    model.reloadClassSetLoans();
    window.update();
    EXPECT_TRUE(window.findText("1 book out:"));
    EXPECT_TRUE(window.findText("Holes"));
    EXPECT_FALSE(window.findText("Matilda"));
    EXPECT_TRUE(window.findText("Renew"));
    ASSERT_TRUE(window.click("Return"));
    window.update();
    // The result is read from the store, so a row that merely left the screen would not pass.
    EXPECT_TRUE(library.store->currentLoans(ada).empty());
}

}  // namespace
