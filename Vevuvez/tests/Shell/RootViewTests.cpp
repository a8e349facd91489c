/*
 * Checks which screen the root view shows for a given model state, and what its alerts say and do
 * when answered. Tests set fields on one shared AppModel, let a TestWindow redraw, then read the
 * alert or text found there and click a button by its label. Results are checked in the model and,
 * for lending, reserving and saving, in the library store underneath. Model changes made after a
 * window exists are followed by an update before the window is inspected, while changes made by a
 * click can be read from the model at once.
 */
#include <gtest/gtest.h>

#include "Vevuvez/Shell/RootAlerts.hpp"
#include "Vevuvez/Shell/RootView.hpp"
#include "Vevuvez/Shell/Sidebar.hpp"
#include "Vevuvez/Shell/VevuvezApp.hpp"
#include "Vevuvez/tests/Support/DesktopTestSupport.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/TestKit.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;
using ui::testing::TestWindow;

namespace {

using vvdesktop::RecordingBackend;

// The library is declared before the model, so it is built first and destroyed last. The model's
// environment comes from the ModelFixture base, which is complete before either member is
// initialised.
struct RootTest : ::testing::Test, vvdesktop::ModelFixture {
    vvtest::LibraryFile library;
    AppModel model{environment()};

    // Puts an open store straight into the model, so tests start on the main screen without going
    // through opening. The model holds settings of its own beside the store's, which is why a test
    // that changes them has to write both.
    void SetUp() override {
        model.store = library.store;
        model.settings = library.store->settings();
    }
    // Each call builds a separate window over the same model, so a light and a dark window opened
    // together show the same state and the same pending alert. The view closure captures the
    // fixture, which therefore has to outlive the window.
    TestWindow window(ui::ColorScheme scheme = ui::ColorScheme::light) {
        return TestWindow([this] { return ui::AnyView(RootView(model)); }, {1100, 720}, scheme);
    }
    void scanStudent(const std::string& code) { vvdesktop::scanStudent(model, code); }
    void scanBook(const std::string& code) { vvdesktop::scanBook(model, code); }
};

// Pins the order in which start-up states win: opening, key problem, server problem, sign-in,
// wizard, then the main screen.
TEST_F(RootTest, TheFirstStartUpStateThatHoldsIsShown) {
    struct Case {
        const char* name;
        bool opening, keyProblem, serverProblem, signIn, wizard;
        RootScreen shown;
    };
    // The first six rows take no state and then each state alone; the rest overlap them. Each
    // state is paired with the one ranked just below it, which fixes the whole order: server
    // problem with sign-in gives serverProblem, and sign-in with wizard gives signIn.
    const Case cases[] = {
        {"none", false, false, false, false, false, RootScreen::main},
        {"opening", true, false, false, false, false, RootScreen::opening},
        {"key problem", false, true, false, false, false, RootScreen::libraryKey},
        {"server problem", false, false, true, false, false, RootScreen::serverProblem},
        {"sign-in needed", false, false, false, true, false, RootScreen::signIn},
        {"wizard", false, false, false, false, true, RootScreen::wizard},
        {"opening and key problem", true, true, true, false, false, RootScreen::opening},
        {"key and server problem", false, true, true, false, false, RootScreen::libraryKey},
        {"server problem and sign-in", false, false, true, true, false, RootScreen::serverProblem},
        {"sign-in and wizard", false, false, false, true, true, RootScreen::signIn},
        {"everything", true, true, true, true, true, RootScreen::opening},
    };
    // One window serves all rows, so the view must also switch screens in place when the model
    // changes, not just draw the right one when first built.
    TestWindow w = window();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every row writes all the states, including the false ones, so nothing carries over from
        // the row before.
        model.isOpeningLibrary = c.opening;
        model.libraryKeyProblem = c.keyProblem ? std::optional<std::string>("The key is missing.") : std::nullopt;
        model.connectionProblem = c.serverProblem ? std::optional<std::string>("No answer.") : std::nullopt;
        // Sign-in is needed when logins are on and nobody is signed in, so the staff member is
        // cleared on every row and this flag alone decides.
        model.loginsEnabled = c.signIn;
        model.currentStaff = std::nullopt;
        model.onboarding = c.wizard ? std::optional<OnboardingState>(OnboardingState{}) : std::nullopt;
        EXPECT_EQ(rootScreen(model), c.shown);
        EXPECT_EQ(model.showsMainScreen(), c.shown == RootScreen::main);
        w.update();
        EXPECT_EQ(bool(w.find("root.main")), c.shown == RootScreen::main);
        EXPECT_EQ(bool(w.findText("Opening your library…")), c.shown == RootScreen::opening);
    }
    // Signed in, logins on: no sign-in screen.
    model.isOpeningLibrary = false;
    // The last row left every state set. Each has to be cleared here, or a higher-ranked screen
    // would hide the result of signing in.
    model.libraryKeyProblem = std::nullopt;
    model.connectionProblem = std::nullopt;
    model.onboarding = std::nullopt;
    model.loginsEnabled = true;
    model.currentStaff = vvtest::addAdministrator(*library.store);
    EXPECT_EQ(rootScreen(model), RootScreen::main);
}

