// The kiosk lock found by the window's title, and the staff's way out through the real shell and
// the desktop model's checks.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/StudentWindow/KioskLock.hpp"
#include "Vevuvez/StudentWindow/KioskPalette.hpp"
#include "Vevuvez/StudentWindow/StudentWindow.hpp"
#include "Vevuvez/tests/StudentWindow/StudentViewsSupport.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/tests/Support/Found.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;
using namespace vvkiosk;
using ui::testing::TestWindow;

namespace {

// Checks that the kiosk lock finds its window by title, holds it and lets it go, and that staff
// can leave through the real student window. The first fixture drives the shared KioskLock with a
// manual clock, so the time spent looking for a window passes in small controlled steps. The
// second joins a full AppModel to the fixture's store and runs on the real clock, waiting for the
// lock to engage. Both put a recording guard into the lock. As the lock and the application are
// shared by the whole process, each fixture has to unlock and restore the platform guard when it
// ends.
ui::SceneSpec titled(const std::string& title, std::function<ui::AnyView()> content) {
    ui::SceneSpec spec;
    spec.id = "lockTest";
    spec.title = [title] { return title; };
    spec.content = std::move(content);
    spec.defaultSize = {640, 480};
    return spec;
}

// Keeps the calls in order, true for refusing the end of the session and false for allowing it
// again. The tests can therefore tell a lock followed by an unlock from a call that came twice or
// not at all.
struct RecordingSessionGuard : SessionEndGuard {
    std::vector<bool> calls;
    void refuseSessionEnd(bool refusing) override { calls.push_back(refusing); }
};

// Replaces the application's clock, so nothing that waits on it moves on until a test calls wait.
// The lock is the shared instance and not a fresh one, which makes TearDown part of each test's
// correctness.
struct LockTest : ::testing::Test {
    std::shared_ptr<ui::ManualClock> clock = std::make_shared<ui::ManualClock>();
    std::shared_ptr<RecordingSessionGuard> guard = std::make_shared<RecordingSessionGuard>();
    KioskLock& lock = KioskLock::shared();
    int completions = 0;

