// Undo, the settings, a whole report's export and start-up over a real VevuvezWeb held still
// (SIGSTOP): the window answers while it waits, and what was asked is done once it answers.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Vevuvez/Shell/RootView.hpp"
#include "Vevuvez/tests/Support/SlowServer.hpp"
#include "VevuvezKit/API/HTTPRemoteBackend.hpp"
#include "VevuvezKit/Circulation/HolidayPeriod.hpp"
#include "VevuvezKit/Reading/CustomLeaderboard.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/TestKit.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;
using ui::testing::TestWindow;
using vvdesktop::HeldServer;
using vvdesktop::lentAtServer;
using vvdesktop::SlowServerTest;

namespace {

const std::string waitingForTheServer = "Waiting for the server…";

// Undo pressed while the scan before it waits for a held server: the lend goes first, and the
// undo takes back that lend, the last change by then; the lists shown are read after both.
TEST_F(SlowServerTest, AnUndoBehindAHeldScanTakesBackThatLendOnceTheServerAnswers) {
    enter("B000002");
    ASSERT_TRUE(vvdesktop::settleDesk(model));
    ASSERT_EQ(lentAtServer(served), (std::vector<std::string>{"B000002"})) << model.deskMessage.peek();
    // A lend over a server reads no undo list of its own; the next reload does.
    model.reloadUndoItems();
    ASSERT_TRUE(vvdesktop::settleDesk(model));
    ASSERT_FALSE(model.undoItems.peek().empty());
    ASSERT_NO_FATAL_FAILURE(actWhileHeld([&] {
        enter("B000001");
        model.undoLastChange();
    }));
    EXPECT_EQ(lentAtServer(served), (std::vector<std::string>{"B000002"})) << "the held lend, then its undo";
    EXPECT_EQ(activityLines("Undid a change"), 1);
    ASSERT_EQ(model.activeLoans.peek().size(), 1u) << "the lists were read after the undo";
    EXPECT_EQ(model.activeLoans.peek()[0].bookBarcode, "B000002");
    EXPECT_FALSE(model.deskStudent.peek()) << "the desk starts again after an undo";
    EXPECT_FALSE(model.alertMessage.peek());
    expectNoStepWaitedForTheServer();
}

// Settings changed one after another while the server is held: each shows at once, the window
// answers, and once the server answers every change is saved there in the order it was made.
TEST_F(SlowServerTest, SettingsChangedWhileTheServerIsHeldShowAtOnceAndAreSavedInOrder) {
    struct Case {
        const char* name;
        std::function<void()> change;
        std::function<bool(const LibrarySettings&)> holds;
    };
    const Case cases[] = {
        {"the school's name", [&] { model.setSchoolName("Hill School"); },
         [](const LibrarySettings& s) { return s.schoolName == "Hill School"; }},
        {"the loan days", [&] { model.setLoanDays(21); }, [](const LibrarySettings& s) { return s.loanDays == 21; }},
        {"a holiday",
         [&] {
             model.appendHoliday({"Half term", "2026-10-26", "2026-10-30"});
         },
         [](const LibrarySettings& s) { return s.holidays().size() == 1; }},
        {"a leaderboard", [&] { model.addCustomLeaderboard(); },
         [](const LibrarySettings& s) { return customLeaderboards(s).size() == 1; }},
        {"the roster's school", [&] { model.setWondeSchoolID("A1930499544"); },
         [](const LibrarySettings& s) { return s.wondeSchoolID == "A1930499544"; }},
        {"the school's name again", [&] { model.setSchoolName("Oak School"); },
         [](const LibrarySettings& s) { return s.schoolName == "Oak School"; }},
    };
    ASSERT_NO_FATAL_FAILURE(actWhileHeld([&] {
        for (const Case& c : cases) {
            c.change();
            w->update();
            EXPECT_TRUE(c.holds(model.settings.peek())) << c.name << " is shown at once";
        }
    }));
    const LibrarySettings atServer = served.direct().settings();
    const LibrarySettings shown = model.settings.peek();
    for (const Case& c : cases) {
        if (c.name == std::string("the school's name")) continue;  // the last name has the last word
        EXPECT_TRUE(c.holds(atServer)) << c.name;
        EXPECT_TRUE(c.holds(shown)) << c.name;
    }
    EXPECT_EQ(model.store->settings(), shown) << "what this store knows of the server is what it saved";
    EXPECT_FALSE(model.alertMessage.peek());
    EXPECT_FALSE(model.connectionProblem.peek());
    expectNoStepWaitedForTheServer();
}

// A save the held server never answers in the client's time: the window showed the change at once,
// then shows the saved settings again and says the server stopped answering, as it always has.
TEST_F(SlowServerTest, ASettingsSaveAHeldServerNeverAnswersShowsTheSavedSettingsAgain) {
    ASSERT_EQ(model.settings.peek().schoolName, "");
    {
        HeldServer held(served.web->pid());
        model.serverBackend->setTimeout(3);
        timed([&] { model.setSchoolName("Unheard School"); });
        timed([&] { w->update(); });
        EXPECT_EQ(model.settings.peek().schoolName, "Unheard School");
        EXPECT_TRUE(timerFiresWithinTwoFrames());
        ASSERT_TRUE(keepAnswering([&] { return model.connectionProblem.peek().has_value(); }));
        model.serverBackend->setTimeout(HTTPRemoteBackend::defaultTimeout);
    }
    EXPECT_EQ(model.settings.peek().schoolName, "") << "the saved one again";
    EXPECT_EQ(model.store->settings().schoolName, "");
    EXPECT_FALSE(model.alertMessage.peek()) << "the server-problem page says it, not an alert";
    EXPECT_NE(model.connectionProblem.peek()->find("stopped answering"), std::string::npos)
        << *model.connectionProblem.peek();
    expectNoStepWaitedForTheServer();
}

// A report longer than its page saved as CSV while the server is held: the whole report is read
// on the desk's worker and the file written once it is in.
TEST_F(SlowServerTest, AWholeReportsCSVIsReadOffTheWindowAndSavedOnceTheServerAnswers) {
    {
        // Loans of one book each, so that no pupil's limit refuses one.
        LibraryStore direct = served.direct();
        for (int i = 10; i < 40; ++i) {
            const std::string n = std::to_string(i);
            const int64_t book = vvtest::addBook(direct, "B0001" + n, "Shelf book " + n);
            const int64_t pupil = vvtest::addStudent(direct, "S1" + n, "Pupil", n);
            direct.checkOut(book, pupil, {}, clock.adding(-i * 3600.0));
        }
    }
    model.showSection(Section::reports);
    model.reportKind = ReportKind::history;
    model.reportPeriod = ReportPeriod::all;
    model.runReport();
    ASSERT_TRUE(keepAnswering([&] { return model.report.peek() && !model.deskIsWorking(); }));
    ASSERT_EQ(model.report.peek()->allRows, 30) << model.reportMessage.peek();
    ASSERT_LT(model.report.peek()->rows.size(), 30u) << "only a page is shown";
    const std::filesystem::path file = folder.path / "Loan History.csv";
    {
        HeldServer held(served.web->pid());
        timed([&] { model.saveReportCSV(file); });
        ASSERT_TRUE(keepAnswering([&] { return model.deskWaitsForServer.peek(); }));
        EXPECT_TRUE(timerFiresWithinTwoFrames());
        EXPECT_FALSE(std::filesystem::exists(file));
    }
    ASSERT_TRUE(keepAnswering([&] { return !model.deskIsWorking(); }));
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    EXPECT_EQ(lines.size(), 31u) << "the headings and every loan";
    EXPECT_EQ(model.reportMessage.peek(), "Saved Loan History.csv.");
    expectNoStepWaitedForTheServer();
}

// The program started with its saved server held: the window comes up at once, answers and says
// it waits; once the server answers, its sign-in shows with the saved name, and the lists follow.
TEST_F(SlowServerTest, StartUpWithASavedServerHeldComesUpAtOnceAndSignsInOnceItAnswers) {
    ASSERT_TRUE(saved());
    AppModel::Environment starting = environment();
    starting.startsUp = true;
    std::unique_ptr<AppModel> started;
    {
        HeldServer held(served.web->pid());
        timed([&] { started = std::make_unique<AppModel>(starting); });
        w = std::make_unique<TestWindow>([&] { return ui::AnyView(RootView(*started, [](const std::string&) {})); },
                                         ui::Size{1100, 760});
        EXPECT_EQ(rootScreen(*started), RootScreen::opening);
        ASSERT_TRUE(keepAnswering([&] { return bool(w->findText(waitingForTheServer)); }));
        EXPECT_TRUE(timerFiresWithinTwoFrames());
        EXPECT_FALSE(started->store);
        EXPECT_FALSE(started->connectionProblem.peek());
    }
    ASSERT_TRUE(keepAnswering([&] { return !started->isReachingSavedServer.peek(); }));
    w->update();
    ASSERT_TRUE(started->store && started->store->isRemote()) << started->connectionProblem.peek().value_or("");
    EXPECT_EQ(rootScreen(*started), RootScreen::signIn);
    EXPECT_EQ(started->loginUsername.peek(), "head");
    EXPECT_FALSE(w->findText(waitingForTheServer));
    started->loginPassword = std::string("correct horse");
    started->signIn();
    ASSERT_TRUE(keepAnswering([&] { return started->currentStaff.peek().has_value() && !started->deskIsWorking(); }))
        << started->loginMessage.peek();
    EXPECT_EQ(rootScreen(*started), RootScreen::main);
    EXPECT_EQ(started->books.peek().size(), 3u) << "read from the server after the sign-in";
    EXPECT_FALSE(started->alertMessage.peek());
    w.reset();
    started.reset();
    expectNoStepWaitedForTheServer();
}

}  // namespace
