/*
 * Drives an AppModel over a small test library and checks what it does when pages are left, drafts
 * are edited, commands are run and changes are undone. Edits go into the model's drafts. The
 * checks then compare the model's own state with a fresh read from the store, so a change that
 * reached only one of the two shows up. The base fixture fills the library, and two fixtures built
 * on it add a hand-driven clock for auto-save and a signed-in administrator for undo. Tests that
 * run a table reuse one model for their cases, so each pass first resets what the last one could
 * have left behind.
 */
#include <gtest/gtest.h>

#include <functional>

#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/tests/Support/DesktopTestSupport.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezKit/Store/UndoJournal.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"
#include "platform/ui/Application.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;

namespace {

// Googletest builds a new fixture for each test, so the library and the model start fresh each
// time. The library is declared before the model, so it is built first and destroyed last, while
// the model uses its store.
struct NavigationTest : ::testing::Test, vvdesktop::ModelFixture {
    vvtest::LibraryFile library;
    AppModel model{environment()};
    int64_t holes = 0, matilda = 0, ada = 0;

    void SetUp() override {
        // The model and the helpers below work on the same store. A test can therefore change a
        // record behind the model's back, or check what the model really wrote.
        model.store = library.store;
        holes = vvtest::addBook(*library.store, "B1", "Holes");
        matilda = vvtest::addBook(*library.store, "B2", "Matilda");
        ada = vvtest::addStudent(*library.store, "S1", "Ada", "Lovelace");
    }
    // Reads the stored record, not the draft. The result is dereferenced unchecked, so the id must
    // exist; tests that expect a record to be gone ask library.store->book() themselves.
    Book book(int64_t id) { return *library.store->book(id); }
    Student student(int64_t id) { return *library.store->student(id); }
    // The Books screen with Holes open and its title typed over.
    void editHoles(const std::string& title) {
        model.loadSection(Section::books);
        model.openBook(book(holes));
        // Only the draft changes here and nothing is written. Typing the stored title leaves the
        // record unchanged, which the guard test uses for its first case.
        model.bookDraft.modify([&](Book& b) { b.title = title; });
    }
};

// Sets the shown page directly and calls pushBackHistory() itself, so no other navigation adds
// entries of its own. The ids need not exist: they run to 51 while the library holds two books.
TEST_F(NavigationTest, TheBackHistoryKeepsFiftyPagesAndNoTwoEqualInARow) {
    struct Case {
        const char* name;
        std::vector<PageState> pushed;
        size_t kept;
        std::optional<PageState> oldest;
    };
    std::vector<PageState> fiftyOne;
    // Book ids run from 1 to 51. With fifty places the oldest page, id 1, drops out, so the front
    // of the history must be id 2.
    for (int64_t i = 0; i < 51; ++i) fiftyOne.push_back({Section::books, i + 1, std::nullopt});
    // Only neighbours are compared: loans, fines, loans keeps all three. The whole page counts,
    // not just the section, so Books with book 1 and Books with no book are two entries.
    const Case cases[] = {
        {"fifty-one pages", fiftyOne, 50, PageState{Section::books, 2, std::nullopt}},
        {"the same page twice", {{Section::loans}, {Section::loans}}, 1, PageState{Section::loans}},
        {"the same page again later",
         {{Section::loans}, {Section::fines}, {Section::loans}},
         3,
         PageState{Section::loans}},
        {"a book then none", {{Section::books, 1, {}}, {Section::books, {}, {}}}, 2, PageState{Section::books, 1, {}}},
        {"nothing", {}, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        model.navigationHistory.set({});
        for (const PageState& page : c.pushed) {
            model.section = page.section;
            model.selectedBookID = page.bookID;
            model.selectedStudentID = page.studentID;
            model.pushBackHistory();
        }
        const auto& history = model.navigationHistory.peek();
        EXPECT_EQ(history.size(), c.kept) << c.name;
        // The size check above doesn't stop the test, so front() is read only when there is an
        // entry. The empty case has no oldest page to compare.
        if (c.oldest && !history.empty()) {
            EXPECT_EQ(history.front(), *c.oldest) << c.name;
        }
    }
}

// Going to a page records the one being left. Opening Holes records the bare Books list, opening
// Matilda records Holes, moving to Students records Matilda, and opening Ada records the bare
// Students list. Back then takes these from the newest end.
TEST_F(NavigationTest, BackReturnsToTheRecordedPageAndClosesARecordThatIsGone) {
    model.loadSection(Section::books);
    model.openBook(book(holes));
    model.openBook(book(matilda));
    model.open(Section::students);
    model.openStudent(student(ada));
    // The steps below count on exactly these four entries, so a different number ends the test
    // here.
    ASSERT_EQ(model.navigationHistory.peek().size(), 4u) << "Books, Holes, Matilda, Students";

    model.goBack();
    EXPECT_EQ(model.section.peek(), Section::students);
    EXPECT_EQ(model.selectedStudentID.peek(), std::nullopt) << "the entry had no student";
    model.goBack();
    EXPECT_EQ(model.section.peek(), Section::books);
    EXPECT_EQ(model.selectedBookID.peek(), matilda);

    // Holes goes after its page was recorded, so the history still names an id that the library
    // can no longer supply.
    library.store->deleteBook(holes, vvdesktop::fixedNow);
    model.goBack();
    EXPECT_EQ(model.selectedBookID.peek(), std::nullopt) << "a deleted book closes the form";
    EXPECT_EQ(model.bookDraft.peek().title, "");
    // This is the oldest entry, the Books list before a book was opened. No book is selected
    // because none was recorded, not because one is missing.
    model.goBack();
    EXPECT_EQ(model.selectedBookID.peek(), std::nullopt);

    EXPECT_TRUE(model.navigationHistory.peek().empty());
    // A fifth Back after four entries. It must leave the section as it is.
    model.goBack();
    EXPECT_EQ(model.section.peek(), Section::books) << "Back on an empty history changes nothing";
}

TEST_F(NavigationTest, ReopeningTheOpenUnchangedRecordReadsItAgainWithoutAHistoryEntry) {
    model.loadSection(Section::books);
    model.openBook(book(holes));
    const size_t entries = model.navigationHistory.peek().size();
    Book renamed = book(holes);
    renamed.title = "Holes (new edition)";
    // Writes straight to the store, so the model's draft still has the old title and has not been
    // edited. Opening the record again must therefore bring in the new title without asking
    // anything.
    library.store->saveBook(renamed);
    model.openBook(book(holes));
    EXPECT_EQ(model.bookDraft.peek().title, "Holes (new edition)");
    EXPECT_EQ(model.navigationHistory.peek().size(), entries);
}

// Leaving a changed record, with the shown section's draft or another one changed.
TEST_F(NavigationTest, TheGuardSavesAsksOrLetsGoByTheAutoSaveChoiceAndTheDraft) {
    enum class Answer { none, save, discard, cancel };
    // One row holds the setting, the typed title and the answer, followed by the expected state.
    // Both the stored title and the draft are listed because they part ways: after Cancel the
    // library has "Holes" while the draft keeps "Holes 2".
    struct Case {
        const char* name;
        bool autoSave;
        std::string title;  // typed over Holes; "" fails to save; "Holes" is no change
        Answer answer;
        bool asked;
        Section after;
        std::string stored;  // Holes' title in the library afterwards
        std::string draft;   // the book draft afterwards
        bool alert;
    };
    // For "auto-save off, Save fails", the empty title raises the question, Save is refused by the
    // store, and the user stays in Books with the empty title still in the form and an alert.
    // Discard instead goes on to Loans with the draft back at "Holes".
    const Case cases[] = {
        {"unchanged", false, "Holes", Answer::none, false, Section::loans, "Holes", "Holes", false},
        {"auto-save on, save ok", true, "Holes 2", Answer::none, false, Section::loans, "Holes 2", "Holes 2", false},
        {"auto-save on, save fails", true, "", Answer::none, false, Section::books, "Holes", "", true},
        {"auto-save off, no answer yet", false, "Holes 2", Answer::none, true, Section::books, "Holes", "Holes 2",
         false},
        {"auto-save off, Save", false, "Holes 2", Answer::save, true, Section::loans, "Holes 2", "Holes 2", false},
        {"auto-save off, Save fails", false, "", Answer::save, true, Section::books, "Holes", "", true},
        {"auto-save off, Discard", false, "Holes 2", Answer::discard, true, Section::loans, "Holes", "Holes", false},
        {"auto-save off, Cancel", false, "Holes 2", Answer::cancel, true, Section::books, "Holes", "Holes 2", false},
    };
    for (const Case& c : cases) {
        // Some cases store "Holes 2". Without this reset the next case, which expects "Holes" in
        // the library, would fail because of its predecessor.
        library.store->saveBook([&] {
            Book b = book(holes);
            b.title = "Holes";
            return b;
        }());
        model.alertMessage = std::nullopt;
        // The case with no answer leaves its question open, so it has to be cleared before the
        // next one starts.
        model.pendingLeave = std::nullopt;
        model.autoSaveEdits = c.autoSave;
        editHoles(c.title);

        model.open(Section::loans);
        EXPECT_EQ(model.pendingLeave.peek().has_value(), c.asked) << c.name;
        if (const auto& question = model.pendingLeave.peek()) {
            // The question names the record by what was typed, not by the title in the library.
            EXPECT_EQ(question->title, c.title) << c.name;
            EXPECT_TRUE(question->isBook) << c.name;
        }
        switch (c.answer) {
            case Answer::save:
                model.resolvePendingLeave(true);
                break;
            case Answer::discard:
                model.resolvePendingLeave(false);
                break;
            // Cancel has no call of its own: clearing the question is enough, and the section and
            // the draft stay as they were.
            case Answer::cancel:
                model.pendingLeave = std::nullopt;
                break;
            case Answer::none:
                break;
        }
        EXPECT_EQ(model.section.peek(), c.after) << c.name;
        EXPECT_EQ(book(holes).title, c.stored) << c.name;
        EXPECT_EQ(model.bookDraft.peek().title, c.draft) << c.name;
        EXPECT_EQ(model.alertMessage.peek().has_value(), c.alert) << c.name;
        // An alert alone is not enough; its text must name the field that stopped the save.
        if (c.alert) {
            EXPECT_NE(model.alertMessage.peek()->find("Title"), std::string::npos) << c.name;
        }
    }
}

// The model holds a book draft and a student draft side by side. Leaving a section asks about the
// draft shown there, and a changed draft of the other kind neither asks nor blocks.
TEST_F(NavigationTest, OnlyTheShownSectionsDraftCounts) {
    model.autoSaveEdits = false;
    editHoles("Changed in Books");
    // Seen from another section the changed book draft is not the shown record.
    model.loadSection(Section::students);
    model.openStudent(student(ada));
    model.open(Section::loans);
    EXPECT_FALSE(model.pendingLeave.peek());
    EXPECT_EQ(model.section.peek(), Section::loans);

    // A changed student asks with the student's full name.
    model.loadSection(Section::students);
    // Ada is still in the student draft from before, so changing the first name alone gives
    // "Augusta Lovelace" in the question.
    model.studentDraft.modify([](Student& s) { s.firstName = "Augusta"; });
    model.open(Section::desk);
    ASSERT_TRUE(model.pendingLeave.peek());
    EXPECT_EQ(model.pendingLeave.peek()->title, "Augusta Lovelace");
    EXPECT_FALSE(model.pendingLeave.peek()->isBook);
    // Discarding does two things: it puts the draft back to the stored student and finishes the
    // move to the desk that was waiting.
    model.resolvePendingLeave(false);
    EXPECT_EQ(model.studentDraft.peek().firstName, "Ada");
    EXPECT_EQ(model.section.peek(), Section::desk);
}

// Leaving a student whose typed email is no address saves nothing, by the Save of the question
// as by auto-save, and keeps the record open with the reason.
TEST_F(NavigationTest, LeavingAStudentWithAnEmailThatIsNoAddressSavesNothing) {
    // With auto-save on, open() itself tries to save. With it off, the save is tried only once the
    // question is answered. Both must end the same way.
    for (bool autoSave : {false, true}) {
        model.alertMessage = std::nullopt;
        model.pendingLeave = std::nullopt;
        model.autoSaveEdits = autoSave;
        model.loadSection(Section::students);
        model.openStudent(student(ada));
        model.studentDraft.modify([](Student& s) { s.parentEmail = "mum at home.example"; });
        model.open(Section::loans);
        if (!autoSave) {
            ASSERT_TRUE(model.pendingLeave.peek());
            model.resolvePendingLeave(true);
        }
        // value_or turns a missing alert into an ordinary mismatch instead of a read from an empty
        // optional.
        EXPECT_EQ(model.alertMessage.peek().value_or(""),
                  "\u201cmum at home.example\u201d isn't a valid value for Parent or carer's email.")
            << autoSave;
        EXPECT_EQ(student(ada).parentEmail, "") << autoSave;
        EXPECT_EQ(model.section.peek(), Section::students) << autoSave;
        EXPECT_EQ(model.studentDraft.peek().parentEmail, "mum at home.example") << autoSave;
        // Puts the draft level with its baseline, so the second pass doesn't begin with the first
        // one's unsaved email.
        model.studentDraft = model.studentBaseline;
    }
}

// The ID is built from the prefix and the start number padded to the set digits: "P", 7 and 3 give
// "P007". It must be in the baseline as well as the draft, or an untouched form would count as
// edited.
TEST_F(NavigationTest, ANewStudentCarriesTheNextIDAndIsNotAChange) {
    library.store->updateSettings([](LibrarySettings& s) {
        s.studentIDPrefix = "P";
        s.studentIDDigits = 3;
        s.studentIDStart = 7;
    });
    model.loadSection(Section::students);
    model.newStudent();
    EXPECT_EQ(model.studentDraft.peek().admissionNumber, "P007");
    EXPECT_EQ(model.studentBaseline.admissionNumber, "P007");
    EXPECT_FALSE(model.shownDraftChanged());
    model.open(Section::desk);
    EXPECT_FALSE(model.pendingLeave.peek()) << "the pre-filled ID is no edit";
}

// Replaces the application's clock by one that moves only when told to, so the auto-save delay is
// tested without real waiting.
struct AutoSaveTest : NavigationTest {
    std::shared_ptr<ui::ManualClock> uiClock = std::make_shared<ui::ManualClock>();
    void SetUp() override {
        NavigationTest::SetUp();
        // The application object is shared by the whole process, so this affects more than this
        // fixture and must be undone in TearDown.
        ui::Application::shared().setClock(uiClock);
        model.autoSaveEdits = true;
    }
    void TearDown() override {
        // Pending events are handled while the manual clock is still in place; only then does the
        // system clock return for later tests.
        ui::Application::shared().processEvents();
        ui::Application::shared().setClock(std::make_shared<ui::SystemClock>());
    }
    // Moves the clock, then lets the application handle what has come due. Both steps are needed
    // for a delayed save to run.
    void wait(double seconds) {
        uiClock->advance(seconds);
        ui::Application::shared().processEvents();
    }
};

TEST_F(AutoSaveTest, ABurstOfEditsSavesOnceAfterTheLastOne) {
    editHoles("Holes");
    for (int i = 1; i <= 10; ++i) {
        model.bookDraft.modify([&](Book& b) { b.title = "Holes " + std::to_string(i); });
        model.scheduleAutoSave();
        wait(0.1);
    }
    EXPECT_EQ(book(holes).title, "Holes") << "still within 1.2 s of the last edit";
    wait(1.05);
    EXPECT_EQ(book(holes).title, "Holes") << "1.15 s after the last edit";
    wait(0.1);
    EXPECT_EQ(book(holes).title, "Holes 10");
    EXPECT_EQ(model.bookStatus.peek(), "Saved.");
    EXPECT_FALSE(model.shownDraftChanged());
}

TEST_F(AutoSaveTest, NewRecordsWaitForSaveAndAFailureStaysOnItsScreen) {
    // A book that was never saved (id 0) is left to its Save button.
    model.loadSection(Section::books);
    model.newBook();
    // Title and barcode are both filled in, so an empty title can't be the reason that nothing is
    // saved.
    model.bookDraft.modify([](Book& b) {
        b.title = "Brand new";
        b.barcode = "B9";
    });
    model.scheduleAutoSave();
    // Just over the 1.2 s delay, so a scheduled save would have run by now.
    wait(1.3);
    EXPECT_TRUE(library.store->searchBooks("Brand new", 10).empty());

    // A failed book save shows in the status line, not as an alert.
    editHoles("");
    model.scheduleAutoSave();
    wait(1.3);
    EXPECT_NE(model.bookStatus.peek().find("Title"), std::string::npos) << model.bookStatus.peek();
    EXPECT_FALSE(model.alertMessage.peek());

    // A student saves without a word, and fails without one.
    model.loadSection(Section::students);
    model.openStudent(student(ada));
    model.studentDraft.modify([](Student& s) { s.firstName = "Augusta"; });
    model.scheduleAutoSave();
    wait(1.3);
    EXPECT_EQ(student(ada).firstName, "Augusta");
    // An empty first name is refused, so the library keeps "Augusta" from the save before.
    model.studentDraft.modify([](Student& s) { s.firstName = ""; });
    model.scheduleAutoSave();
    wait(1.3);
    EXPECT_EQ(student(ada).firstName, "Augusta");
    EXPECT_FALSE(model.alertMessage.peek());

    // With auto-save off an edit schedules nothing.
    model.autoSaveEdits = false;
    // "Ada" differs from the stored "Augusta", so a save that ran despite the setting would be
    // visible below.
    model.studentDraft.modify([](Student& s) { s.firstName = "Ada"; });
    model.scheduleAutoSave();
    wait(1.3);
    EXPECT_EQ(student(ada).firstName, "Augusta");
}

// The desk mode is set at once, while the change of section waits for the answer. The mode must
// still be there when the answer finally opens the desk.
TEST_F(NavigationTest, TheDeskModeIsSetEvenWhileTheQuestionIsOpen) {
    model.autoSaveEdits = false;
    editHoles("Holes 2");
    model.openDesk(DeskMode::checkIn);
    ASSERT_TRUE(model.pendingLeave.peek());
    EXPECT_EQ(model.deskMode.peek(), DeskMode::checkIn);
    EXPECT_EQ(model.section.peek(), Section::books);
    model.resolvePendingLeave(false);
    EXPECT_EQ(model.section.peek(), Section::desk);
    EXPECT_EQ(model.deskMode.peek(), DeskMode::checkIn);
}

TEST_F(NavigationTest, NewBookFromAnotherSectionStartsTheDraftOnlyOnceTheQuestionIsAnswered) {
    model.autoSaveEdits = false;
    model.loadSection(Section::students);
    model.openStudent(student(ada));
    model.studentDraft.modify([](Student& s) { s.firstName = "Augusta"; });
    // Opens Holes, unchanged, behind the student. It gives the book selection a value whose
    // survival shows that no new draft has begun, and it raises no question of its own.
    model.loadSection(Section::books);
    model.openBook(book(holes));
    model.loadSection(Section::students);

    model.newBookCommand();
    ASSERT_TRUE(model.pendingLeave.peek());
    EXPECT_EQ(model.pendingLeave.peek()->title, "Augusta Lovelace") << "one question, about the student";
    EXPECT_EQ(model.selectedBookID.peek(), holes) << "nothing starts before the answer";
    // The answer releases both waiting steps: the move to Books and then the empty draft, whose id
    // 0 marks a book not yet saved.
    model.resolvePendingLeave(false);
    EXPECT_EQ(model.section.peek(), Section::books);
    EXPECT_EQ(model.selectedBookID.peek(), std::nullopt);
    EXPECT_EQ(model.bookDraft.peek().id, 0);
    EXPECT_EQ(model.bookDraft.peek().title, "");
}

// Two requests for "help" would be equal by name alone; the serial tells them apart. It runs on
// across names, so "about" is number 3 and not 1.
TEST_F(NavigationTest, EachWindowRequestRaisesTheSerialByOne) {
    model.requestWindow("help");
    model.requestWindow("help");
    ASSERT_TRUE(model.windowRequest.peek());
    EXPECT_EQ(*model.windowRequest.peek(), (WindowRequest{"help", 2}));
    model.requestWindow("about");
    EXPECT_EQ(*model.windowRequest.peek(), (WindowRequest{"about", 3}));
}

TEST_F(NavigationTest, AdministratorCommandsDoNothingForALibrarian) {
    StaffMember head = vvtest::addAdministrator(*library.store);
    StaffMember helper = library.store->addStaff("helper", "Helper", "long enough", StaffRole::librarian);
    struct Case {
        const char* who;
        bool logins;
        std::optional<StaffMember> staff;
        bool acts;
    };
    // With logins off there is nobody to check, so the commands act without a signed-in member.
    // With logins on, having nobody signed in counts the same as a librarian.
    const Case cases[] = {
        {"logins off", false, std::nullopt, true},
        {"administrator", true, head, true},
        {"librarian", true, helper, false},
        {"nobody", true, std::nullopt, false},
    };
    for (const Case& c : cases) {
        model.loginsEnabled = c.logins;
        model.currentStaff = c.staff;
        // Each command is judged by the trace it leaves, so the request, the status and the tab
        // are all put back to a state that none of them would produce.
        model.windowRequest = std::nullopt;
        model.backupStatus = std::string();
        model.settingsTab = SettingsTab::general;
        model.settingsCommand();
        EXPECT_EQ(model.windowRequest.peek().has_value(), c.acts) << c.who;
        model.openSettings(SettingsTab::importData);
        // Compares two booleans: the tab must have changed exactly when the case may act.
        EXPECT_EQ(model.settingsTab.peek() == SettingsTab::importData, c.acts) << c.who;
        model.backUpNowCommand();
        // Any status text means that the backup command did something; what the text says is not
        // checked.
        EXPECT_EQ(model.backupStatus.peek().empty(), !c.acts) << c.who;
    }
}

// A change undone through the model, as the Edit menu's item does it.
struct UndoTest : NavigationTest {
    StaffMember head;
    std::vector<ui::Beep> beeps;
    // Runs the base SetUp first because the administrator is added to the store it fills.
    void SetUp() override {
        NavigationTest::SetUp();
        // The journal stamps its entries with the computer's time.
        clock = Date::now();
        head = vvtest::addAdministrator(*library.store);
        model.loginsEnabled = true;
        model.currentStaff = head;
        model.settings.modify([](LibrarySettings& s) { s.soundsEnabled = false; });
        // The observer keeps a pointer to this fixture and records each beep instead of leaving it
        // to be heard by chance.
        ui::setBeepObserver([this](ui::Beep b) { beeps.push_back(b); });
    }
    // Removes the observer before the fixture is destroyed, since its captured pointer would
    // otherwise dangle.
    void TearDown() override { ui::setBeepObserver({}); }
    void deleteHoles() {
        model.reloadUndoItems();  // makes the signed-in member the store's actor
        library.store->deleteBook(holes, clock);
        // The deletion went to the store directly, so the model learns of the new undo entry only
        // by reading the list again.
        model.reloadUndoItems();
    }
};

TEST_F(UndoTest, AnUndoneDeletionBringsTheBookBackAndIsLogged) {
    model.loadSection(Section::books);
    model.openBook(book(matilda));
    deleteHoles();
    ASSERT_EQ(model.undoItems.peek().size(), 1u);
    // Copied, not referenced, because undoing empties the list and the title is still needed for
    // the log check.
    const std::string title = model.undoItems.peek()[0].title;
    EXPECT_EQ(model.undoTitle(), "Undo " + title);

    model.undoLastChange();
    ASSERT_TRUE(library.store->book(holes));
    EXPECT_EQ(library.store->book(holes)->title, "Holes");
    auto log = library.store->recentActivity(5);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0].action, "Undid a change");
    EXPECT_EQ(log[0].detail, title);
    EXPECT_EQ(log[0].who, "Head Librarian");
    EXPECT_EQ(model.selectedBookID.peek(), std::nullopt) << "the forms are emptied";
    EXPECT_EQ(model.books.peek().size(), 2u) << "the lists are read again";
    EXPECT_TRUE(model.undoItems.peek().empty());
    EXPECT_EQ(model.undoTitle(), "Undo Last Change");
    EXPECT_TRUE(beeps.empty()) << "sounds are off";
}