TEST_F(RootTest, TheOpeningScreenNamesTheEncryptionOnlyWhileItRuns) {
    const std::string encryption =
        "The library is being encrypted to protect student information. This happens once and can take a little "
        "longer.";
    model.isOpeningLibrary = true;
    for (auto scheme : {ui::ColorScheme::light, ui::ColorScheme::dark}) {
        const std::string suffix = scheme == ui::ColorScheme::light ? "-light" : "-dark";
        // Needed on the second pass, because the light pass ends with this set to true.
        model.openingEncrypts = false;
        TestWindow w = window(scheme);
        EXPECT_TRUE(w.findText("Opening your library…"));
        EXPECT_FALSE(w.findText(encryption));
        w.writePNG("root-opening" + suffix);
        model.openingEncrypts = true;
        w.update();
        ASSERT_TRUE(w.findText(encryption));
        // The window is 1100 wide, so this limit shows that the long sentence wraps into a narrow
        // column instead of running across the page.
        EXPECT_LE(w.findText(encryption)->frame.width, 380);
        w.writePNG("root-opening-encrypting" + suffix);
    }
}

// Both alerts are pending from the start. They must survive two start-up screens, then appear one
// after the other, the message before the missing book.
TEST_F(RootTest, AlertsWaitForTheMainLayoutAndComeOneAtATimeInOrder) {
    model.isOpeningLibrary = true;
    model.alertMessage = std::string("The backup couldn't be made.");
    model.pendingAddBook = std::string("B9");
    TestWindow w = window();
    EXPECT_FALSE(w.alert()) << "not over a start-up screen";
    model.isOpeningLibrary = false;
    model.loginsEnabled = true;  // the sign-in screen
    w.update();
    EXPECT_FALSE(w.alert());
    model.loginsEnabled = false;
    w.update();
    ASSERT_TRUE(w.alert());
    EXPECT_EQ(w.alert()->title, "The backup couldn't be made.");
    EXPECT_TRUE(w.click("OK"));
    EXPECT_FALSE(model.alertMessage.peek());
    // The click clears only the answered value; the next alert is looked for after another redraw.
    w.update();
    ASSERT_TRUE(w.alert());
    EXPECT_EQ(w.alert()->title, "“B9” isn't in the library. Add it now?");
    EXPECT_TRUE(w.click("Cancel"));
    EXPECT_FALSE(model.pendingAddBook.peek());
    w.update();
    EXPECT_FALSE(w.alert());
}

