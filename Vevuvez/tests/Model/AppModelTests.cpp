/*
 * Checks the state an AppModel holds on its own: its start values, what it reads from files at
 * construction, and how messages, alerts, suggestions and titles follow from its fields. The tests
 * fill fields by assignment or modify(), call one method and read the outcome back with peek().
 * Where records are needed, a LibraryFile's store is attached to the model by hand. The beep
 * observer is set through a free function and not held by the model, so the test that installs it
 * also takes it off.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/tests/Support/DesktopTestSupport.hpp"
#include "VevuvezKit/Remote/RemoteBackend.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"
#include "platform/ui/Application.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;

namespace {

// GoogleTest builds a new fixture object for each test, so environment() and folder come from a
// new ModelFixture every time. The model isn't a member here: one test must write files into
// folder first, and a model built with the fixture would already have been constructed by then.
struct ModelTest : ::testing::Test, vvdesktop::ModelFixture {};

TEST_F(ModelTest, AFreshModelHoldsItsStartValues) {
    AppModel m(environment());
    struct Row {
        const char* field;
        bool holds;
    };
    // The conditions are evaluated while this array is built, before the loop runs. A row that
    // goes through a pointer must therefore guard it itself: shareServer and schoolSystem are
    // tested first with &&, so a null one gives a false row and not a crash.
    const Row rows[] = {
        {"store", m.store == nullptr},
        {"appearance", m.appearance.peek() == AppAppearance::system},
        {"section", m.section.peek() == Section::desk},
        {"alertMessage", !m.alertMessage.peek()},
        {"settingsTab", m.settingsTab.peek() == SettingsTab::general},
        {"helpTopic", m.helpTopic.peek() == "start"},
        {"windowRequest", !m.windowRequest.peek()},
        {"bookPage", m.bookPage.peek() == 40},
        {"studentPage", m.studentPage.peek() == 40},
        {"addCopiesCount", m.addCopiesCount.peek() == 1},
        {"bookDraft", m.bookDraft.peek().id == 0 && m.bookDraft.peek().title.empty() && m.bookBaseline.title.empty()},
        {"studentDraft", m.studentDraft.peek().id == 0 && m.studentDraft.peek().admissionNumber.empty()},
        {"selectedBookID", !m.selectedBookID.peek() && !m.selectedStudentID.peek()},
        {"autoSaveEdits", !m.autoSaveEdits.peek()},
        {"deskMode", m.deskMode.peek() == DeskMode::checkOut},
        {"suggestionIndex", m.suggestionIndex.peek() == -1},
        {"suggestionField", !m.suggestionField.peek()},
        {"fastScan", !m.fastScan.peek()},
        {"fastTouched", m.fastTouched == vvdesktop::fixedNow},
        {"goalTarget", m.goalTarget.peek() == 100},
        {"lastChallengeSync", m.lastChallengeSync < Date(0)},
        {"offlineKeepCopy", !m.offlineKeepCopy.peek()},
        {"reportKind", m.reportKind.peek() == ReportKind::overdue},
        {"reportPeriod", m.reportPeriod.peek() == ReportPeriod::month},
        {"summaryPeriod", m.summaryPeriod.peek() == ReportPeriod::term},
        {"labelKind", m.labelKind.peek() == LabelKind::books},
        {"bookSheetIndex", m.bookSheetIndex.peek() == 0},
        {"cardSheetIndex", m.cardSheetIndex.peek() == 1},
        {"labelScope", m.labelScope.peek() == BookLabelScope::all},
        {"cardShowClass", m.cardShowClass.peek()},
        {"sharePort", m.sharePort.peek() == 8080},
        {"shareEnabled", !m.shareEnabled.peek()},
        {"shareStatus", m.shareStatus.peek() == web::EmbeddedServerStatus{}},
        {"shareServer",
         m.shareServer && m.shareServer->status().state.kind() == web::EmbeddedServerStatus::State::Case::stopped},
        {"newStaffRole", m.newStaffRole.peek() == StaffRole::librarian},
        {"currentStaff", !m.currentStaff.peek() && !m.loginsEnabled.peek()},
        {"isOpeningLibrary", !m.isOpeningLibrary.peek() && !m.libraryKeyProblem.peek() && !m.connectionProblem.peek()},
        {"settings", m.settings.peek() == LibrarySettings{}},
        {"lists", m.books.peek().empty() && m.students.peek().empty() && m.activeLoans.peek().empty() &&
                      m.undoItems.peek().empty() && m.navigationHistory.peek().empty()},
        {"kiosk", m.kiosk != nullptr},
        {"schoolSystem", m.schoolSystem && m.schoolSystem->app == &m && m.schoolSystem->token.peek().empty()},
    };
    // EXPECT, not ASSERT, so one run names every field with a wrong start value.
    for (const Row& row : rows) EXPECT_TRUE(row.holds) << row.field;
}

TEST_F(ModelTest, PreferencesAndTheOfflineMarkerGiveTheirStartValues) {
    {
        // The inner block ends the life of prefs before the model is built, so this object is gone
        // when the model reads the same file.
        platform::Preferences prefs(folder.path / "Preferences.json");
        prefs.set("LVAppearance", "Dark");
        prefs.set("LVAutoSaveEdits", true);
        prefs.set("Vevuvez.fastScan", "yes");  // of another type: the default
    }
    // The stream is a temporary and is closed at the end of this statement, so the marker is on
    // disk before the model is constructed. Without the marker offlineKeepCopy starts false, as
    // the start values above show.
    std::ofstream(folder.path / "offline-enabled") << "";
    AppModel m(environment());
    EXPECT_EQ(m.appearance.peek(), AppAppearance::dark);
    EXPECT_TRUE(m.autoSaveEdits.peek());
    EXPECT_FALSE(m.fastScan.peek());
    EXPECT_TRUE(m.offlineKeepCopy.peek());
}

TEST_F(ModelTest, ClearingSuggestionsResetsTheChoiceEvenWhenTheListIsEmpty) {
    AppModel m(environment());
    int notices = 0;
    // The callback counts changes to what was read inside track(), which is the suggestions list
    // alone. Resetting suggestionField and suggestionIndex doesn't add to notices.
    ui::ObservationTracker tracker([&] { ++notices; });
    tracker.track([&] { (void)m.suggestions.get(); });
    // Both are set although the list is empty. If clearSuggestions() returned early on an empty
    // list, index 2 would stay behind and point at a row that doesn't exist.
    m.suggestionField = DeskField::book;
    m.suggestionIndex = 2;
    m.clearSuggestions();
    EXPECT_EQ(notices, 0) << "an empty list is left untouched";
    EXPECT_FALSE(m.suggestionField.peek());
    EXPECT_EQ(m.suggestionIndex.peek(), -1);

    m.suggestions = std::vector<Suggestion>{{.id = "s1", .title = "Ada"}};
    // The assignment above may itself count as a change, so the list is tracked again and the
    // count set to zero after it. The single notice below then belongs to clearSuggestions().
    tracker.track([&] { (void)m.suggestions.get(); });
    notices = 0;
    m.clearSuggestions();
    EXPECT_EQ(notices, 1);
    EXPECT_TRUE(m.suggestions.peek().empty());
}

TEST_F(ModelTest, ClearingTheDeskStudentEmptiesTheBorrower) {
    AppModel m(environment());
    // The desk fields are filled first, so that finding them empty afterwards proves the clearing.
    // The chosen book has to go with the borrower, or it would be left over for the next one.
    m.deskStudent = Student{.id = 4, .firstName = "Ada"};
    m.deskStudentCode = std::string("S4");
    m.deskBook = Book{.id = 9};
    m.deskStudentLoans = std::vector<LoanDetail>{LoanDetail{}};
    m.clearDeskStudent();
    EXPECT_FALSE(m.deskStudent.peek());
    EXPECT_FALSE(m.deskBook.peek());
    EXPECT_EQ(m.deskStudentCode.peek(), "");
    EXPECT_TRUE(m.deskStudentLoans.peek().empty());
}

TEST_F(ModelTest, DeskMessagesBeepOnlyWithSoundsOn) {
    std::vector<ui::Beep> beeps;
    ui::setBeepObserver([&](ui::Beep b) { beeps.push_back(b); });
    AppModel m(environment());
    struct Case {
        bool sounds;
        bool isError;
        std::optional<SoundEffect> cue;
        std::optional<ui::Beep> heard;
    };
    // An error message gives the error beep whatever its cue, so checkedIn with isError is heard
    // as an error, and so is an error without a cue. A plain message is heard only through its
    // cue. With sounds off nothing is heard, but the message is still shown.
    const Case cases[] = {
        {true, false, SoundEffect::checkedOut, ui::Beep::information},
        {true, false, SoundEffect::reserved, ui::Beep::information},
        {true, false, SoundEffect::error, ui::Beep::error},
        {true, true, SoundEffect::checkedIn, ui::Beep::error},
        {true, true, std::nullopt, ui::Beep::error},
        {true, false, std::nullopt, std::nullopt},
        {false, true, SoundEffect::error, std::nullopt},
        {false, false, SoundEffect::checkedOut, std::nullopt},
    };
    for (const Case& c : cases) {
        beeps.clear();
        m.settings.modify([&](LibrarySettings& s) { s.soundsEnabled = c.sounds; });
        m.showDeskMessage("Lent.", c.isError, c.cue);
        EXPECT_EQ(m.deskMessage.peek(), "Lent.");
        EXPECT_EQ(m.deskMessageIsError.peek(), c.isError);
        if (c.heard) {
            ASSERT_EQ(beeps.size(), 1u);
            EXPECT_EQ(beeps[0], *c.heard);
        } else {
            EXPECT_TRUE(beeps.empty());
        }
    }
    // The observer holds a reference to the local vector, so it must be removed before beeps goes
    // out of scope.
    ui::setBeepObserver({});
}

TEST_F(ModelTest, ASignedOutServerSignsOutOthersBecomeTheAlert) {
    vvtest::LibraryFile library;
    AppModel m(environment());
    m.store = library.store;
    const StaffMember head = vvtest::addAdministrator(*library.store);
    m.currentStaff = head;
    // Signing in is imitated by hand in two places, the model and the store, so that the sign-out
    // below has both to undo.
    library.store->setUndoActor(head.id);

    m.showError(RemoteFailure::unreachable("http://library.school", "Connection refused"));
    ASSERT_TRUE(m.alertMessage.peek());
    EXPECT_EQ(*m.alertMessage.peek(),
              RemoteFailure::unreachable("http://library.school", "Connection refused").message());
    EXPECT_TRUE(m.currentStaff.peek()) << "still signed in";

    // Emptied so that the check after the sign-out can tell that no new alert was raised; that
    // text goes to loginMessage.
    m.alertMessage = std::nullopt;
    m.showError(RemoteFailure::signedOutOfServer());
    EXPECT_FALSE(m.currentStaff.peek());
    EXPECT_EQ(m.loginMessage.peek(), RemoteFailure::signedOutOfServer().message());
    EXPECT_FALSE(m.alertMessage.peek()) << "the alert is left alone";
    EXPECT_EQ(library.store->undoActor(), 0) << "the undo journal is stamped for nobody";

    m.showError(LibraryError::bookNotFound());
    EXPECT_EQ(*m.alertMessage.peek(), LibraryError::bookNotFound().description());
}

TEST_F(ModelTest, OverridePromptsFollowTheirPatterns) {
    const Book book{.title = "Holes"};
    const Student ada{.firstName = "Ada", .lastName = "Lovelace"};
    struct Case {
        PendingOverride::Reason reason;
        std::string prompt;
    };
    // The reason chooses the sentence and supplies its variable part. The limit's noun follows the
    // number, “3 books” but “1 book”, and the reading level brings a whole sentence of its own
    // that the question is added to.
    const Case cases[] = {
        {PendingOverride::LoanLimit{3}, "Ada Lovelace has reached the loan limit of 3 books. Lend “Holes” anyway?"},
        {PendingOverride::LoanLimit{1}, "Ada Lovelace has reached the loan limit of 1 book. Lend “Holes” anyway?"},
        {PendingOverride::ReservedFor{"Ben Ng"},
         "“Holes” is being kept for Ben Ng. Lend it to Ada Lovelace anyway? Ben Ng will go back in the queue."},
        {PendingOverride::Fines{"£1.20"}, "Ada Lovelace owes £1.20 in library fines. Lend “Holes” anyway?"},
        {PendingOverride::ReadingLevel{"“Holes” is above Ada's reading level."},
         "“Holes” is above Ada's reading level. Lend it to Ada Lovelace anyway?"},
    };
    // The extra parentheses keep the commas inside the braces from being read as separators
    // between macro arguments.
    for (const Case& c : cases) EXPECT_EQ((PendingOverride{book, ada, c.reason}.prompt()), c.prompt);
}

TEST_F(ModelTest, TheWindowTitleCarriesTheSchoolName) {
    AppModel m(environment());
    EXPECT_EQ(m.windowTitle(), "Vevuvez For Vavoduv");
    // The title is made from the settings held at the time of the call, so the same model gives
    // the new name without being reloaded.
    m.settings.modify([](LibrarySettings& s) { s.schoolName = "Ashgrove"; });
    EXPECT_EQ(m.windowTitle(), "Ashgrove – Vevuvez For Vavoduv");
}

}  // namespace