    void SetUp() override {
        ui::Application::shared().setClock(clock);
        lock.sessionGuard = guard;
    }
    // The order matters. Unlocking comes first, while the recording guard is still in place, so
    // the platform guard doesn't receive that call. Waiting retries are then run out on the manual
    // clock before the system clock returns, because a request's completion holds a pointer to
    // this fixture.
    void TearDown() override {
        lock.unlock();
        ui::Application::shared().processEvents();
        // Retries still waiting give up against no window.
        clock->advance(2);
        ui::Application::shared().processEvents();
        ui::Application::shared().setClock(std::make_shared<ui::SystemClock>());
        lock.sessionGuard = std::make_shared<PlatformSessionEndGuard>();
    }
    // Starts looking for the window and returns. The completion counts successful locks, so a
    // request that gives up or is dropped leaves the count as it was.
    void request() {
        lock.lock("Student Library", 20, [this] { ++completions; });
    }
    // Moves time in steps of 0.05 and handles events after each one, so a retry that schedules
    // another retry gets its turn. One big jump would not give the chain that chance. Taking 1e-9
    // off the limit keeps rounding in the sum from adding a step: wait(0.3) makes six.
    void wait(double seconds) {
        for (double t = 0; t < seconds - 1e-9; t += 0.05) {
            clock->advance(0.05);
            ui::Application::shared().processEvents();
        }
    }
};

// The window appears 0.3 seconds after the first request and is locked one step later. The second
// request gets no window for 1.05 seconds, has given up by then, and ignores the one that opens
// afterwards.
TEST_F(LockTest, AWindowThatAppearsWithinASecondIsLockedAndALaterOneIsNot) {
    request();
    wait(0.3);
    EXPECT_FALSE(lock.isLocked());
    {
        TestWindow w(titled("Student Library", [] { return ui::AnyView(ui::Text("Pupils")); }));
        wait(0.05);
        EXPECT_TRUE(lock.isLocked());
        EXPECT_EQ(lock.lockedWindow(), &w.window());
        EXPECT_TRUE(w.window().isKioskLocked());
        EXPECT_EQ(completions, 1);
        EXPECT_EQ(guard->calls, (std::vector<bool>{true}));

        // Locking again, or a second request, changes nothing.
        request();
        wait(0.1);
        EXPECT_EQ(completions, 1);
        EXPECT_EQ(guard->calls.size(), 1u);
        lock.unlock();
        // The window is seen as closed after this update, which lets the close that unlocking
        // asked for take effect.
        w.update();
        EXPECT_FALSE(w.window().isOpen()) << "unlocking closes the window";
        EXPECT_EQ(guard->calls, (std::vector<bool>{true, false}));
    }
    lock.unlock();
    EXPECT_EQ(guard->calls.size(), 2u) << "unlocking with nothing locked does nothing";

    request();
    // That is 21 steps of 0.05, one more than a full second, so the search is over before the late
    // window exists.
    wait(1.05);
    TestWindow late(titled("Student Library", [] { return ui::AnyView(ui::Text("Pupils")); }));
    wait(0.5);
    EXPECT_FALSE(lock.isLocked());
    // Still the count from the first lock: a request that gives up doesn't call its completion.
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(late.window().requestClose()) << "a window left unlocked closes as usual";
}

TEST_F(LockTest, LeavingBeforeTheWindowIsFoundDropsTheRequest) {
    request();
    wait(0.2);
    lock.unlock();  // the staff leave before the window has appeared
    TestWindow w(titled("Student Library", [] { return ui::AnyView(ui::Text("Pupils")); }));
    wait(0.5);
    EXPECT_FALSE(lock.isLocked());
    EXPECT_EQ(completions, 0);
    // The guard was not called at all, not even with false, since nothing had been locked when the
    // staff left.
    EXPECT_TRUE(guard->calls.empty());

    request();  // a new request after leaving locks as usual
    wait(0.05);
    EXPECT_TRUE(lock.isLocked());
    EXPECT_EQ(completions, 1);
}

TEST_F(LockTest, OnlyTheWindowWithExactlyThatTitleIsLocked) {
    // The title differs by one trailing space and the window is opened first, so a comparison that
    // trims, or that looks at the beginning alone, could pick the wrong window.
    TestWindow other(titled("Student Library ", [] { return ui::AnyView(ui::Text("x")); }));
    TestWindow student(titled("Student Library", [] { return ui::AnyView(ui::Text("y")); }));
    request();
    // No wait is needed here: the window is already open, so the request locks it at once.
    EXPECT_EQ(lock.lockedWindow(), &student.window());
    EXPECT_FALSE(other.window().isKioskLocked());
    // Taken while the student window is locked, so the comparison shows that unlocking neither
    // moves nor resizes a window it doesn't own.
    const ui::Rect before = other.window().screenFrame();
    lock.unlock();
    student.update();
    EXPECT_EQ(other.window().screenFrame(), before);
    EXPECT_TRUE(other.window().isOpen());
}

// ─── Leaving through the real window ───

struct ExitThroughWindow : StudentViews {
    std::shared_ptr<RecordingSessionGuard> guard = std::make_shared<RecordingSessionGuard>();
    vvdesktop::ModelFixture fixture;
    AppModel model{fixture.environment()};
    StaffMember head = vvtest::addAdministrator(store());