// The list is not read again between the two checks. The title must change with the clock alone,
// from one second inside the window to one second past it.
TEST_F(UndoTest, TheMenuTitleLapsesWithTheUndoWindow) {
    deleteHoles();
    ASSERT_FALSE(model.undoItems.peek().empty());
    // From the entry's own stamp: on a loaded machine seconds pass between SetUp and the deletion.
    const Date stamped = model.undoItems.peek().front().date;
    clock = stamped.adding(UndoJournal::window - 1);
    EXPECT_NE(model.undoTitle(), "Undo Last Change");
    clock = stamped.adding(UndoJournal::window + 1);
    EXPECT_EQ(model.undoTitle(), "Undo Last Change");
}

TEST_F(UndoTest, NothingIsUndoneWhileSignInIsNeededAndTheBeepFollowsTheSoundsSetting) {
    deleteHoles();
    model.currentStaff = std::nullopt;
    model.undoLastChange();
    EXPECT_FALSE(library.store->book(holes)) << "signed out: nothing undone";

    // The refused attempt must leave the entry in place, so the same deletion can be undone after
    // signing in.
    model.currentStaff = head;
    model.settings.modify([](LibrarySettings& s) { s.soundsEnabled = true; });
    model.undoLastChange();
    EXPECT_TRUE(library.store->book(holes));
    EXPECT_EQ(beeps, std::vector<ui::Beep>{ui::Beep::information});
}