// Each row raises one alert and then dismisses it, so the next row starts with none showing. This
// relies on the last label in every button list being the one that changes nothing.
TEST_F(RootTest, EachAlertHasItsTitleAndButtonsInOrder) {
    Book holes;
    holes.title = "Holes";
    Student ada;
    ada.firstName = "Ada";
    ada.lastName = "Lovelace";
    struct Case {
        const char* name;
        // Runs inside the loop, not while the table is built. Raising all the alerts up front
        // would queue them and the titles would no longer match their rows.
        std::function<void()> raise;
        std::string title;
        std::vector<std::string> buttons;
    };
    const Case cases[] = {
        {"message", [&] { model.alertMessage = std::string("Saved nothing."); }, "Saved nothing.", {"OK"}},
        {"lend anyway",
         [&] {
             // The expected title is computed by prompt() from an equal value, so this row checks
             // that the alert uses that text, not how it is worded.
             model.pendingOverride = PendingOverride{holes, ada, PendingOverride::LoanLimit{2}};
         },
         PendingOverride{holes, ada, PendingOverride::LoanLimit{2}}.prompt(),
         {"Lend Anyway", "Cancel"}},
        {"mark as left",
         [&] {
             // The flag alone carries no name; the alert takes it from the student draft, so both
             // are set.
             model.studentDraft = ada;
             model.confirmMarkLeft = true;
         },
         "Mark Ada Lovelace as having left the school? Any books they have out are returned and their reservations "
         "cancelled. They are kept for the record and can be restored.",
         {"Mark as Left", "Cancel"}},
        {"missing book",
         [&] { model.pendingAddBook = std::string("978-0"); },
         "“978-0” isn't in the library. Add it now?",
         {"Add Book", "Cancel"}},
        {"duplicate",
         [&] {
             model.duplicateWarning = DuplicateWarning{BulkTarget::books, "There is already a book called “Holes”."};
         },
         "There is already a book called “Holes”.",
         {"Add Anyway", "Cancel"}},
        {"unsaved, titled",
         [&] {
             // The title contains quotation marks of its own, which must come through unchanged
             // inside the pair the alert adds.
             model.pendingLeave = PendingLeave{"The “Best” Book", true, {}};
         },
         "Save the changes to “The “Best” Book”?",
         {"Save", "Discard", "Cancel"}},
        {"unsaved, untitled",
         [&] {
             // With an empty title the question falls back to "this record" instead of showing an
             // empty pair of quotation marks.
             model.pendingLeave = PendingLeave{"", false, {}};
         },
         "Save the changes to this record?",
         {"Save", "Discard", "Cancel"}},
        {"reserve",
         [&] {
             model.pendingReserve = PendingReserve{holes, ada, "Ben Ng"};
         },
         "“Holes” is out to Ben Ng. Reserve it for Ada Lovelace?",
         {"Reserve", "Cancel"}},
    };
    TestWindow w = window();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.raise();
        w.update();
        auto shown = w.alert();
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->title, c.title);
        EXPECT_EQ(shown->buttons, c.buttons);
        // Cancel (or OK) clears the value and lends, adds or saves nothing.
        EXPECT_TRUE(w.click(c.buttons.back()));
        w.update();
        EXPECT_FALSE(w.alert());
    }
    // No alert on screen is not enough: a value left set in the model could raise its question
    // again later, so each one is checked directly.
    EXPECT_FALSE(model.alertMessage.peek());
    EXPECT_FALSE(model.pendingOverride.peek());
    EXPECT_FALSE(model.confirmMarkLeft.peek());
    EXPECT_FALSE(model.pendingAddBook.peek());
    EXPECT_FALSE(model.duplicateWarning.peek());
    EXPECT_FALSE(model.pendingLeave.peek());
    EXPECT_FALSE(model.pendingReserve.peek());
    EXPECT_TRUE(library.store->currentLoans(std::nullopt).empty());
}