    ExitThroughWindow() {
        KioskLock::shared().sessionGuard = guard;
        model.store = library.store;
        model.kiosk->store = library.store;
        model.kiosk->cancelPendingCoverFetches = [] {};
        model.environment().preferences->set("LVLockStudentWindow", true);
    }
    // This body runs before the members are destroyed, so the window is released while the model
    // its callbacks use still exists.
    ~ExitThroughWindow() override {
        KioskLock::shared().unlock();
        ui::Application::shared().processEvents();
        KioskLock::shared().sessionGuard = std::make_shared<PlatformSessionEndGuard>();
    }
    // The title has to be exactly the one the lock searches for. The test of a failing lock below
    // gives the same content another title.
    ui::SceneSpec scene() {
        return titled("Student Library", [this] { return ui::AnyView(StudentWindow(*model.kiosk)); });
    }
    // A failed ASSERT in a helper returns from the helper and not from the test, so the caller
    // carries on with whatever the field holds.
    void typeSecret(TestWindow& w, const std::string& text) {
        ASSERT_TRUE(w.replaceText("exitSecret", text));
        w.update();
    }
};

// Without logins the PIN decides, and without a PIN either the window closes at once. With logins
// on, a signed-in member of staff needs their own password and the PIN is refused. With logins on
// and nobody signed in, the PIN is what counts.
TEST_F(ExitThroughWindow, WhoMayLeaveDependsOnLoginsThePINAndWhoIsSignedIn) {
    struct Case {
        bool logins;
        std::string pin;
        bool signedIn;
        std::vector<std::string> refused;
        std::optional<std::string> accepted;  // none: no sheet, the window closes at once
        // False in the first row alone. The fourth row also has nothing to accept, but there the
        // sheet does open and turns down whatever is typed, including an empty entry.
        bool asks = true;
    };
    const std::vector<Case> cases = {
        {false, "", false, {}, std::nullopt, false},
        {false, "1234", false, {" 1234", "1234 ", "123", ""}, "1234"},
        {false, "Ab9", false, {"ab9"}, "Ab9"},
        {true, "", false, {"1234", "", "correct horse"}, std::nullopt},
        {true, "1234", false, {"correct horse"}, "1234"},
        {true, "1234", true, {"1234"}, "correct horse"},
        {true, "", true, {"correct hors"}, "correct horse"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.logins ? "logins, PIN '" : "no logins, PIN '") + c.pin + (c.signedIn ? "', signed in" : "'"));
        model.loginsEnabled = c.logins;
        model.setStudentExitPIN(c.pin);
        model.currentStaff = c.signedIn ? std::optional<StaffMember>(head) : std::nullopt;
        TestWindow w(scene());
        w.update();
        // Locking happens some time after the window is drawn, so the test waits for the model to
        // report it. The padlock is drawn from that state in the update that follows.
        ASSERT_TRUE(settle(w, [&] { return model.kiosk->locked.peek(); }));
        w.update();
        ASSERT_TRUE(w.find("staffExit")) << "the padlock shows while locked";
        EXPECT_EQ(w.tooltipAt(w.frame("staffExit").center()), "Staff: leave the student window.");
        ASSERT_TRUE(w.click("staffExit"));
        w.update();
        if (!c.asks) {
            EXPECT_FALSE(model.kiosk->exitOpen.peek());
            EXPECT_FALSE(model.kiosk->locked.peek());
            EXPECT_FALSE(w.window().isOpen());
            continue;
        }
        ASSERT_TRUE(w.find("exitSheet"));
        EXPECT_TRUE(shows(w, "Enter the password or PIN to leave the student window."));
        for (const std::string& wrong : c.refused) {
            typeSecret(w, wrong);
            w.click("Leave");
            w.update();
            EXPECT_TRUE(w.window().isOpen()) << wrong;
            ASSERT_TRUE(w.find("exitProblem")) << wrong;
            ASSERT_TRUE(w.inspect("exitProblem"));
            EXPECT_EQ(found(w.inspect("exitProblem")->firstOfKind("text")).text, "That isn't right. Try again.");
            EXPECT_EQ(found(w.inspect("exitProblem")->firstOfKind("text")).color, kioskRed().light());
            // Both the visible field and the model's value have to be empty, or the next attempt
            // would start with the refused text.
            EXPECT_EQ(w.fieldText("exitSecret"), "") << "a refusal empties the field";
            EXPECT_EQ(model.kiosk->exitSecret.peek(), "");
        }
        if (!c.accepted) {
            w.click("Cancel");
            w.update();
            EXPECT_FALSE(w.find("exitSheet"));
            EXPECT_TRUE(w.find("staffExit"));
            EXPECT_TRUE(model.kiosk->locked.peek());
            // Nothing typed could open this window, so the round ends by hand. The model's flag is
            // reset too, as a leftover true would let the next round's settle succeed before its
            // window is locked.
            KioskLock::shared().unlock();
            model.kiosk->locked = false;
            w.update();
            continue;
        }
        typeSecret(w, *c.accepted);
        w.click("Leave");
        w.update();
        EXPECT_FALSE(model.kiosk->locked.peek());
        EXPECT_FALSE(model.kiosk->exitOpen.peek());
        EXPECT_FALSE(w.window().isOpen());
        EXPECT_FALSE(KioskLock::shared().isLocked());
    }
}

