/*
 * Exercises the circulation desk of the model against a real library store: finding a borrower,
 * lending, returning, reserving, fines, suggestions and receipts. Text is put into a desk field
 * and submitted, and the outcome is read from the desk message, from the pending questions and
 * from the store. Beeps and printed pages are caught by observers that the fixture installs and
 * removes. Records are often changed directly in the store, and the model then needs
 * reloadCirculation() before its own lists show them.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Printing/ReceiptPrinter.hpp"
#include "Vevuvez/tests/Support/DesktopTestSupport.hpp"
#include "VevuvezKit/Circulation/Money.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"
#include "platform/ui/Application.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;
using toolkit::SuggestionKey;

namespace {

// Seconds in a day, the unit that adding() is given in these tests.
constexpr double day = 86400;

using vvdesktop::RecordingBackend;

// The bases are constructed before the members, so environment() can be used to initialise model.
// Members are destroyed in reverse order, so the model goes before the library it reads.
struct DeskTest : ::testing::Test, vvdesktop::ModelFixture {
    vvtest::LibraryFile library;
    AppModel model{environment()};
    std::vector<ui::Beep> beeps;
    std::vector<std::string> printed;

    void SetUp() override {
        model.store = library.store;
        // The model holds a copy of the settings beside the store, so both are filled here and
        // both must be changed together later.
        model.settings = library.store->settings();
        ui::setBeepObserver([this](ui::Beep b) { beeps.push_back(b); });
        // Receipts end up as HTML in printed and don't leave the test.
        ReceiptPrinter::setOpener([this](const std::string& html) { printed.push_back(html); });
    }
    void TearDown() override {
        ui::setBeepObserver(nullptr);
        ReceiptPrinter::setOpener(nullptr);
    }

    // Saves the change to the library and to the model's copy. With only one of them changed, the
    // model and the store would work by different rules, for instance on the loan limit.
    void changeSettings(const std::function<void(LibrarySettings&)>& change) {
        LibrarySettings s = library.store->settings();
        change(s);
        library.store->saveSettings(s);
        model.settings = s;
    }
    // The record must exist: the optional is dereferenced unchecked, here and in book().
    Student student(int64_t id) { return *library.store->student(id); }
    Book book(int64_t id) { return *library.store->book(id); }
    void scanStudent(const std::string& code) {
        model.deskStudentCode = code;
        model.deskFindStudent();
    }
    // What the scan does depends on deskMode: it lends in checkOut, the start value, and takes the
    // book back in checkIn.
    void scanBook(const std::string& code) {
        model.deskBookCode = code;
        model.deskEnterBook();
    }
    // Gives each entry as “action: detail”, newest first, so front() is the latest action.
    std::vector<std::string> activity() {
        std::vector<std::string> actions;
        for (const ActivityEntry& e : library.store->recentActivity(-1)) actions.push_back(e.action + ": " + e.detail);
        return actions;
    }
    // Needed wherever a test expects log entries. It is also needed before checking that there are
    // none, or the empty log would prove nothing.
    void signInLibrarian() {
        model.currentStaff = library.store->addStaff("desk", "Desk Helper", "pass word 1", StaffRole::librarian);
    }
};

TEST_F(DeskTest, TheStudentFieldFindsByNumberOrByOneName) {
    int64_t ada = vvtest::addStudent(*library.store, "S0012", "Ada", "Lovelace", "5B");
    vvtest::addStudent(*library.store, "S0013", "Sam", "Jones");
    vvtest::addStudent(*library.store, "S0014", "Sam", "Jones");
    int64_t leaver = vvtest::addStudent(*library.store, "S0099", "Lea", "Vermont");
    library.store->markLeft(leaver, false, vvdesktop::fixedNow);

    struct Case {
        const char* typed;
        std::optional<int64_t> chosen;
    };
    // A number finds its student in either case and with stray spaces, even one who has left. A
    // name must fit exactly one student who hasn't left, so “Sam Jones” fails on two matches and
    // “Vermont” on a leaver.
    const Case cases[] = {
        {" s0012\n", ada}, {"Lovelace", ada}, {"Sam Jones", std::nullopt}, {"Vermont", std::nullopt}, {"S0099", leaver},
    };
    for (const Case& c : cases) {
        // Cleared before each case, or a student chosen by the last one would make a failed search
        // look successful.
        model.clearDeskStudent();
        beeps.clear();
        scanStudent(c.typed);
        SCOPED_TRACE(c.typed);
        if (c.chosen) {
            ASSERT_TRUE(model.deskStudent.peek());
            EXPECT_EQ(model.deskStudent.peek()->id, *c.chosen);
            // A successful search replaces the typed text with the stored number, so both “ s0012”
            // and “Lovelace” become “S0012”.
            EXPECT_EQ(model.deskStudentCode.peek(), student(*c.chosen).admissionNumber);
            EXPECT_EQ(model.deskMessage.peek(), student(*c.chosen).fullName() + " selected. Scan a book.");
            EXPECT_FALSE(model.deskMessageIsError.peek());
            EXPECT_TRUE(beeps.empty());
        } else {
            EXPECT_FALSE(model.deskStudent.peek());
            EXPECT_EQ(model.deskStudentCode.peek(), c.typed) << "the field keeps its text";
            EXPECT_TRUE(model.deskMessageIsError.peek());
            EXPECT_EQ(beeps, std::vector<ui::Beep>{ui::Beep::error});
        }
    }
    // Submitting an ambiguous name counts as no match, because one of the two would have to be
    // guessed. The suggestions still show both for a person to pick from.
    scanStudent("Sam Jones");
    EXPECT_EQ(model.deskMessage.peek(), "No student matches “Sam Jones”.");
    model.deskStudentCode = std::string("Sam Jones");
    model.updateSuggestions(DeskField::student);
    EXPECT_EQ(model.suggestions.peek().size(), 2u) << "typing shows both";
}

TEST_F(DeskTest, LendingSaysWhenItIsDueAndBeepsOnlyWithSoundsOn) {
    int64_t ada = vvtest::addStudent(*library.store, "S1", "Ada", "Lovelace");
    int64_t holes = vvtest::addBook(*library.store, "B1", "Holes");
    vvtest::addBook(*library.store, "B2", "Wonder");
    signInLibrarian();
    scanStudent("S1");
    scanBook("B1");
    auto loans = library.store->currentLoans(ada);
    ASSERT_EQ(loans.size(), 1u);
    EXPECT_EQ(model.deskMessage.peek(),
              "Holes out to Ada Lovelace, due " + AppFormat::dateText(loans[0].loan.dueAt) + ".");
    EXPECT_FALSE(model.deskMessageIsError.peek());
    EXPECT_EQ(beeps, std::vector<ui::Beep>{ui::Beep::information});
    EXPECT_EQ(model.deskBookCode.peek(), "");
    EXPECT_FALSE(model.deskBook.peek());
    EXPECT_EQ(model.deskStudentLoans.peek().size(), 1u) << "the lists reload";
    EXPECT_EQ(model.activeLoans.peek().size(), 1u);
    EXPECT_EQ(activity(), std::vector<std::string>{"Lent a book: Holes · to Ada Lovelace"});
    EXPECT_EQ(loans[0].loan.bookID, holes);

    changeSettings([](LibrarySettings& s) { s.soundsEnabled = false; });
    beeps.clear();
    scanBook("B2");
    // One success and one failure are scanned, so the silence below covers both kinds of beep.
    scanBook("nothing");
    EXPECT_EQ(model.deskMessage.peek(), "No book matches “nothing”.");
    EXPECT_TRUE(beeps.empty()) << "sounds off: silent";
}

TEST_F(DeskTest, AtTheLimitTheQuestionComesAndYesOverrulesEveryCheck) {
    changeSettings([](LibrarySettings& s) { s.maxLoansPerStudent = 1; });
    int64_t ada = vvtest::addStudent(*library.store, "S1", "Ada", "Lovelace");
    vvtest::addBook(*library.store, "B1", "Holes");
    vvtest::addBook(*library.store, "B2", "Wonder");
    auto backend = std::make_shared<RecordingBackend>(library.store);
    model.store = std::make_shared<LibraryStore>(backend);
    scanStudent("S1");
    scanBook("B1");
    // Kept for comparison: the question about the second book must not overwrite the message about
    // the first.
    const std::string lentMessage = model.deskMessage.peek();
    scanBook("B2");
    ASSERT_TRUE(model.pendingOverride.peek());
    EXPECT_EQ(model.deskMessage.peek(), lentMessage) << "a question, not a message";
    EXPECT_EQ(model.deskBookCode.peek(), "");
    const auto* limit = std::get_if<PendingOverride::LoanLimit>(&model.pendingOverride.peek()->reason);
    ASSERT_TRUE(limit);
    EXPECT_EQ(limit->limit, 1);

    // Dropped so that the first recorded call is the one made by lendAnyway().
    backend->calls.clear();
    model.lendAnyway();
    EXPECT_FALSE(model.pendingOverride.peek());
    EXPECT_EQ(library.store->currentLoans(ada).size(), 2u);
    ASSERT_FALSE(backend->calls.empty());
    EXPECT_EQ(backend->calls.front().first, "checkOut");
    Json sent = parseJson(backend->calls.front().second);
    // The question was only about the limit, but all four checks are overruled at once. Otherwise
    // the same book could be stopped again by a fine or a reservation after the librarian had said
    // yes.
    for (const char* flag : {"overrideLimit", "overrideReservation", "overrideFines", "overrideLevel"})
        EXPECT_TRUE(sent[flag].get<bool>()) << flag;
}

TEST_F(DeskTest, ACopyOutToAnotherChildIsOfferedAsAReservation) {
    int64_t ada = vvtest::addStudent(*library.store, "S1", "Ada", "Lovelace");
    int64_t ben = vvtest::addStudent(*library.store, "S2", "Ben", "Ng");
    int64_t holes = vvtest::addBook(*library.store, "B1", "Holes");
    // Lent directly in the store, so the desk first learns of Ben's loan when the book is scanned
    // for Ada.
    library.store->checkOut(holes, ben, {}, vvdesktop::fixedNow);
    scanStudent("S1");
    scanBook("B1");
    ASSERT_TRUE(model.pendingReserve.peek());
    EXPECT_EQ(model.pendingReserve.peek()->heldBy, "Ben Ng");
    // Clears what the scans may have sounded, so that the one beep left is from reserve().
    beeps.clear();
    model.reserve();
    EXPECT_FALSE(model.pendingReserve.peek());
    EXPECT_EQ(model.deskMessage.peek(), "Holes reserved for Ada Lovelace. It's out to Ben Ng for now.");
    EXPECT_EQ(beeps, std::vector<ui::Beep>{ui::Beep::information});
    ASSERT_EQ(model.deskStudentReservations.peek().size(), 1u);
    EXPECT_EQ(model.deskStudentReservations.peek()[0].reservation.studentID, ada);
}

TEST_F(DeskTest, ABookWithoutAStudentAsksForOne) {
    vvtest::addBook(*library.store, "B1", "Holes");
    scanBook("B1");
    EXPECT_EQ(model.deskMessage.peek(), "Choose a student first.");
    EXPECT_TRUE(model.deskMessageIsError.peek());
    // The code stays in the field, unlike after a lending or a limit question, so it needn't be
    // scanned again once a student is chosen.
    EXPECT_EQ(model.deskBookCode.peek(), "B1");
    EXPECT_EQ(beeps, std::vector<ui::Beep>{ui::Beep::error});
}

// Sets up a return with everything to report: Ada's loan is 40 days old and overdue, fines and
// ratings are on, and Ben has been waiting for the book for 30 days.
struct LateReturn : DeskTest {
    int64_t ada = 0, ben = 0, holes = 0;
    void SetUp() override {
        // The base must run first, as it attaches the store and the observers that the rest relies
        // on.
        DeskTest::SetUp();
        changeSettings([](LibrarySettings& s) {
            s.finesEnabled = true;
            s.finePerDay = 10;
            s.bookRatings = true;
        });
        ada = vvtest::addStudent(*library.store, "S1", "Ada", "Lovelace");
        ben = vvtest::addStudent(*library.store, "S2", "Ben", "Ng");
        holes = vvtest::addBook(*library.store, "B1", "Holes");
        library.store->checkOut(holes, ada, {}, vvdesktop::fixedNow.adding(-40 * day));
        library.store->reserve(holes, ben, vvdesktop::fixedNow.adding(-30 * day));
        signInLibrarian();
        // The loan and the reservation were made behind the model's back, so its lists have to be
        // read again before a test can return from them.
        model.reloadCirculation();
    }
};

TEST_F(LateReturn, AtTheDeskTheMessageTellsTheFineAndTheReservation) {
    model.deskMode = DeskMode::checkIn;
    scanBook("B1");
    // The fine is read from the library and formatted the same way, so the expected text doesn't
    // repeat the calculation.
    auto fine = library.store->fineForLoan(library.store->recentReturns(1)[0].id());
    ASSERT_TRUE(fine);
    EXPECT_EQ(model.deskMessage.peek(), "Holes returned from Ada Lovelace (it was overdue). Late fine of " +
                                            Money::format(fine->fine.amount, "£") +
                                            " added to Ada Lovelace's account. Reserved: keep it aside for Ben Ng.");
    EXPECT_EQ(beeps, std::vector<ui::Beep>{ui::Beep::information});
    ASSERT_TRUE(model.ratePrompt.peek());
    EXPECT_EQ(*model.ratePrompt.peek(), (RatePrompt{holes, ada, "Ada", "Holes"}));
    EXPECT_EQ(activity(), std::vector<std::string>{"Returned a book: Holes · from Ada Lovelace"});
    EXPECT_TRUE(model.activeLoans.peek().empty());
}

TEST_F(LateReturn, FromTheListTheMessageGoesToTheLoansLine) {
    ASSERT_EQ(model.activeLoans.peek().size(), 1u);
    // Opens the borrower's page, so that the test can see its loans being refreshed as well as the
    // circulation list.
    model.selectStudent(student(ada));
    ASSERT_EQ(model.studentLoans.peek().size(), 1u);
    // Passes a copy, because the return reloads activeLoans and the element would be replaced
    // while it is in use. This path stays silent and leaves the desk message alone.
    model.returnFromList(LoanDetail(model.activeLoans.peek()[0]));
    auto fine = library.store->fineForLoan(library.store->recentReturns(1)[0].id());
    ASSERT_TRUE(fine);
    EXPECT_EQ(model.loansMessage.peek(), "Holes returned. Late fine of " + Money::format(fine->fine.amount, "£") +
                                             " added to Ada Lovelace's account. Keep it aside for Ben Ng.");
    EXPECT_TRUE(beeps.empty());
    EXPECT_TRUE(model.activeLoans.peek().empty());
    EXPECT_TRUE(model.studentLoans.peek().empty()) << "the open student is read again";
    EXPECT_EQ(activity(), std::vector<std::string>{"Returned a book: Holes · from Ada Lovelace"});
}

TEST_F(LateReturn, AFailingReadAfterTheReturnOnlyLeavesItsSentenceOut) {
    auto backend = std::make_shared<vvdesktop::FailingBackend>(library.store);
    model.store = std::make_shared<LibraryStore>(backend);
    model.deskMode = DeskMode::checkIn;
    model.deskBookCode = std::string("B1");
    backend->failAt = 3;  // bookScanned and checkIn answer; every read after them fails
    backend->counting = true;
    model.deskEnterBook();
    // The return itself has been saved, so it is reported without the sentences on the fine and
    // the reservation that the full message has. Showing it as a failure would invite a second
    // scan of a book that is already back.
    EXPECT_EQ(model.deskMessage.peek(), "Holes returned from Ada Lovelace (it was overdue).");
    EXPECT_FALSE(model.deskMessageIsError.peek());
    EXPECT_EQ(model.deskBookCode.peek(), "") << "shown as done";
    EXPECT_TRUE(library.store->currentLoans().empty());
    EXPECT_EQ(library.store->recentReturns(10).size(), 1u) << "one return, never a second";
}

TEST_F(DeskTest, AnUnknownCodeIsOfferedForTheCatalogue) {
    changeSettings([](LibrarySettings& s) {
        s.askToAddMissingBooks = true;
        s.onlineBookLookup = true;
    });
    // The address is on this machine, so the test asks no outside service and the lookup only has
    // to come to an end.
    model.lookup = BookLookup({.address = "http://127.0.0.1:9", .timeoutSeconds = 5});
    vvtest::addStudent(*library.store, "S1", "Ada", "Lovelace");
    scanStudent("S1");
    struct Case {
        const char* code;
        const char* isbn;
        const char* barcode;
    };
    // A code counts as an ISBN only if its check digit fits. The weighted sum of the first is 100,
    // a multiple of 10, and it goes to the isbn field without hyphens. With 8 as the last digit
    // the sum is 101, so the text becomes a barcode exactly as typed.
    const Case cases[] = {
        {"978-0-306-40615-7", "9780306406157", ""},
        {"0-306-40615-2", "0306406152", ""},
        {"978-0-306-40615-8", "", "978-0-306-40615-8"},
        {"LIB-77", "", "LIB-77"},
    };
    for (const Case& c : cases) {
        scanBook(c.code);
        ASSERT_EQ(model.pendingAddBook.peek(), std::optional<std::string>(c.code));
        model.addMissingBook();
        EXPECT_FALSE(model.pendingAddBook.peek());
        EXPECT_EQ(model.section.peek(), Section::books);
        EXPECT_EQ(model.bookDraft.peek().isbn, c.isbn) << c.code;
        EXPECT_EQ(model.bookDraft.peek().barcode, c.barcode) << c.code;
        // The first character of isbn is zero only for an empty string, so this expects a lookup
        // just for the rows that have an ISBN.
        EXPECT_EQ(model.isLookingUp.peek(), *c.isbn != 0) << "an ISBN is looked up: " << c.code;
        // Processes events between short sleeps until the lookup ends, at most 400 times 10 ms,
        // about 4 seconds. The next case must not start while one is still running.
        for (int i = 0; i < 400 && model.isLookingUp.peek(); ++i) {
            ui::Application::shared().processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_FALSE(model.isLookingUp.peek());
        // addMissingBook() moved to the books section, so the desk is opened again for the next
        // scan.
        model.go(Section::desk);
    }
    model.deskMode = DeskMode::checkIn;
    scanBook("LIB-78");
    EXPECT_FALSE(model.pendingAddBook.peek()) << "never when taking books back";
}

TEST_F(DeskTest, SuggestionRowsTellStudentsAndBooksApart) {
    Student plain{.id = 7};
    plain.firstName = "Ada";
    plain.lastName = "Lovelace";
    // Students and books are numbered separately, and both have id 7 in this test. The prefix,
    // “s7” or “b7”, keeps their rows apart, and only the matching one of the two id fields is
    // filled.
    EXPECT_EQ(AppModel::studentSuggestion(plain), (Suggestion{"s7", "Ada Lovelace", "", 7, std::nullopt, false}));
    plain.form = "5B";
    EXPECT_EQ(AppModel::studentSuggestion(plain).subtitle, "5B");
    plain.admissionNumber = "S7";
    plain.yearGroup = "Year 5";
    // The parts are joined with a dot and empty ones are left out, so no separator stands alone.
    EXPECT_EQ(AppModel::studentSuggestion(plain).subtitle, "S7 · 5B · Year 5");

    Book holes{.id = 7, .barcode = "B7", .title = "Holes", .authors = "Louis Sachar"};
    holes.hasCover = true;
    EXPECT_EQ(AppModel::bookSuggestion(holes, {}),
              (Suggestion{"b7", "Holes", "Louis Sachar · B7", std::nullopt, 7, true}));
    // The map goes from book id to borrower. When the book is in it, the borrower takes the place
    // of the authors and the barcode stays.
    EXPECT_EQ(AppModel::bookSuggestion(holes, {{7, "Ben Ng"}}).subtitle, "On loan to Ben Ng · B7");
    holes.authors.clear();
    EXPECT_EQ(AppModel::bookSuggestion(holes, {}).subtitle, "B7");
    holes.barcode.clear();
    EXPECT_EQ(AppModel::bookSuggestion(holes, {}).subtitle, "");
}

TEST_F(DeskTest, TypeAheadNeedsThreeCharactersAndShowsAtMostEight) {
    for (int i = 0; i < 10; ++i)
        vvtest::addBook(*library.store, "PB" + std::to_string(i), "Potion " + std::to_string(i));
    int64_t ben = vvtest::addStudent(*library.store, "S2", "Ben", "Ng");
    int64_t lent = library.store->bookByBarcode("PB0")->id;
    library.store->checkOut(lent, ben, {}, vvdesktop::fixedNow);
    // Without this the model wouldn't know about Ben's loan, and the first row couldn't name him.
    model.reloadCirculation();

    model.deskBookCode = std::string("Po");
    model.updateSuggestions(DeskField::book);
    EXPECT_TRUE(model.suggestions.peek().empty());
    EXPECT_FALSE(model.suggestionField.peek());
    model.deskBookCode = std::string("Pot");
    model.updateSuggestions(DeskField::book);
    // Ten titles match and eight are shown. The two-letter query before it gives no list and
    // leaves no field marked as having one.
    ASSERT_EQ(model.suggestions.peek().size(), 8u);
    EXPECT_EQ(model.suggestionField.peek(), DeskField::book);
    EXPECT_EQ(model.suggestions.peek()[0].subtitle, "On loan to Ben Ng · PB0");

    // Taking books back lists the loans, from memory.
    model.deskMode = DeskMode::checkIn;
    // In this mode the text is also compared with the borrower's name, without regard to case. The
    // row still stands for the book, so it carries the book's id and no student id.
    model.deskBookCode = std::string("ben");
    model.updateSuggestions(DeskField::book);
    ASSERT_EQ(model.suggestions.peek().size(), 1u);
    EXPECT_EQ(model.suggestions.peek()[0],
              (Suggestion{"b" + std::to_string(lent), "Potion 0", "Out to Ben Ng · PB0", std::nullopt, lent, false}));
}

TEST_F(DeskTest, TheKeysMoveThroughTheListAndPickARow) {
    int64_t ben = vvtest::addStudent(*library.store, "S2", "Ben", "Ng");
    vvtest::addStudent(*library.store, "S3", "Bena", "Ngata");
    vvtest::addStudent(*library.store, "S4", "Bengt", "Ngo");
    EXPECT_FALSE(model.handleSuggestionKey(SuggestionKey::escape)) << "no list";
    model.deskStudentCode = std::string("Ben");
    model.updateSuggestions(DeskField::student);
    ASSERT_EQ(model.suggestions.peek().size(), 3u);
    EXPECT_EQ(model.suggestionIndex.peek(), -1);
    // Returning false hands the key back to the field, which can then submit its text. Index -1
    // means that no row is chosen.
    EXPECT_FALSE(model.handleSuggestionKey(SuggestionKey::enter)) << "at -1 the field submits";

    struct Step {
        SuggestionKey key;
        int64_t index;
    };
    // The index stops at both ends and doesn't wrap: with three rows it stays at 2 going down and
    // at -1 going up. The key is still used up there, so handleSuggestionKey() returns true for
    // each step.
    const Step steps[] = {{SuggestionKey::down, 0}, {SuggestionKey::down, 1}, {SuggestionKey::down, 2},
                          {SuggestionKey::down, 2}, {SuggestionKey::up, 1},   {SuggestionKey::up, 0},
                          {SuggestionKey::up, -1},  {SuggestionKey::up, -1},  {SuggestionKey::down, 0}};
    for (const Step& s : steps) {
        EXPECT_TRUE(model.handleSuggestionKey(s.key));
        EXPECT_EQ(model.suggestionIndex.peek(), s.index);
    }
    // The list and the chosen row 0 survive the visit to another section, which is why Enter can
    // pick Ben after the return to the desk.
    model.go(Section::books);
    EXPECT_FALSE(model.handleSuggestionKey(SuggestionKey::down)) << "only on the desk";
    model.go(Section::desk);

    EXPECT_TRUE(model.handleSuggestionKey(SuggestionKey::enter));
    ASSERT_TRUE(model.deskStudent.peek());
    EXPECT_EQ(model.deskStudent.peek()->id, ben);
    EXPECT_TRUE(model.suggestions.peek().empty());

    model.deskStudentCode = std::string("Ben");
    model.updateSuggestions(DeskField::student);
    EXPECT_TRUE(model.handleSuggestionKey(SuggestionKey::escape));
    EXPECT_TRUE(model.suggestions.peek().empty());
    EXPECT_FALSE(model.suggestionField.peek());
}

TEST_F(DeskTest, TheFineSoFarIsShownInTheLibrarysMoney) {
    changeSettings([](LibrarySettings& s) {
        s.finesEnabled = true;
        s.finePerDay = 50;
        s.fineMaxPerLoan = 500;
    });
    LoanDetail loan;
    // Three days late at 50 a day makes 150, shown as £1.50 and well under the 500 limit per loan.
    // The loan is never saved, so the text comes from the loan and the settings alone.
    loan.loan.dueAt = vvdesktop::fixedNow.adding(-3 * day);
    EXPECT_EQ(model.fineSoFarText(loan), " · fine so far £1.50");
    loan.loan.returnedAt = vvdesktop::fixedNow;
    EXPECT_EQ(model.fineSoFarText(loan), "") << "a returned loan";
    // Each check must be empty for its own reason, so the return is undone before the due date is
    // moved into the future, and the loan is made late again before fines are switched off.
    loan.loan.returnedAt.reset();
    loan.loan.dueAt = vvdesktop::fixedNow.adding(day);
    EXPECT_EQ(model.fineSoFarText(loan), "") << "not yet due";
    loan.loan.dueAt = vvdesktop::fixedNow.adding(-3 * day);
    changeSettings([](LibrarySettings& s) { s.finesEnabled = false; });
    EXPECT_EQ(model.fineSoFarText(loan), "");
}

TEST_F(DeskTest, WithLoginsOnOnlyAnAdministratorWaives) {
    changeSettings([](LibrarySettings& s) { s.finesEnabled = true; });
    int64_t ada = vvtest::addStudent(*library.store, "S1", "Ada", "Lovelace");
    // Two late returns give two fines, so one can be settled while the other remains. They are
    // made in the store, which leaves the activity log empty for the checks below.
    for (const char* code : {"B1", "B2"}) {
        int64_t id = vvtest::addBook(*library.store, code, std::string("Book ") + code);
        library.store->checkOut(id, ada, {}, vvdesktop::fixedNow.adding(-40 * day));
        library.store->checkIn(id, true, vvdesktop::fixedNow);
    }
    StaffMember head = vvtest::addAdministrator(*library.store);
    model.loginsEnabled = true;
    // The administrator exists by now, but the librarian is the one signed in at the desk.
    signInLibrarian();
    auto owed = library.store->outstandingFines(ada);
    ASSERT_EQ(owed.size(), 2u);

    // Both ways of waiving are tried, for a single fine and for the whole student. The refusal is
    // silent, with no alert and no log entry.
    model.settleFine(owed[0], FineState::waived);
    model.settleStudentFines(ada, FineState::waived);
    EXPECT_EQ(library.store->outstandingFines(ada).size(), 2u) << "a librarian's waive does nothing";
    EXPECT_TRUE(activity().empty());
    EXPECT_FALSE(model.alertMessage.peek());

    // Taking a payment isn't reserved for administrators, so the librarian's action goes through
    // and is logged with the amount.
    model.settleFine(owed[0], FineState::paid);
    EXPECT_EQ(library.store->outstandingFines(ada).size(), 1u);
    EXPECT_EQ(activity(), std::vector<std::string>{"Took payment of a fine: Ada Lovelace · " + owed[0].bookTitle +
                                                   " · " + Money::format(owed[0].fine.amount, "£")});

    model.currentStaff = head;
    model.settleStudentFines(ada, FineState::waived);
    EXPECT_TRUE(library.store->outstandingFines(ada).empty());
    EXPECT_EQ(activity().front(), "Waived a student's fines: Ada Lovelace");
}

TEST_F(DeskTest, ARefusedActionLeavesNoActivityEntry) {
    int64_t ada = vvtest::addStudent(*library.store, "S1", "Ada", "Lovelace");
    int64_t holes = vvtest::addBook(*library.store, "B1", "Holes");
    library.store->checkOut(holes, ada, {}, vvdesktop::fixedNow);
    model.reloadCirculation();
    // Copied while the loan is open. The book is then returned in the store, so the model holds a
    // loan that no longer is one, as when two desks take back the same book.
    LoanDetail loan = model.activeLoans.peek().at(0);
    library.store->checkIn(holes, false, vvdesktop::fixedNow);
    signInLibrarian();

    model.returnFromList(loan);
    EXPECT_TRUE(model.alertMessage.peek()) << "the book was already back";
    FineDetail gone;
    // No fine has this id, so settling it fails. An entry must be logged only after the action has
    // succeeded, or the log would report a payment that was never taken.
    gone.fine.id = 999;
    model.settleFine(gone, FineState::paid);
    EXPECT_TRUE(activity().empty());
}

TEST_F(DeskTest, TheAutomaticReceiptMarksOnlyTheNewLoanAndSaysNothing) {
    changeSettings([](LibrarySettings& s) { s.receiptsAuto = true; });
    int64_t ada = vvtest::addStudent(*library.store, "S1", "Ada", "Lovelace");
    int64_t old = vvtest::addBook(*library.store, "B1", "Holes");
    vvtest::addBook(*library.store, "B2", "Wonder");
    // An older loan that the receipt must list without a star, since only the book lent just now
    // is marked.
    library.store->checkOut(old, ada, {}, vvdesktop::fixedNow.adding(-day));
    scanStudent("S1");
    scanBook("B2");
    ASSERT_EQ(printed.size(), 1u);
    size_t marks = 0;
    // Each search starts one character after the last hit, so every star is counted once and the
    // loop ends.
    for (size_t at = printed[0].find("<td>★ "); at != std::string::npos; at = printed[0].find("<td>★ ", at + 1))
        ++marks;
    EXPECT_EQ(marks, 1u);
    EXPECT_NE(printed[0].find("<td>★ Wonder"), std::string::npos);
    EXPECT_NE(printed[0].find("<td>Holes"), std::string::npos);
    // rfind() with position 0 can only match at the start, so this tests that the message begins
    // with the text.
    EXPECT_EQ(model.deskMessage.peek().rfind("Wonder out to Ada Lovelace", 0), 0u) << "the loan's message stays";

    // A receipt asked for by hand does report itself, unlike the automatic one above.
    model.printReceipt(ada, {}, false);
    EXPECT_EQ(model.deskMessage.peek(), "Receipt for Ada Lovelace sent to the printer.");
    // The text of the exception becomes the desk message, so a printer failure is reported at the
    // desk and doesn't escape from printReceipt().
    ReceiptPrinter::setOpener([](const std::string&) { throw std::runtime_error("No printer here."); });
    model.printReceipt(ada, {}, false);
    EXPECT_EQ(model.deskMessage.peek(), "No printer here.");
    EXPECT_TRUE(model.deskMessageIsError.peek());
}

TEST_F(DeskTest, TheTestReceiptNeedsNoLibrary) {
    // The test page must be made without touching the store, so that a printer can be tried before
    // a library is open. Its result goes to a message of its own and not to the desk.
    model.store = nullptr;
    model.printTestReceipt();
    EXPECT_EQ(model.receiptTestMessage.peek(), "Test receipt sent.");
    ASSERT_EQ(printed.size(), 1u);
}

}  // namespace
