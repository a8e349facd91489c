// The student window over a real VevuvezWeb held still (SIGSTOP): a pupil's borrowing, giving
// back, reserving, asking, rating, finding themselves and the tabs' reads wait for the server off
// the window, which keeps answering and says it waits; each is done once when the server answers.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Vevuvez/Model/KioskModel.hpp"
#include "Vevuvez/StudentWindow/KioskLock.hpp"
#include "Vevuvez/StudentWindow/StudentWindow.hpp"
#include "Vevuvez/tests/Support/SlowServer.hpp"
#include "VevuvezKit/Circulation/BookRequest.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/TestKit.hpp"

namespace vvdesktop {
namespace {

struct SlowStudentWindow : SlowServerTest {
    KioskModel* kiosk = nullptr;
    int64_t ada = 0, sam = 0;

    void SetUp() override {
        SlowServerTest::SetUp();
        if (HasFatalFailure()) return;
        // The student window's steps are the heaviest, and a computer busy twice over stretched a
        // hold of several of them past 60 s: its calls wait four minutes here, so a held one gives
        // up only when a test means it to, and a step that waited for one still shows.
        model.serverBackend->setTimeout(240);
        kiosk = model.kiosk.get();
        model.setStudentsCanReturn(true);
        ASSERT_TRUE(settleDesk(model));
        // Another computer: a second pupil who has "Wonder" out, so Ada may reserve it.
        {
            auto [other, backend] = AppModel::connectRemote(served.web->address());
            other->signIn("head", "correct horse", vvdesktop::fixedNow);
            sam = vvtest::addStudent(*other, "S2", "Sam", "Jones");
            other->checkOut(bookID("Wonder"), sam, {}, vevuvez::Date::now());
            ada = other->studentScanned("S1")->id;
        }
        ASSERT_TRUE(kiosk->store && kiosk->settings.peek().studentsCanReturn);
        // The main window gives way to the student window, which the helpers then drive.
        w.reset();
        ui::SceneSpec spec;
        spec.id = "studentTest";
        spec.title = [] { return std::string("Student Library"); };
        spec.content = [this] { return ui::AnyView(StudentWindow(*kiosk)); };
        // Tall enough that the reading page's ask form is shown whole.
        spec.defaultSize = {1000, 1500};
        w = std::make_unique<TestWindow>(spec);
        w->update();
        ASSERT_TRUE(settled()) << "the opening's reads are in";
    }
    void TearDown() override {
        KioskLock::shared().unlock();
        SlowServerTest::TearDown();
    }
    int64_t bookID(const std::string& title) {
        LibraryStore direct = served.direct();
        return direct.listings(title, false, true).at(0).book.id;
    }
    // Every read and action of the window has had its answer, shown, and the answers shown asked
    // for nothing more.
    bool settled() {
        auto working = [&] { return kiosk->isWorkingForPupil() || kiosk->feedReading.peek(); };
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            const bool answered = keepAnswering([&] { return !working(); }) && ui::waitForBackgroundWork(20);
            timed([] { ui::Application::shared().processEvents(); });
            timed([&] { w->update(); });
            if (answered && !working() && ui::waitForBackgroundWork(0)) return true;
            if (std::chrono::steady_clock::now() >= end) return false;
        }
    }
    BookListing listing(const std::string& title) {
        LibraryStore direct = served.direct();
        return direct.listings(title, false, true).at(0);
    }
    // While the server is held: `act`, then the window says it waits (for a pupil's action; a read
    // just goes on), answers within two frames and shows the keys typed into `field` where there is
    // one, and `done` waits; the server let go, `done` holds.
    void whileHeld(const std::function<void()>& act, const std::string& field, const std::function<bool()>& done,
                   bool saysItWaits = true) {
        {
            HeldServer held(served.web->pid());
            timed(act);
            if (saysItWaits) {
                ASSERT_TRUE(keepAnswering([&] { return kiosk->waitsForServer.peek(); }));
                timed([&] { w->update(); });
                EXPECT_TRUE(w->find("waitsForServer")) << "the window says it waits";
            } else {
                for (int i = 0; i < 10; ++i) timerFiresWithinTwoFrames();
            }
            EXPECT_TRUE(timerFiresWithinTwoFrames());
            if (!field.empty()) {
                ASSERT_TRUE(w->focus(field));
                const std::string before = w->fieldText(field).value_or("");
                typeSlowly("x7");
                EXPECT_EQ(w->fieldText(field), before + "x7") << "typed keys show";
            }
            EXPECT_FALSE(done());
        }
        ASSERT_TRUE(keepAnswering(done));
        ASSERT_TRUE(settled());
        EXPECT_FALSE(kiosk->waitsForServer.peek());
        EXPECT_FALSE(w->find("waitsForServer"));
    }
    std::vector<LoanDetail> adasLoans() {
        LibraryStore direct = served.direct();
        return direct.loanHistory(ada, std::nullopt, 50);
    }
};

// Borrow, Give back (with the rating after it) and Reserve, each button pressed twice while the
// server is held: each is done once, in the sheet's own words, read back from the server.
TEST_F(SlowStudentWindow, APupilsBorrowGiveBackAndReserveAreDoneOnceOverAStalledServer) {
    struct Case {
        const char* title;
        KioskAction action;
        std::string said;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"Holes", KioskAction::borrow, "Enjoy “Holes”, Ada!",
         [&] {
             EXPECT_EQ(lentAtServer(served), (std::vector<std::string>{"B000001", "B000003"}));
             ASSERT_EQ(adasLoans().size(), 1u) << "lent once";
         }},
        {"Holes", KioskAction::giveBack, "Thank you, Ada! “Holes” is back.",
         [&] {
             EXPECT_EQ(lentAtServer(served), (std::vector<std::string>{"B000003"}));
             const std::vector<LoanDetail> loans = adasLoans();
             ASSERT_EQ(loans.size(), 1u);
             EXPECT_TRUE(loans[0].loan.returnedAt) << "given back";
         }},
        {"Wonder", KioskAction::reserve, "Done, Ada! You're first in line for “Wonder”.",
         [&] { EXPECT_EQ(reservedAtServer(served), (std::vector<std::string>{"Wonder for Ada Lovelace"})); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(title(c.action));
        kiosk->select(listing(c.title));
        ASSERT_TRUE(settled());
        ASSERT_TRUE(w->click("action." + title(c.action)));
        w->update();
        ASSERT_TRUE(w->focus("studentCode"));
        typeSlowly("S1");
        whileHeld(
            [&] {
                ASSERT_TRUE(w->click("perform"));
                ASSERT_TRUE(w->click("perform")) << "the pupil presses again";
            },
            "studentCode", [&] { return kiosk->step.peek().kind == KioskStep::Kind::finished; });
        const KioskStep done = kiosk->step.peek();
        EXPECT_TRUE(done.success) << done.message;
        EXPECT_TRUE(done.message.starts_with(c.said)) << done.message;
        EXPECT_EQ(kiosk->studentCode.peek(), "");
        c.check();
        if (c.action == KioskAction::giveBack) {
            whileHeld(
                [&] {
                    ASSERT_TRUE(w->click("rating.loved"));
                    ASSERT_TRUE(w->click("rating.notForMe")) << "a second face while the first is out";
                },
                "", [&] { return kiosk->rated.peek(); });
            LibraryStore direct = served.direct();
            const auto answers = direct.studentRatings(ada);
            ASSERT_EQ(answers.size(), 1u);
            EXPECT_EQ(answers.begin()->second, BookRating::loved) << "the first answer, sent once";
        }
        ASSERT_TRUE(w->click("ok"));
        ASSERT_TRUE(settled());
    }
    EXPECT_FALSE(model.alertMessage.peek());
    expectNoStepWaitedForTheServer();
}

// The window's other reads and requests while the server is held: a pupil finding themselves on
// Home and on Reading, asking for a book, the top readers, the Home tab's feed and a search typed.
// Each shows what the server answers once it does.
TEST_F(SlowStudentWindow, ThePupilsOtherReadsAndRequestsWaitForAStalledServerOffTheWindow) {
    struct Case {
        const char* name;
        std::function<void()> before;  // the server answering
        std::function<void()> act;     // the server held
        bool saysItWaits;
        std::string field;
        std::function<bool()> done;
    };
    const Case cases[] = {
        {"Home's ID card",
         [&] {
             ASSERT_TRUE(w->focus("homeCode"));
             typeSlowly("S1");
         },
         [&] { w->press(ui::Key::enter); }, true, "homeCode",
         [&] { return kiosk->homeStudentID.peek() == ada && kiosk->homeProblem.peek().empty(); }},
        {"the Reading tab's ID",
         [&] {
             ASSERT_TRUE(w->click("tab.Reading"));
             w->update();
             ASSERT_TRUE(w->focus("readingCode"));
             typeSlowly("S1");
         },
         [&] {
             ASSERT_TRUE(w->click("showMe"));
             ASSERT_TRUE(w->click("showMe"));
         },
         true, "readingCode", [&] { return kiosk->readingStudent.peek() && kiosk->readingStudent.peek()->id == ada; }},
        {"asking for a book",
         [&] {
             ASSERT_TRUE(w->focus("askTitle"));
             typeSlowly("Matilda");
         },
         [&] {
             ASSERT_TRUE(w->click("ask"));
             ASSERT_TRUE(w->click("ask"));
         },
         true, "askAuthors", [&] { return !kiosk->askNote.peek().empty(); }},
        {"the top readers", [&] { kiosk->leadersOpen = false; }, [&] { kiosk->select(StudentTab::leaders); }, true, "",
         [&] { return kiosk->leadersOpen.peek(); }},
        {"the Home tab's feed", [&] { ASSERT_TRUE(w->click("tab.Search")); },
         [&] { ASSERT_TRUE(w->click("tab.Home")); }, false, "",
         [&] { return !kiosk->feedReading.peek() && !kiosk->feed.peek().shelves.empty(); }},
        {"a search typed", [&] { ASSERT_TRUE(w->click("tab.Search")); },
         [&] {
             ASSERT_TRUE(w->focus("search"));
             typeSlowly("Wond");
         },
         false, "",
         [&] {
             const std::vector<BookListing>& rows = kiosk->listings.peek();
             return w->fieldText("search") == "Wond" && rows.size() == 1 && rows[0].book.title == "Wonder";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.before();
        ASSERT_TRUE(settled());
        whileHeld(c.act, c.field, c.done, c.saysItWaits);
    }
    LibraryStore direct = served.direct();
    const std::vector<BookRequest> asked = direct.bookRequests();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, "Matilda");
    EXPECT_EQ(asked[0].supporters, 1) << "asked once";
    EXPECT_FALSE(model.alertMessage.peek());
    expectNoStepWaitedForTheServer();
}

// The server dies while a pupil's Borrow waits for it to look up the ID typed: the pupil is told
// something went wrong, not that the ID is unknown, and nothing is lent.
TEST_F(SlowStudentWindow, ALookUpTheServerNeverAnsweredIsNoUnknownID) {
    kiosk->select(listing("Holes"));
    ASSERT_TRUE(settled());
    ASSERT_TRUE(w->click("action.Borrow"));
    w->update();
    ASSERT_TRUE(w->focus("studentCode"));
    typeSlowly("S1");
    {
        HeldServer held(served.web->pid());
        timed([&] { ASSERT_TRUE(w->click("perform")); });
        ASSERT_TRUE(keepAnswering([&] { return kiosk->waitsForServer.peek(); }));
        served.web->stop(SIGKILL);
        held.pid = -1;
        ASSERT_TRUE(keepAnswering([&] { return kiosk->step.peek().kind == KioskStep::Kind::finished; }));
    }
    const KioskStep done = kiosk->step.peek();
    EXPECT_FALSE(done.success);
    EXPECT_EQ(done.message, "Something went wrong. Please ask a librarian.");
    expectNoStepWaitedForTheServer();
}

// Locked, with staff signed in to the server: while a pupil's ID on the Home card waits for the
// held server the padlock still opens the staff's sheet, and the password typed is checked off the
// window too, once however often Leave is pressed.
TEST_F(SlowStudentWindow, TheLockedWindowKeepsAnsweringAndItsExitWaitsOffTheWindow) {
    ASSERT_TRUE(model.loginsEnabled.peek() && model.currentStaff.peek());
    kiosk->engageLock();
    ASSERT_TRUE(keepAnswering([&] { return kiosk->locked.peek(); }));
    timed([&] { w->update(); });
    ASSERT_EQ(w->focusedFieldId(), "homeCode");
    typeSlowly("S1");
    {
        HeldServer held(served.web->pid());
        timed([&] { w->press(ui::Key::enter); });
        ASSERT_TRUE(keepAnswering([&] { return kiosk->waitsForServer.peek(); }));
        timed([&] { ASSERT_TRUE(w->click("staffExit")); });
        timed([&] { w->update(); });
        ASSERT_TRUE(w->find("exitSheet"));
        ASSERT_EQ(w->focusedFieldId(), "exitSecret");
        typeSlowly("correct horse");
        timed([&] {
            ASSERT_TRUE(w->click("Leave"));
            ASSERT_TRUE(w->click("Leave"));
        });
        EXPECT_TRUE(timerFiresWithinTwoFrames());
        ASSERT_TRUE(keepAnswering([&] { return kiosk->homeStudentID.peek() || w->find("waitsForServer"); }));
        EXPECT_TRUE(w->find("waitsForServer")) << "the exit sheet says it waits";
        EXPECT_TRUE(kiosk->locked.peek());
    }
    ASSERT_TRUE(keepAnswering([&] { return !kiosk->locked.peek(); })) << kiosk->exitProblem.peek();
    ASSERT_TRUE(settled());
    EXPECT_FALSE(KioskLock::shared().isLocked());
    EXPECT_EQ(kiosk->exitProblem.peek(), "") << "checked once, and let out";
    EXPECT_EQ(kiosk->homeStudentID.peek(), ada);
    expectNoStepWaitedForTheServer();
}

}  // namespace
}  // namespace vvdesktop