// Follows two questions through to the library: a loan over the limit, then a reservation for a
// book someone else has.
TEST_F(RootTest, LendAnywayLendsWithEveryOverrideAndReserveReserves) {
    LibrarySettings s = library.store->settings();
    s.maxLoansPerStudent = 1;
    library.store->saveSettings(s);
    model.settings = s;
    int64_t ada = vvtest::addStudent(*library.store, "S1", "Ada", "Lovelace");
    int64_t ben = vvtest::addStudent(*library.store, "S2", "Ben", "Ng");
    vvtest::addBook(*library.store, "B1", "Holes");
    vvtest::addBook(*library.store, "B2", "Wonder");
    int64_t matilda = vvtest::addBook(*library.store, "B3", "Matilda");
    // Ben's loan is made on the library directly, before the recording backend is in place, so it
    // is not among the recorded calls.
    library.store->checkOut(matilda, ben, {}, vvdesktop::fixedNow);
    // The model now reaches the library through a backend that records its calls, while the test
    // still reads the results from the library itself.
    auto backend = std::make_shared<RecordingBackend>(library.store);
    model.store = std::make_shared<LibraryStore>(backend);
    TestWindow w = window();
    scanStudent("S1");
    // With a limit of 1, B1 takes Ada's only place and is lent without a question. B2 would be her
    // second loan, so it raises the alert.
    scanBook("B1");
    scanBook("B2");
    w.update();
    ASSERT_TRUE(w.alert());
    std::vector<std::string> shots;
    w.writePNG("alert-lend-anyway-light");
    {
        TestWindow dark = window(ui::ColorScheme::dark);
        dark.writePNG("alert-lend-anyway-dark");
    }
    // Drops the calls made by the scans and redraws, so the first entry left is the first call the
    // click causes.
    backend->calls.clear();
    ASSERT_TRUE(w.click("Lend Anyway"));
    EXPECT_FALSE(model.pendingOverride.peek());
    EXPECT_EQ(library.store->currentLoans(ada).size(), 2u);
    ASSERT_FALSE(backend->calls.empty());
    EXPECT_EQ(backend->calls.front().first, "checkOut");
    // The second part of a recorded call is its arguments as JSON. Only the loan limit stood in
    // the way here, yet all four overrides must be sent.
    Json sent = parseJson(backend->calls.front().second);
    for (const char* flag : {"overrideLimit", "overrideReservation", "overrideFines", "overrideLevel"})
        EXPECT_TRUE(sent[flag].get<bool>()) << flag;

    // Ada now has two loans. A limit of 5 leaves room for a third, so Ben's loan is the only
    // obstacle to B3. She is still the student chosen at the desk, which is why the question names
    // her.
    s.maxLoansPerStudent = 5;
    library.store->saveSettings(s);
    model.settings = s;
    scanBook("B3");
    w.update();
    ASSERT_TRUE(w.alert());
    EXPECT_EQ(w.alert()->title, "“Matilda” is out to Ben Ng. Reserve it for Ada Lovelace?");
    ASSERT_TRUE(w.click("Reserve"));
    auto held = library.store->reservations(std::nullopt);
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].reservation.studentID, ada);
    EXPECT_EQ(held[0].reservation.bookID, matilda);
}

TEST_F(RootTest, AddAnywaySavesTheDuplicateOnceAndTheNextIsCheckedAgain) {
    // Saved through the store and not the model, so this first copy raises no duplicate question.
    library.store->saveBook(Book{.barcode = "B1", .title = "Holes", .authors = "Louis Sachar"});
    TestWindow w = window();
    // The barcode differs, the title differs in case and only this book has an ISBN, yet it still
    // counts as a duplicate of the saved one.
    model.bookDraft = Book{.barcode = "B2", .isbn = "9780261103344", .title = "holes", .authors = "Louis Sachar"};
    model.saveBook();
    w.update();
    ASSERT_TRUE(w.alert());
    EXPECT_EQ(w.alert()->buttons, (std::vector<std::string>{"Add Anyway", "Cancel"}));
    ASSERT_TRUE(w.click("Add Anyway"));
    EXPECT_FALSE(model.duplicateConfirmed) << "cleared after the save";
    EXPECT_FALSE(model.duplicateWarning.peek()) << "saved without asking again";
    EXPECT_TRUE(library.store->bookByBarcode("B2"));

    model.resetBookDraft();
    model.bookDraft = Book{.barcode = "B3", .isbn = "9780439244190", .title = "Holes", .authors = "Louis Sachar"};
    model.saveBook();
    // One confirmation covers one save. The second book was never confirmed, so it must raise the
    // warning again and stay out of the library.
    EXPECT_TRUE(model.duplicateWarning.peek()) << "the next new book is checked again";
    EXPECT_FALSE(library.store->bookByBarcode("B3"));
}