// The exit sheet and the book sheet share one place. "Cancel" closes the exit sheet and brings the
// book back, while dismissing the sheet clears the exit, the selected book and the typed ID. The
// window stays locked either way.
TEST_F(ExitThroughWindow, TheExitSheetTakesTheBookSheetsPlaceAndDismissingItClearsBoth) {
    vvtest::addBook(store(), "H1", "Holes");
    model.setStudentExitPIN("1234");
    model.kiosk->reload();
    TestWindow w(scene());
    ASSERT_TRUE(settle(w, [&] { return model.kiosk->locked.peek(); }));
    model.kiosk->select(model.kiosk->listings->front());
    w.update();
    ASSERT_TRUE(w.find("sheet"));
    EXPECT_FALSE(w.find("exitSheet"));

    // The padlock lies under the book sheet: its action, as the button would run it.
    model.kiosk->requestExit();
    w.update();
    ASSERT_TRUE(w.find("exitSheet"));
    typeSecret(w, "99");
    w.click("Leave");
    w.update();
    w.click("Cancel");
    w.update();
    EXPECT_FALSE(w.find("exitSheet"));
    EXPECT_TRUE(model.kiosk->selected.peek()) << "Cancel brings the book sheet back";
    EXPECT_EQ(model.kiosk->exitProblem.peek(), "");
    EXPECT_TRUE(w.find("sheet"));

    model.kiosk->requestExit();
    w.update();
    typeSecret(w, "12");
    // Filled in so that the check below can show that dismissing clears the pupil's ID along with
    // the secret.
    model.kiosk->studentCode = std::string("S9");
    StudentWindow::sheetDismissed(*model.kiosk);
    w.update();
    EXPECT_FALSE(model.kiosk->exitOpen.peek());
    EXPECT_EQ(model.kiosk->exitSecret.peek(), "");
    EXPECT_FALSE(model.kiosk->selected.peek());
    EXPECT_EQ(model.kiosk->studentCode.peek(), "");
    EXPECT_FALSE(w.find("sheet"));
    EXPECT_TRUE(model.kiosk->locked.peek()) << "dismissing is not leaving";
}

TEST_F(ExitThroughWindow, ALockThatFailsLeavesNoPadlockAndAGoneModelIsNotTouched) {
    // The window's title differs from the one the lock looks for.
    TestWindow w(titled("Another Window", [this] { return ui::AnyView(StudentWindow(*model.kiosk)); }));
    // Thirty rounds of 40 ms make 1.2 seconds of real time, longer than the second during which
    // the lock looks for its title.
    for (int i = 0; i < 30; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        w.update();
    }
    EXPECT_FALSE(model.kiosk->locked.peek());
    EXPECT_FALSE(w.find("staffExit"));

    // The model asks for the lock and is destroyed while no matching window exists. When one
    // opens, the lock still engages, and its completion has to cope with the model being gone.
    auto gone = std::make_unique<KioskModel>();
    gone->engageLock();
    gone.reset();
    TestWindow student(titled("Student Library", [] { return ui::AnyView(ui::Text("Pupils")); }));
    EXPECT_TRUE(settle(student, [] { return KioskLock::shared().isLocked(); })) << "the lock itself still engages";
}

}  // namespace
