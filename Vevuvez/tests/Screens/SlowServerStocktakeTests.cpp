// The Stocktake screen over a server held still (SIGSTOP): a stocktake started, scanned, finished,
// booked in, opened and deleted while it answers nothing; the window keeps answering and takes the
// next scan's keys, and each thing asked reaches the server once, in its order, once it is let go.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "Vevuvez/tests/Support/SlowServer.hpp"
#include "VevuvezKit/Records/LibraryError.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezWebServer/tests/Support/TempFolder.hpp"
#include "platform/ui/Application.hpp"

namespace {

using namespace vevuvez;
using namespace vevuvez::desktop;
using vvdesktop::HeldServer;
using vvdesktop::SlowServerTest;

struct SlowStocktakeTest : SlowServerTest {
    std::vector<ui::Beep> beeps;

    void SetUp() override {
        SlowServerTest::SetUp();
        if (HasFatalFailure()) return;
        ui::setBeepObserver([this](ui::Beep b) { beeps.push_back(b); });
        model.open(Section::stocktake);
        ASSERT_TRUE(vvdesktop::settleDesk(model));
        w->update();
    }
    void TearDown() override {
        ui::setBeepObserver(nullptr);
        SlowServerTest::TearDown();
    }
    void scan(const std::string& code) {
        ASSERT_TRUE(w->focus("stocktake.scan"));
        enter(code);
    }
    void startOne(const std::string& name) {
        ASSERT_TRUE(w->replaceText("stocktake.name", name));
        ASSERT_TRUE(w->click("Start"));
        ASSERT_TRUE(vvdesktop::settleDesk(model));
        w->update();
        ASSERT_TRUE(model.stocktakeResult.peek()) << model.alertMessage.peek().value_or("");
    }
    // What the window says while it waits, once the desk's patience is out.
    std::string waitingLine() {
        EXPECT_TRUE(keepAnswering([&] { return model.deskWaitsForServer.peek(); })) << deskState();
        timed([&] { w->update(); });
        const auto line = w->find("stocktake.waiting");
        return line ? line->text : std::string();
    }
    // `act` while the server is held: the window answers, says it waits and shows the keys typed
    // in the scan field (when there is one); everything sent is answered once it is let go.
    void actWhileHeld(const std::function<void()>& act) {
        {
            HeldServer held(served.web->pid());
            timed(act);
            EXPECT_TRUE(waitingLine().starts_with("Waiting for the server…"));
            EXPECT_TRUE(timerFiresWithinTwoFrames());
            if (w->find("stocktake.scan")) {
                ASSERT_TRUE(w->focus("stocktake.scan"));
                typeSlowly("B00");
                EXPECT_EQ(w->fieldText("stocktake.scan"), "B00");
                model.stocktakeCode = std::string();
            }
        }
        ASSERT_TRUE(keepAnswering([&] { return !model.deskIsWorking(); })) << deskState();
        timed([&] { w->update(); });
    }
};

// Start, then four scans typed while the server is held: the field takes each scan's keys at
// once; the scans are kept, then sent once each and in their order.
TEST_F(SlowStocktakeTest, AStartAndScansTypedWhileTheServerIsHeldAreEachSentOnceInOrder) {
    ASSERT_TRUE(w->replaceText("stocktake.name", "Spring count"));
    w->update();
    ASSERT_NO_FATAL_FAILURE(actWhileHeld([&] {
        ASSERT_TRUE(w->click("Start"));
        w->update();
        ASSERT_TRUE(w->click("Start")) << "still the start page while the server is held";
    }));
    {
        const std::vector<Stocktake> made = served.direct().stocktakes();
        ASSERT_EQ(made.size(), 1u) << "one stocktake for two presses";
        EXPECT_EQ(made[0].name, "Spring count");
        ASSERT_TRUE(model.stocktakeResult.peek());
        EXPECT_EQ(model.stocktakeResult.peek()->stocktake.id, made[0].id);
    }
    EXPECT_EQ(activityLines("Started a stocktake"), 1);
    EXPECT_EQ(model.stocktakeName.peek(), "");
    w->update();
    EXPECT_EQ(w->focusedFieldId(), "stocktake.scan");

    const std::vector<std::string> scans = {"B000001", "NOPE", "B000002", "B000001"};
    {
        HeldServer held(served.web->pid());
        for (const std::string& code : scans) {
            typeSlowly(code);
            EXPECT_EQ(w->fieldText("stocktake.scan"), code);
            timed([&] { w->press(ui::Key::enter); });
            timed([&] { w->update(); });
            EXPECT_EQ(w->fieldText("stocktake.scan"), "") << "ready for the next scan";
        }
        EXPECT_EQ(w->focusedFieldId(), "stocktake.scan");
        EXPECT_EQ(waitingLine(), "Waiting for the server… 4 scans are kept and go in their turn.");
        EXPECT_TRUE(timerFiresWithinTwoFrames());
        EXPECT_TRUE(beeps.empty()) << "nothing is said before the server answers";
    }
    ASSERT_TRUE(keepAnswering([&] { return !model.deskIsWorking(); })) << deskState();
    w->update();

    const Stocktake counted = served.direct().stocktakes().at(0);
    EXPECT_EQ(counted.scanned, 2) << "each copy counted once";
    EXPECT_EQ(served.direct().stocktakeResult(counted.id).found, 2);
    EXPECT_EQ(beeps, (std::vector<ui::Beep>{ui::Beep::information, ui::Beep::error, ui::Beep::information,
                                            ui::Beep::information}))
        << "said in the order scanned";
    EXPECT_EQ(model.stocktakeMessage.peek(), "Already counted: Holes");
    EXPECT_EQ(model.stocktakeResult.peek()->stocktake.scanned, 2);
    EXPECT_FALSE(w->find("stocktake.waiting"));
    EXPECT_FALSE(model.alertMessage.peek());
    expectNoStepWaitedForTheServer();
}

// Book Them In and Finish, each pressed twice while the server is held: each is done once.
TEST_F(SlowStocktakeTest, BookingInAndFinishingWhileTheServerIsHeldAreEachDoneOnce) {
    // Wonder is out to Ada, and found on the shelf.
    model.open(Section::desk);
    ASSERT_TRUE(vvdesktop::settleDesk(model));
    w->update();
    ASSERT_TRUE(w->focus("desk.book"));
    enter("B000003");
    ASSERT_TRUE(vvdesktop::settleDesk(model));
    ASSERT_EQ(vvdesktop::lentAtServer(served), std::vector<std::string>{"B000003"}) << model.deskMessage.peek();
    model.open(Section::stocktake);
    ASSERT_TRUE(vvdesktop::settleDesk(model));
    w->update();
    ASSERT_NO_FATAL_FAILURE(startOne("Summer count"));
    ASSERT_NO_FATAL_FAILURE(scan("B000003"));
    ASSERT_TRUE(vvdesktop::settleDesk(model));
    w->update();
    const int64_t id = model.stocktakeResult.peek()->stocktake.id;

    struct Case {
        const char* button;
        const char* logged;
        std::function<void()> done;
    };
    const Case cases[] = {
        {"Book Them In", "Booked in books found on the shelf",
         [&] {
             EXPECT_TRUE(vvdesktop::lentAtServer(served).empty());
             EXPECT_EQ(model.stocktakeMessage.peek(), "1 book booked in.");
         }},
        {"Finish", "Finished a stocktake",
         [&] {
             EXPECT_FALSE(served.direct().stocktakeResult(id).stocktake.isOpen());
             EXPECT_FALSE(model.stocktakeResult.peek()->stocktake.isOpen());
             EXPECT_FALSE(w->find("stocktake.scan")) << "no scanning once finished";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        ASSERT_NO_FATAL_FAILURE(actWhileHeld([&] {
            ASSERT_TRUE(w->click(c.button));
            w->update();
            ASSERT_TRUE(w->click(c.button));
        }));
        EXPECT_EQ(activityLines(c.logged), 1);
        c.done();
        EXPECT_FALSE(model.alertMessage.peek());
    }
    expectNoStepWaitedForTheServer();
}

// Opening an earlier stocktake and deleting one while the server is held; a refusal the server
// gives meanwhile is said as it always was.
TEST_F(SlowStocktakeTest, OpeningAndDeletingWhileTheServerIsHeldWaitOffTheWindow) {
    ASSERT_NO_FATAL_FAILURE(startOne("Kept"));
    ASSERT_NO_FATAL_FAILURE(scan("B000002"));
    ASSERT_TRUE(vvdesktop::settleDesk(model));
    ASSERT_TRUE(w->click("All Stocktakes"));
    ASSERT_TRUE(vvdesktop::settleDesk(model));
    ASSERT_NO_FATAL_FAILURE(startOne("Gone"));
    ASSERT_TRUE(w->click("All Stocktakes"));
    ASSERT_TRUE(vvdesktop::settleDesk(model));
    w->update();
    ASSERT_EQ(model.stocktakes.peek().size(), 2u);
    Stocktake kept, gone;
    for (const Stocktake& each : served.direct().stocktakes()) (each.name == "Kept" ? kept : gone) = each;
    ASSERT_EQ(gone.name, "Gone");

    ASSERT_NO_FATAL_FAILURE(actWhileHeld([&] { model.deleteStocktake(gone); }));
    EXPECT_EQ(served.direct().stocktakes().size(), 1u);
    EXPECT_EQ(model.stocktakes.peek().size(), 1u);
    EXPECT_FALSE(w->find("stocktake.earlier." + std::to_string(gone.id)));

    ASSERT_NO_FATAL_FAILURE(actWhileHeld([&] { model.openStocktake(kept); }));
    ASSERT_TRUE(model.stocktakeResult.peek());
    EXPECT_EQ(model.stocktakeResult.peek()->stocktake.name, "Kept");
    EXPECT_EQ(model.stocktakeResult.peek()->stocktake.scanned, 1);
    EXPECT_TRUE(w->find("stocktake.scan"));

    // Deleted from another computer, then a scan while held: refused, and the code stays.
    served.direct().deleteStocktake(kept.id);
    ASSERT_NO_FATAL_FAILURE(actWhileHeld([&] { scan("B000001"); }));
    EXPECT_EQ(model.alertMessage.peek(), std::optional<std::string>(LibraryError::stocktakeNotFound().description()));
    EXPECT_EQ(w->fieldText("stocktake.scan"), "B000001") << "the field keeps the refused scan";
    expectNoStepWaitedForTheServer();
}

}  // namespace

namespace {

// The sheet saved as CSV while the server is held: read off the window, written once it answers.
TEST_F(SlowStocktakeTest, TheSheetSavedWhileTheServerIsHeldIsWrittenOnceItAnswers) {
    ASSERT_NO_FATAL_FAILURE(startOne("Autumn count"));
    ASSERT_NO_FATAL_FAILURE(scan("B000002"));
    ASSERT_TRUE(vvdesktop::settleDesk(model));
    vvtest::TempFolder folder;
    const std::filesystem::path csv = folder.path / "count.csv";
    ASSERT_NO_FATAL_FAILURE(actWhileHeld([&] { model.exportStocktake(csv); }));
    EXPECT_EQ(model.stocktakeMessage.peek(), "Saved count.csv.");
    std::ifstream in(csv);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Holes"), std::string::npos) << "the copy not yet found is listed: " << text;
    EXPECT_FALSE(model.alertMessage.peek());
    expectNoStepWaitedForTheServer();
}

}  // namespace