TEST_F(RootTest, SaveGoesOnOnlyWhenTheSaveWorksAndDiscardPutsTheSavedRecordBack) {
    int64_t id = vvtest::addBook(*library.store, "B1", "Holes");
    auto backend = std::make_shared<vvdesktop::FailingBackend>(library.store);
    model.store = std::make_shared<LibraryStore>(backend);
    int proceeded = 0;
    // Opens the book as it is saved now, edits the title in the draft only, and raises the
    // unsaved-changes question. The counter in the closure shows whether the model went on to what
    // the user was leaving for.
    auto ask = [&](const std::string& title) {
        model.selectBook(*library.store->book(id));
        model.bookDraft.modify([&](Book& b) { b.title = title; });
        model.pendingLeave = PendingLeave{title, true, [&] { ++proceeded; }};
    };
    TestWindow w = window();

    ask("Holes (signed)");
    w.update();
    w.writePNG("alert-unsaved-light");
    {
        TestWindow dark = window(ui::ColorScheme::dark);
        dark.writePNG("alert-unsaved-dark");
    }
    // Counting starts only now, after the setup and the drawing, so the failure falls on the save
    // and not on an earlier call.
    backend->counting = true;
    backend->failAt = 1;
    ASSERT_TRUE(w.click("Save"));
    EXPECT_EQ(proceeded, 0) << "a failed save stays on the record";
    EXPECT_TRUE(model.alertMessage.peek()) << "with the error shown";
    EXPECT_EQ(library.store->book(id)->title, "Holes");
    // A message comes before other alerts, so leaving the error in place would hide the next
    // unsaved-changes question.
    model.alertMessage = std::nullopt;

    backend->counting = false;
    ask("Holes (signed)");
    w.update();
    ASSERT_TRUE(w.click("Save"));
    EXPECT_EQ(proceeded, 1);
    EXPECT_EQ(library.store->book(id)->title, "Holes (signed)");

    // Discard also goes on, taking the count from 1 to 2, but the draft returns to "Holes
    // (signed)", the title stored by the save before it.
    ask("Holes (torn)");
    w.update();
    ASSERT_TRUE(w.click("Discard"));
    EXPECT_EQ(proceeded, 2);
    EXPECT_EQ(model.bookDraft.peek().title, "Holes (signed)") << "back to the saved record";
    EXPECT_EQ(library.store->book(id)->title, "Holes (signed)");

    ask("Holes (lost)");
    w.update();
    ASSERT_TRUE(w.click("Cancel"));
    EXPECT_EQ(proceeded, 2) << "Cancel stays";
    EXPECT_EQ(model.bookDraft.peek().title, "Holes (lost)");
}

// Uses an encrypted file of its own, so the result can be read back by a second store opened with
// the same path and key.
TEST_F(RootTest, MarkAsLeftMarksTheOpenStudentInTheLibraryFile) {
    const LibraryKey key = LibraryKey::random();
    const std::string path = (folder.path / "Left.sqlite").string();
    auto own = std::make_shared<LibraryStore>(path, key.bytes);
    model.store = own;
    int64_t ada = vvtest::addStudent(*own, "S1", "Ada", "Lovelace");
    int64_t holes = vvtest::addBook(*own, "B1", "Holes");
    own->checkOut(holes, ada, {}, vvdesktop::fixedNow);
    // The student is opened twice on purpose: as the record being edited, which the alert acts on,
    // and at the desk, which must let go of her afterwards.
    model.selectStudent(*own->student(ada));
    scanStudent("S1");
    ASSERT_TRUE(model.deskStudent.peek());
    // Set before the window is built, so the alert is there from the first drawing and can be
    // clicked without an update.
    model.confirmMarkLeft = true;
    TestWindow w = window();
    ASSERT_TRUE(w.click("Mark as Left"));
    EXPECT_FALSE(model.confirmMarkLeft.peek());
    EXPECT_FALSE(model.deskStudent.peek()) << "the desk lets go of a student who left";
    EXPECT_TRUE(model.studentDraft.peek().leftAt) << "the record shows the left date";

    // Read back through a store of its own over the same encrypted file.
    auto reopened = std::make_shared<LibraryStore>(path, key.bytes);
    auto back = reopened->student(ada);
    ASSERT_TRUE(back);
    ASSERT_TRUE(back->leftAt);
    // The date must be the tests' fixed time, not the machine's clock, and must survive being
    // written to the file and read back.
    EXPECT_EQ(back->leftAt->secondsSince1970, vvdesktop::fixedNow.secondsSince1970);
    EXPECT_TRUE(reopened->currentLoans(ada).empty()) << "their books came back";
}

}  // namespace