// The model offers an entry that the store no longer accepts. The attempt must raise an alert,
// drop the stale entry and leave the book deleted.
TEST_F(UndoTest, AFailedUndoShowsTheStoresTextAndReadsTheListAgain) {
    deleteHoles();
    ASSERT_FALSE(model.undoItems.peek().empty());
    // The entry lapses in the store while the model still lists it.
    clock = model.undoItems.peek().front().date.adding(UndoJournal::window + 1);
    model.undoLastChange();
    EXPECT_TRUE(model.alertMessage.peek());
    EXPECT_TRUE(model.undoItems.peek().empty());
    EXPECT_FALSE(library.store->book(holes));
}

// Every road that journals a change on this computer's library names that change at once, so
// the Undo button takes back the change just made and never an older one.
TEST_F(UndoTest, EveryJournaledChangeNamesTheUndoAtOnceAndUndoTakesBackThatOne) {
    model.adopt(library.store, head);
    // The fixture switched sounds off only in the model's settings, so this is repeated after the
    // model has adopted the library.
    model.settings.modify([](LibrarySettings& s) { s.soundsEnabled = false; });
    struct Step {
        const char* road;
        std::function<void()> make;
        std::string title;  // empty: any title but the one before
    };
    // The steps share one library and depend on their order: the return needs the loan before it,
    // and deleting Matilda comes last so that the final undo has a known target.
    const Step steps[] = {
        {"adding a book",
         [&] {
             model.loadSection(Section::books);
             model.newBook();
             model.bookDraft.modify([](Book& b) {
                 b.title = "The Lighthouse Cat";
                 b.barcode = "B9";
             });
             model.saveBook();
         },
         "Add “The Lighthouse Cat”"},
        {"adding a student",
         [&] {
             model.loadSection(Section::students);
             model.newStudent();
             model.studentDraft.modify([](Student& s) {
                 s.admissionNumber = "S2";
                 s.firstName = "Ben";
                 s.lastName = "Ng";
             });
             model.saveStudent();
         },
         "Add Ben Ng"},
        {"lending",
         [&] {
             model.go(Section::desk);
             model.deskMode = DeskMode::checkOut;
             vvdesktop::scanStudent(model, "S1");
             vvdesktop::scanBook(model, "B1");
         },
         "Lend “Holes” to Ada Lovelace"},
        {"returning",
         [&] {
             model.deskMode = DeskMode::checkIn;
             vvdesktop::scanBook(model, "B1");
         },
         "Return “Holes”"},
        {"a bulk change",
         [&] {
             model.loadSection(Section::books);
             model.openBulkEdit(BulkTarget::books);
             // A failed ASSERT returns from this lambda only, not from the test; the loop below
             // goes on to its own checks.
             ASSERT_TRUE(model.bulkEdit.peek());
             for (const BulkField& field : model.bulkEdit.peek()->fields)
                 if (field.kind == BulkField::Kind::publisher) model.chooseBulkField(field);
             model.setBulkValue("Harbour Press");
             model.applyBulkEdit();
         },
         ""},
        {"deleting a book",
         [&] {
             model.loadSection(Section::books);
             model.openBook(book(matilda));
             model.deleteBook();
         },
         "Delete “Matilda”"},
    };
    std::string before = model.undoTitle();
    for (const Step& step : steps) {
        step.make();
        ASSERT_FALSE(model.undoItems.peek().empty()) << step.road;
        // Compares the newest entry in the model with the newest in the store, which would expose
        // a list that was not refreshed after the step.
        EXPECT_EQ(model.undoItems.peek().front().title, library.store->undoList(clock).front().title) << step.road;
        if (!step.title.empty())
            EXPECT_EQ(model.undoTitle(), "Undo " + step.title) << step.road;
        else
            EXPECT_NE(model.undoTitle(), before) << step.road;
        // Kept up to date in each round, so the bulk change is compared with the return just
        // before it and not with the title at the start.
        before = model.undoTitle();
    }
    // A single undo brings back Matilda alone. The added book and student, journaled earlier, must
    // remain.
    model.undoLastChange();
    EXPECT_TRUE(library.store->book(matilda)) << "the deletion, the last change, is taken back";
    ASSERT_TRUE(library.store->bookByBarcode("B9")) << "the first book stays";
    EXPECT_TRUE(library.store->studentScanned("S2"));
}

}  // namespace
