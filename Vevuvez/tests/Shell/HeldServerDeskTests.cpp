// The desk against a real VevuvezWeb held still or killed: every scan typed while it waits is kept
// and lent once, in order, to the pupil it follows, and the keyboard stays where the next scan goes.

#include <gtest/gtest.h>

#include <csignal>

#include "Vevuvez/Shell/RootView.hpp"
#include "Vevuvez/tests/Support/SlowServer.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/TestKit.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;
using vvdesktop::HeldServer;
using vvdesktop::lentInOrder;
using vvdesktop::SlowServerTest;

namespace {

// Who has each open loan at the server, in the order lent.
std::vector<std::string> borrowersInOrder(vvdesktop::ServedLibrary& served) {
    LibraryStore direct = served.direct();
    std::vector<LoanDetail> loans = direct.currentLoans(std::nullopt);
    std::sort(loans.begin(), loans.end(), [](const LoanDetail& a, const LoanDetail& b) { return a.id() < b.id(); });
    std::vector<std::string> lines;
    for (const LoanDetail& loan : loans) lines.push_back(loan.bookBarcode + " to " + loan.admissionNumber);
    return lines;
}

struct HeldDeskTest : SlowServerTest {
    void SetUp() override {
        SlowServerTest::SetUp();
        if (HasFatalFailure()) return;
        LibraryStore direct = served.direct();
        vvtest::addStudent(direct, "S2", "Grace", "Hopper");
    }
    // The keyboard to the Student field, emptied, as the librarian starts the next pupil.
    void toTheStudentField() {
        ASSERT_TRUE(w->focus("desk.student"));
        ASSERT_TRUE(w->replaceText("desk.student", ""));
        w->update();
        ASSERT_EQ(w->focusedFieldId(), "desk.student");
    }
    // Back from a restart: the watch finds it, and the sign-in it asks for is made.
    void restartAndSignIn() {
        served.web->startAgain();
        model.watchTick();
        ASSERT_TRUE(keepAnswering([&] { return !model.isWatchingServer; }));
        ASSERT_TRUE(keepAnswering([&] { return model.needsSignIn(); })) << deskState();
        w->update();
        model.loginUsername = std::string("head");
        model.loginPassword = std::string("correct horse");
        model.signIn();
        ASSERT_TRUE(vvdesktop::settleDesk(model));
        w->update();
        ASSERT_EQ(rootScreen(model), RootScreen::main) << model.loginMessage.peek();
    }
};

// A pupil's scan, then two books, typed before the server has answered the pupil: each Return ends
// its own scan, the books wait for that pupil and are lent to them, one each.
TEST_F(HeldDeskTest, BooksScannedBehindAPupilsHeldLookUpAreLentToThatPupilOneScanEach) {
    toTheStudentField();
    {
        HeldServer held(served.web->pid());
        enter("S2");
        enter("B000001");
        enter("B000002");
        EXPECT_EQ(w->fieldText("desk.student"), "S2") << "each book's scan leaves the field";
        EXPECT_EQ(model.deskStudent.peek()->admissionNumber, "S1") << "nothing answered yet";
    }
    ASSERT_TRUE(keepAnswering([&] { return settled(); })) << deskState();
    w->update();
    EXPECT_EQ(borrowersInOrder(served), (std::vector<std::string>{"B000001 to S2", "B000002 to S2"}))
        << model.deskMessage.peek();
    ASSERT_TRUE(model.deskStudent.peek());
    EXPECT_EQ(model.deskStudent.peek()->admissionNumber, "S2");
    EXPECT_EQ(w->fieldText("desk.student"), "S2");
    EXPECT_EQ(w->fieldText("desk.book"), "");
    EXPECT_EQ(w->focusedFieldId(), "desk.book") << "the next scan is a book";
    EXPECT_FALSE(model.alertMessage.peek());

    // The next pair on an answering server: one scan each again.
    toTheStudentField();
    enter("S1");
    enter("B000003");
    ASSERT_TRUE(keepAnswering([&] { return settled(); })) << deskState();
    EXPECT_EQ(borrowersInOrder(served), (std::vector<std::string>{"B000001 to S2", "B000002 to S2", "B000003 to S1"}))
        << model.deskMessage.peek();
}

// A pupil's scan that finds nobody: the books behind it go to no one, least of all the pupil still
// shown from before, and the first waits in the Book field.
TEST_F(HeldDeskTest, BooksScannedBehindALookUpThatFindsNobodyAreNotLentToThePupilBefore) {
    toTheStudentField();
    {
        HeldServer held(served.web->pid());
        enter("S9");
        enter("B000001");
    }
    ASSERT_TRUE(keepAnswering([&] { return settled(); })) << deskState();
    w->update();
    EXPECT_TRUE(lentInOrder(served).empty()) << model.deskMessage.peek();
    EXPECT_EQ(model.deskMessage.peek(), "Choose a student first.");
    EXPECT_EQ(w->fieldText("desk.book"), "B000001");
}

// No offline copy, the server killed: the server-problem page takes the scans typed on it, counts
// them with the one that was out, and they are lent once each, in order, after the restart.
TEST_F(HeldDeskTest, ScansTypedOnTheServerProblemPageAreKeptCountedAndLentInOrderOnceBack) {
    served.web->stop(SIGKILL);
    enter("B000001");
    ASSERT_TRUE(keepAnswering([&] { return model.connectionProblem.peek().has_value(); })) << deskState();
    w->update();
    ASSERT_EQ(rootScreen(model), RootScreen::serverProblem);
    EXPECT_EQ(w->focusedFieldId(), "serverProblem.scan") << "the page takes the next scan";
    enter("B000002");
    enter("B000003");
    EXPECT_EQ(w->fieldText("serverProblem.scan"), "");
    EXPECT_EQ(model.deskScansWaiting.peek(), 3);
    EXPECT_TRUE(w->findText("3 scans are waiting and will be sent once the server answers and someone signs in."));

    restartAndSignIn();
    ASSERT_TRUE(keepAnswering([&] { return settled(); })) << deskState();
    EXPECT_EQ(lentInOrder(served), (std::vector<std::string>{"B000001", "B000002", "B000003"}))
        << model.deskMessage.peek();
    EXPECT_EQ(model.deskScansWaiting.peek(), 0);
    EXPECT_FALSE(model.alertMessage.peek());
}

// After a restart the sign-in form has the saved user name, a Return with none says so, and the
// keyboard goes back to the Book field of the pupil still chosen.
TEST_F(HeldDeskTest, SigningInAfterARestartKeepsTheNameSaysWhatIsMissingAndGoesBackToTheBook) {
    served.web->stop(SIGKILL);
    served.web->startAgain();
    model.watchTick();
    ASSERT_TRUE(keepAnswering([&] { return !model.isWatchingServer; }));
    // A scan the restarted server refuses for the sign-in it forgot.
    model.deskBookCode = std::string("B000001");
    model.deskEnterBook();
    ASSERT_TRUE(keepAnswering([&] { return model.needsSignIn(); })) << deskState();
    w->update();
    ASSERT_EQ(rootScreen(model), RootScreen::signIn);
    EXPECT_EQ(w->fieldText("login.user"), "head") << "server.json keeps it";
    EXPECT_EQ(w->focusedFieldId(), "login.password") << "the next key is the password's";

    ASSERT_TRUE(w->replaceText("login.user", ""));
    ASSERT_TRUE(w->focus("login.user"));
    w->press(ui::Key::enter);
    w->update();
    EXPECT_TRUE(w->findText("Enter your user name and password."));

    ASSERT_TRUE(w->replaceText("login.user", "head"));
    ASSERT_TRUE(w->focus("login.password"));
    w->type("correct horse");
    w->press(ui::Key::enter);
    ASSERT_TRUE(vvdesktop::settleDesk(model));
    w->update();
    ASSERT_EQ(rootScreen(model), RootScreen::main) << model.loginMessage.peek();
    ASSERT_TRUE(keepAnswering([&] { return settled(); })) << deskState();
    w->update();
    ASSERT_TRUE(model.deskStudent.peek());
    EXPECT_EQ(model.deskStudent.peek()->admissionNumber, "S1");
    EXPECT_EQ(lentInOrder(served), (std::vector<std::string>{"B000001"}));
    EXPECT_EQ(w->focusedFieldId(), "desk.book") << "the pupil is still chosen: a book comes next";
}

// The lend-anyway question takes the keyboard on its default button, where a screen reader reads
// it; answered with Escape or Return, the keyboard is back in the Book field for the next scan.
TEST_F(HeldDeskTest, TheLendAnywayQuestionHasTheKeyboardAndGivesItBackToTheBookField) {
    model.store->updateSettings([](LibrarySettings& s) { s.maxLoansPerStudent = 1; });
    enter("B000001");
    ASSERT_TRUE(keepAnswering([&] { return settled(); })) << deskState();
    ASSERT_EQ(lentInOrder(served), (std::vector<std::string>{"B000001"})) << model.deskMessage.peek();
    for (ui::Key answer : {ui::Key::escape, ui::Key::enter}) {
        SCOPED_TRACE(answer == ui::Key::enter ? "Return" : "Escape");
        enter("B000002");
        ASSERT_TRUE(keepAnswering([&] { return settled(); })) << deskState();
        w->update();
        ASSERT_TRUE(w->alert()) << model.deskMessage.peek();
        EXPECT_EQ(w->focusedViewId(), "alert.default");
        w->press(answer);
        w->update();
        ASSERT_TRUE(keepAnswering([&] { return settled(); })) << deskState();
        w->update();
        EXPECT_FALSE(w->alert());
        EXPECT_EQ(w->focusedFieldId(), "desk.book");
        typeSlowly("B0000");
        EXPECT_EQ(w->fieldText("desk.book"), "B0000") << "the next scan lands";
        ASSERT_TRUE(w->replaceText("desk.book", ""));
    }
    EXPECT_EQ(lentInOrder(served), (std::vector<std::string>{"B000001", "B000002"})) << "lent anyway on Return";
}

// Each screen whose work waits for a held server says so after a while, under its header, and
// drops the line once the answer is in; Reports never shows the last report's table meanwhile.
TEST_F(HeldDeskTest, AScreenWaitingForAHeldServerSaysSoAndDropsItWithTheAnswer) {
    struct Case {
        const char* name;
        Section section;
        std::function<void()> act;
        std::function<bool()> answered;
    };
    const Case cases[] = {
        {"a Books search", Section::books,
         [&] {
             ASSERT_TRUE(w->focus("books.search"));
             typeSlowly("Wond");
         },
         [&] { return model.books.peek().size() == 1; }},
        {"a record saved", Section::books,
         [&] {
             model.newBook();
             model.bookDraft.modify([](Book& b) {
                 b.title = "Matilda";
                 b.barcode = "B000009";
             });
             w->update();
             ASSERT_TRUE(w->click("book.save"));
         },
         [&] { return served.direct().searchBooks("Matilda", 10).size() == 1; }},
        {"Loan History after Overdue", Section::reports,
         [&] {
             model.reportKind = ReportKind::history;
             model.runReport();
             w->update();
             EXPECT_FALSE(w->findText("Nothing to show.")) << "the Overdue table is not Loan History's";
             EXPECT_FALSE(model.report.peek());
         },
         [&] { return model.report.peek() && model.report.peek()->rows.size() == 0 && !model.deskIsWorking(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model.open(c.section);
        if (c.section == Section::reports) {
            model.reportKind = ReportKind::overdue;
            model.runReport();
        }
        ASSERT_TRUE(keepAnswering([&] { return settled(); })) << deskState();
        w->update();
        ASSERT_FALSE(w->find("page.waiting"));
        {
            HeldServer held(served.web->pid());
            ASSERT_NO_FATAL_FAILURE(c.act());
            ASSERT_TRUE(keepAnswering([&] { return w->find("page.waiting").has_value(); })) << deskState();
            EXPECT_TRUE(w->findText("Waiting for the server…"));
        }
        ASSERT_TRUE(keepAnswering([&] { return settled() && c.answered(); })) << deskState();
        w->update();
        EXPECT_FALSE(w->find("page.waiting")) << "the answer is in";
    }
    EXPECT_FALSE(model.alertMessage.peek());
}

// With a copy, a lend queued while the server was gone is still unsent when it is back (the restart
// forgot this computer's sign-in). The server then held, the desk's one waiting line counts that lend
// with the scans typed meanwhile, and once it answers each is lent once and the line goes.
TEST_F(HeldDeskTest, ALendStillQueuedIsCountedInTheDesksOneWaitingLineAndLentOnceWithTheScans) {
    // What the desk says is kept or waiting to go, wherever it says it.
    const auto keptLines = [&] {
        std::vector<std::string> lines;
        for (const std::string& text : w->texts())
            if (text.find("waiting to send") != std::string::npos || text.starts_with("Waiting for the server"))
                lines.push_back(text);
        return lines;
    };
    model.setOfflineKeepCopy(true);
    ASSERT_TRUE(keepAnswering([&] { return !model.isTakingOfflineCopy; }));
    ASSERT_TRUE(model.offlineDesk->hasCopy());
    served.web->stop(SIGKILL);
    enter("B000001");
    ASSERT_TRUE(keepAnswering([&] { return model.isOffline.peek() && !model.deskIsWorking(); })) << deskState();
    ASSERT_EQ(model.offlineWaiting.peek(), 1) << model.deskMessage.peek();

    ASSERT_NO_FATAL_FAILURE(restartAndSignIn());
    ASSERT_FALSE(model.isOffline.peek());
    ASSERT_EQ(model.offlineWaiting.peek(), 1) << "the sending was refused for the sign-in";
    EXPECT_EQ(keptLines(), (std::vector<std::string>{"1 waiting to send"}));
    ASSERT_TRUE(model.deskStudent.peek());
    ASSERT_TRUE(w->focus("desk.book"));
    {
        HeldServer held(served.web->pid());
        enter("B000002");
        enter("B000003");
        ASSERT_TRUE(keepAnswering([&] { return model.deskWaitsForServer.peek(); })) << deskState();
        w->update();
        EXPECT_EQ(model.deskScansWaiting.peek(), 2);
        EXPECT_EQ(keptLines(),
                  (std::vector<std::string>{"Waiting for the server… 3 scans are kept and go in their turn."}));
        EXPECT_TRUE(timerFiresWithinTwoFrames());
    }
    ASSERT_TRUE(keepAnswering([&] { return settled(); })) << deskState();
    model.watchTick();
    ASSERT_TRUE(keepAnswering([&] {
        return !model.isWatchingServer && !model.isSendingOffline && model.offlineWaiting.peek() == 0 && settled();
    })) << deskState();
    w->update();
    EXPECT_EQ(borrowersInOrder(served), (std::vector<std::string>{"B000002 to S1", "B000003 to S1", "B000001 to S1"}))
        << model.deskMessage.peek();
    EXPECT_TRUE(model.offlineRefused.peek().empty());
    EXPECT_EQ(keptLines(), std::vector<std::string>{}) << "nothing is kept any more";
    EXPECT_FALSE(model.alertMessage.peek());
    expectNoStepWaitedForTheServer();
}

}  // namespace

namespace {

// The server killed, a scan at the desk brings the server-problem page, whose field takes the rest.
struct ProblemPageTest : HeldDeskTest {
    void SetUp() override {
        HeldDeskTest::SetUp();
        if (HasFatalFailure()) return;
        served.web->stop(SIGKILL);
        enter("B000001");
        ASSERT_TRUE(keepAnswering([&] { return model.connectionProblem.peek().has_value(); })) << deskState();
        w->update();
        ASSERT_EQ(rootScreen(model), RootScreen::serverProblem);
        ASSERT_EQ(w->focusedFieldId(), "serverProblem.scan");
    }
    void backAndSettled() {
        ASSERT_NO_FATAL_FAILURE(restartAndSignIn());
        ASSERT_TRUE(keepAnswering([&] { return settled(); })) << deskState();
        w->update();
    }
};

// A pupil's card typed on the page chooses who the books after it go to, as at the desk.
TEST_F(ProblemPageTest, ACardTypedOnThePageIsACardAndEachBookGoesToThePupilBeforeIt) {
    enter("S2");
    enter("B000002");
    enter("S1");
    enter("B000003");
    EXPECT_EQ(model.deskScansWaiting.peek(), 5);
    ASSERT_NO_FATAL_FAILURE(backAndSettled());
    EXPECT_EQ(borrowersInOrder(served), (std::vector<std::string>{"B000001 to S1", "B000002 to S2", "B000003 to S1"}))
        << model.deskMessage.peek();
    ASSERT_TRUE(model.deskStudent.peek());
    EXPECT_EQ(model.deskStudent.peek()->admissionNumber, "S1");
    EXPECT_FALSE(model.deskMessageIsError.peek()) << model.deskMessage.peek();
    EXPECT_EQ(w->fieldText("desk.book"), "");
}

// A scan that matches neither a book nor a pupil stops the page's scans behind it, says which,
// and lends none of them to the pupil chosen before; it waits in the Book field, selected, so
// the next scan replaces it.
TEST_F(ProblemPageTest, AScanMatchingNothingStopsTheScansBehindItWithWordsAndLendsNoneOfThem) {
    enter("S9");
    enter("B000002");
    enter("S2");
    enter("B000003");
    ASSERT_NO_FATAL_FAILURE(backAndSettled());
    EXPECT_EQ(borrowersInOrder(served), (std::vector<std::string>{"B000001 to S1"})) << model.deskMessage.peek();
    EXPECT_EQ(model.deskMessage.peek(),
              "No student or book matches “S9”. The scans after it were not sent, so that no book goes to the wrong "
              "student: B000002, S2, B000003.");
    EXPECT_TRUE(model.deskMessageIsError.peek());
    EXPECT_EQ(model.deskScansWaiting.peek(), 0);
    EXPECT_EQ(w->fieldText("desk.book"), "S9");
    ASSERT_EQ(w->focusedFieldId(), "desk.book");
    enter("B000002");
    ASSERT_TRUE(keepAnswering([&] { return settled(); })) << deskState();
    EXPECT_EQ(borrowersInOrder(served), (std::vector<std::string>{"B000001 to S1", "B000002 to S1"}))
        << model.deskMessage.peek();
}

// A scan that did nothing stays in its field, selected: the next scan replaces it, on every field
// a scan goes to.
TEST_F(HeldDeskTest, AFailedScanStaysSelectedSoTheNextScanReplacesIt) {
    {
        LibraryStore direct = served.direct();
        direct.checkOut(direct.bookScanned("B000003", LibraryStore::ScanPreference::available)->id,
                        direct.studentScanned("S2")->id, {}, vevuvez::Date::now());
    }
    struct Case {
        const char* name;
        std::string field;
        std::function<void()> before;
        std::string next;
        std::function<bool()> nextActed;
    };
    const Case cases[] = {
        {"Book", "desk.book", [] {}, "B000001",
         [&] {
             return borrowersInOrder(served) == std::vector<std::string>{"B000003 to S2", "B000001 to S1"};
         }},
        {"Student", "desk.student", [&] { ASSERT_TRUE(w->replaceText("desk.student", "")); }, "S2",
         [&] { return model.deskStudent.peek() && model.deskStudent.peek()->admissionNumber == "S2"; }},
        {"Check In", "desk.book", [&] { model.deskMode = DeskMode::checkIn; }, "B000003",
         [&] { return borrowersInOrder(served) == std::vector<std::string>{"B000001 to S1"}; }},
        {"fast scan", "desk.fastfield", [&] { model.setFastScan(true); }, "S1",
         [&] { return model.deskStudent.peek() && model.deskStudent.peek()->admissionNumber == "S1"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(c.before());
        w->update();
        ASSERT_TRUE(w->focus(c.field));
        enter("XYZ9");
        ASSERT_TRUE(keepAnswering([&] { return settled(); })) << deskState();
        w->update();
        EXPECT_TRUE(model.deskMessageIsError.peek()) << model.deskMessage.peek();
        EXPECT_EQ(w->fieldText(c.field), "XYZ9") << "the code that did nothing is shown";
        ASSERT_EQ(w->focusedFieldId(), c.field);
        enter(c.next);
        ASSERT_TRUE(keepAnswering([&] { return settled(); })) << deskState();
        w->update();
        EXPECT_TRUE(c.nextActed()) << model.deskMessage.peek();
        EXPECT_NE(w->fieldText(c.field), c.next + "XYZ9");
        EXPECT_NE(w->fieldText(c.field), "XYZ9" + c.next);
    }
}

// The offline copy asks a question (a pupil at the limit) while the server is gone; answered Lend
// Anyway once the server is back, the book is lent once, found at the server by its codes.
TEST_F(HeldDeskTest, LendAnywayOnTheCopysQuestionLendsTheBookOnceTheServerIsBack) {
    model.store->updateSettings([](LibrarySettings& s) { s.maxLoansPerStudent = 1; });
    enter("B000001");
    ASSERT_TRUE(keepAnswering([&] { return settled(); })) << deskState();
    ASSERT_EQ(lentInOrder(served), (std::vector<std::string>{"B000001"})) << model.deskMessage.peek();
    model.setOfflineKeepCopy(true);
    ASSERT_TRUE(keepAnswering([&] { return !model.isTakingOfflineCopy; }));
    ASSERT_TRUE(model.offlineDesk->hasCopy());

    served.web->stop(SIGKILL);
    enter("B000002");
    ASSERT_TRUE(keepAnswering([&] { return model.isOffline.peek() && !model.deskIsWorking(); })) << deskState();
    ASSERT_TRUE(model.pendingOverride.peek()) << "the copy asks: " << model.deskMessage.peek();
    EXPECT_EQ(model.offlineWaiting.peek(), 0);

    ASSERT_NO_FATAL_FAILURE(restartAndSignIn());
    ASSERT_TRUE(keepAnswering([&] { return !model.isOffline.peek() && !model.isSendingOffline && settled(); }))
        << deskState();
    w->update();
    ASSERT_TRUE(w->alert()) << model.deskMessage.peek();
    w->press(ui::Key::enter);
    ASSERT_TRUE(keepAnswering([&] { return settled(); })) << deskState();
    EXPECT_EQ(lentInOrder(served), (std::vector<std::string>{"B000001", "B000002"})) << model.deskMessage.peek();
    EXPECT_FALSE(model.deskMessageIsError.peek()) << model.deskMessage.peek();
    EXPECT_EQ(model.offlineWaiting.peek(), 0) << "lent once: nothing queued besides";
}

// A lend made over the server just before it went is in the copy the desk turns to: the copy's
// loan limit question is the server's, and the copy's file has it too.
TEST_F(HeldDeskTest, TheCopyKnowsTheLastLendTheDeskMadeBeforeTheServerWent) {
    model.store->updateSettings([](LibrarySettings& s) { s.maxLoansPerStudent = 2; });
    model.setOfflineKeepCopy(true);
    ASSERT_TRUE(keepAnswering([&] { return !model.isTakingOfflineCopy; }));
    ASSERT_TRUE(model.offlineDesk->hasCopy());
    enter("B000001");
    ASSERT_TRUE(keepAnswering([&] { return settled(); })) << deskState();
    ASSERT_EQ(lentInOrder(served), (std::vector<std::string>{"B000001"})) << model.deskMessage.peek();
    ASSERT_FALSE(model.isTakingOfflineCopy) << "the copy knows it without a fresh one";

    served.web->stop(SIGKILL);
    enter("B000002");
    ASSERT_TRUE(keepAnswering([&] { return model.isOffline.peek() && !model.deskIsWorking(); })) << deskState();
    EXPECT_EQ(model.offlineWaiting.peek(), 1) << model.deskMessage.peek();
    enter("B000003");
    ASSERT_TRUE(keepAnswering([&] { return !model.deskIsWorking(); })) << deskState();
    EXPECT_TRUE(model.pendingOverride.peek()) << "two out and one waiting: " << model.deskMessage.peek();
    EXPECT_EQ(model.offlineWaiting.peek(), 1);

    OfflineDesk fromFiles(folder.path);
    std::vector<std::string> held;
    for (const OfflineDesk::BookEntry& book : fromFiles.booksHeldBy("S1")) held.push_back(book.barcode);
    EXPECT_EQ(held, (std::vector<std::string>{"B000001", "B000002"}));
}

// A road other than the desk's scan by which the library lends B000001 to S1 over the server.
struct LendingRoad {
    std::string name;
    std::function<void(HeldDeskTest&)> lend;
};

void PrintTo(const LendingRoad& road, std::ostream* out) { *out << road.name; }

struct HeldDeskRoadTest : HeldDeskTest, ::testing::WithParamInterface<LendingRoad> {};

// A lend the library made over the server by another road than the desk's scan, just before the
// server went: the copy the desk turns to knows it, so its loan limit question is the server's.
TEST_P(HeldDeskRoadTest, TheCopyKnowsTheLastLendMadeBeforeTheServerWent) {
    model.store->updateSettings([](LibrarySettings& s) { s.maxLoansPerStudent = 2; });
    model.setOfflineKeepCopy(true);
    ASSERT_TRUE(keepAnswering([&] { return !model.isTakingOfflineCopy; }));
    ASSERT_NO_FATAL_FAILURE(GetParam().lend(*this));
    ASSERT_EQ(lentInOrder(served), (std::vector<std::string>{"B000001"}));
    ASSERT_FALSE(model.isTakingOfflineCopy) << "the copy knows it without a fresh one";

    served.web->stop(SIGKILL);
    ASSERT_TRUE(w->focus("desk.book"));
    enter("B000002");
    ASSERT_TRUE(keepAnswering([&] { return model.isOffline.peek() && !model.deskIsWorking(); })) << deskState();
    EXPECT_EQ(model.offlineWaiting.peek(), 1) << model.deskMessage.peek();
    enter("B000003");
    ASSERT_TRUE(keepAnswering([&] { return !model.deskIsWorking(); })) << deskState();
    EXPECT_TRUE(model.pendingOverride.peek()) << "two out and one waiting: " << model.deskMessage.peek();

    OfflineDesk fromFiles(folder.path);
    std::vector<std::string> held;
    for (const OfflineDesk::BookEntry& book : fromFiles.booksHeldBy("S1")) held.push_back(book.barcode);
    EXPECT_EQ(held, (std::vector<std::string>{"B000001", "B000002"}));
}

INSTANTIATE_TEST_SUITE_P(
    Roads, HeldDeskRoadTest,
    ::testing::Values(LendingRoad{"AClassSet",
                                  [](HeldDeskTest& t) {
                                      t.model.chooseClassSetStudent(*t.model.deskStudent.peek());
                                      t.model.classSetCodes = std::string("B000001\n");
                                      t.model.runClassSet(true);
                                      ASSERT_TRUE(t.keepAnswering(
                                          [&] { return !t.model.classSetMessage.peek().empty() && t.settled(); }));
                                      EXPECT_EQ(t.model.classSetMessage.peek(), "1 book lent.");
                                  }},
                      LendingRoad{"TheStudentWindow",
                                  [](HeldDeskTest& t) {
                                      KioskModel& kiosk = *t.model.kiosk;
                                      BookListing listing;
                                      listing.book = *t.served.direct().bookScanned(
                                          "B000001", LibraryStore::ScanPreference::available);
                                      kiosk.select(listing);
                                      kiosk.step = KioskStep::enterID(KioskAction::borrow);
                                      kiosk.studentCode = std::string("S1");
                                      kiosk.perform();
                                      ASSERT_TRUE(
                                          t.keepAnswering([&] { return !kiosk.isWorkingForPupil() && t.settled(); }));
                                      EXPECT_TRUE(kiosk.step.peek().message.starts_with("Enjoy “Holes”, Ada!"))
                                          << kiosk.step.peek().message;
                                  }}),
    [](const ::testing::TestParamInfo<LendingRoad>& info) { return info.param.name; });

// The desk's lines say what is true now: a queued lend's "It will be sent" goes once the server
// has answered it, here with a refusal, which the banner lists.
TEST_F(HeldDeskTest, TheQueuedLendsLineGoesOnceTheServerHasAnsweredIt) {
    model.setOfflineKeepCopy(true);
    ASSERT_TRUE(keepAnswering([&] { return !model.isTakingOfflineCopy; }));
    served.web->stop(SIGKILL);
    enter("B000001");
    ASSERT_TRUE(keepAnswering([&] { return model.isOffline.peek() && !model.deskIsWorking(); })) << deskState();
    ASSERT_EQ(model.deskMessage.peek(), "Holes out to Ada Lovelace. It will be sent when the server is back.");
    {
        // Lent at another desk meanwhile.
        LibraryStore direct = served.direct();
        direct.checkOut(direct.bookScanned("B000001", LibraryStore::ScanPreference::available)->id,
                        direct.studentScanned("S2")->id, {}, vevuvez::Date::now());
    }
    ASSERT_NO_FATAL_FAILURE(restartAndSignIn());
    model.watchTick();
    ASSERT_TRUE(keepAnswering([&] {
        return !model.isWatchingServer && !model.isSendingOffline && !model.offlineRefused.peek().empty() && settled();
    })) << deskState();
    w->update();
    EXPECT_EQ(model.deskMessage.peek().find("It will be sent"), std::string::npos) << model.deskMessage.peek();
    EXPECT_FALSE(w->findText("Holes out to Ada Lovelace. It will be sent when the server is back."));
    EXPECT_TRUE(w->find("offline.lendAnyway." + model.offlineRefused.peek().front().id));
}

// On the copy, the desk's waiting line gives way to the banner's: one line says where the scans go.
TEST_F(HeldDeskTest, TheDeskOnItsCopyShowsTheCopysLineNotTheServerWait) {
    model.setOfflineKeepCopy(true);
    ASSERT_TRUE(keepAnswering([&] { return !model.isTakingOfflineCopy; }));
    // The desk's scan waits longer than the watch's check, which finds the server gone first.
    model.serverBackend->setTimeout(90);
    {
        HeldServer held(served.web->pid());
        enter("B000001");
        ASSERT_TRUE(keepAnswering([&] { return model.deskWaitsForServer.peek(); })) << deskState();
        enter("B000002");
        w->update();
        ASSERT_TRUE(w->find("desk.waiting"));
        model.watchTick();
        ASSERT_TRUE(keepAnswering([&] { return model.isOffline.peek(); })) << deskState();
        w->update();
        ASSERT_TRUE(model.deskIsWorking()) << "the first scan is still out";
        EXPECT_TRUE(
            w->findText("The server can't be reached, so the Desk is using the copy of the library on this computer."));
        EXPECT_FALSE(w->find("desk.waiting"));
        EXPECT_FALSE(w->findText("Waiting for the server… 2 scans are kept and go in their turn."));
    }
    // The kept scans go once the watch finds the server again, as the program's timer has it.
    ASSERT_TRUE(keepAnsweringWhileItMoves([&] { return !model.deskIsWorking(); })) << deskState();
}

}  // namespace
