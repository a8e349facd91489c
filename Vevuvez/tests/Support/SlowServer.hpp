#pragma once

// The desktop connected to a real VevuvezWeb that the test can hold still (SIGSTOP) or end
// (SIGKILL), with the steps that time every frame of the window while it waits.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Vevuvez/Shell/RootView.hpp"
#include "Vevuvez/Shell/ServerConnection.hpp"
#include "Vevuvez/tests/Support/DesktopTestSupport.hpp"
#include "Vevuvez/tests/Support/ServedLibrary.hpp"
#include "VevuvezKit/API/HTTPRemoteBackend.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/TestKit.hpp"

namespace vvdesktop {

using namespace vevuvez;
using namespace vevuvez::desktop;
using ui::testing::TestWindow;

// The nanoseconds this thread has run, and has been ready to run but waited for a processor.
struct ThreadTimes {
    int64_t ran = 0, queued = 0;
    static ThreadTimes now() {
        ThreadTimes times;
        std::ifstream("/proc/thread-self/schedstat") >> times.ran >> times.queued;
        return times;
    }
};

struct ServerTest : ::testing::Test, ModelFixture {
    // A server keeps the computer's time and takes no lend dated far from it.
    ServerTest() { clock = vevuvez::Date::now(); }
    vvtest::LibraryFile local;  // this computer's library, in use before each connect
    AppModel model{environment()};

    void SetUp() override { model.adopt(local.store); }
    void TearDown() override { ui::Application::shared().processEvents(); }
    void connect(const std::string& address, const std::string& user, const std::string& password) {
        model.connectAddress = address;
        model.connectUser = user;
        model.connectPassword = password;
        model.connectToServer();
        settleDesk(model);
    }
    std::optional<SavedServer> saved() { return SavedServer::read(folder.path); }
};

// Frames go on until a whole one leaves `done` holding, at most 60 s.
inline bool framesUntil(TestWindow* w, const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        ui::Application::shared().processEvents();
        if (w) w->update();
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// A server held still (SIGSTOP) answers nothing until it is let go; a held one is let go however
// the test ends, so it can be stopped.
struct HeldServer {
    pid_t pid;
    explicit HeldServer(pid_t pid) : pid(pid) {
        ::kill(pid, SIGSTOP);
        // The stop reaches each thread in its own time, and a busy machine's can still answer a
        // request meanwhile: held only once every thread is stopped (at most 10 s).
        for (int i = 0; i < 1000 && !allStopped(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    void letGo() {
        if (pid > 0) ::kill(pid, SIGCONT);
        pid = -1;
    }
    ~HeldServer() { letGo(); }
    // Each thread's state as the system shows it: "T" once stopped.
    static std::string threadStates(pid_t pid) {
        std::string states;
        std::error_code error;
        for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
            std::ifstream stat(task.path() / "stat");
            std::string line;
            std::getline(stat, line);
            const size_t close = line.rfind(')');
            if (close != std::string::npos && close + 2 < line.size()) states += line[close + 2];
        }
        return states;
    }
    bool allStopped() const {
        const std::string states = threadStates(pid);
        return !states.empty() && states.find_first_not_of("Tt") == std::string::npos;
    }
};

inline std::vector<std::string> lentAtServer(ServedLibrary& served) {
    LibraryStore direct = served.direct();
    std::vector<std::string> barcodes;
    for (const LoanDetail& loan : direct.currentLoans(std::nullopt)) barcodes.push_back(loan.bookBarcode);
    std::sort(barcodes.begin(), barcodes.end());
    return barcodes;
}

struct SlowServerTest : ServerTest {
    ServedLibrary served{[](LibraryStore& library) {
        vvtest::addStudent(library, "S1", "Ada", "Lovelace");
        vvtest::addBook(library, "B000001", "Holes");
        vvtest::addBook(library, "B000002", "The Lighthouse Cat");
        vvtest::addBook(library, "B000003", "Wonder");
    }};
    std::unique_ptr<TestWindow> w;

    void SetUp() override {
        ServerTest::SetUp();
        connect(served.web->address(), "head", "correct horse");
        ASSERT_TRUE(model.store && model.store->isRemote()) << model.connectMessage.peek();
        w = std::make_unique<TestWindow>([this] { return ui::AnyView(RootView(model, [](const std::string&) {})); },
                                         ui::Size{1100, 760});
        ASSERT_TRUE(w->focus("desk.student"));
        w->type("S1");
        w->press(ui::Key::enter);
        ASSERT_TRUE(settleDesk(model));
        w->update();
        ASSERT_TRUE(model.deskStudent.peek()) << model.deskMessage.peek();
        ASSERT_EQ(w->focusedFieldId(), "desk.book") << "a scanned student hands the keyboard on";
    }
    void TearDown() override {
        w.reset();
        ServerTest::TearDown();
    }
    // Nothing the desk or the screens sent is still out.
    bool settled() { return !model.deskIsWorking() && !model.listsAreReading(); }
    // `act` while the server is held, then `meanwhile` (still held) once the window has had a few
    // frames; the window answers throughout, and everything sent is answered once it is let go.
    void whileHeld(const std::function<void()>& act, const std::function<void()>& meanwhile = {});
    // A call on the interface thread to a held server waits, off the processor, until the client's
    // limit (20 s, or what the test set) runs out; a busy computer only keeps a step waiting for a
    // processor, and that is not counted. The most of the limit in force that one step of the
    // window waited off the processor, and the step's wait in seconds.
    double mostOfALimitWaited = 0, longestWait = 0;
    template <class Step>
    void timed(Step&& step) {
        const double limit = model.serverBackend ? model.serverBackend->timeout() : HTTPRemoteBackend::defaultTimeout;
        const auto start = std::chrono::steady_clock::now();
        const ThreadTimes before = ThreadTimes::now();
        step();
        const ThreadTimes after = ThreadTimes::now();
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double waited = wall - double((after.ran - before.ran) + (after.queued - before.queued)) / 1e9;
        longestWait = std::max(longestWait, waited);
        mostOfALimitWaited = std::max(mostOfALimitWaited, waited / limit);
    }
    // No step waited as a call to the held server would have: half the limit is far from both.
    void expectNoStepWaitedForTheServer() {
        EXPECT_LT(mostOfALimitWaited, 0.5)
            << "a step of the window waited " << longestWait << " s off the processor, as for the server";
    }
    // Each character as a key press with a frame after it, as a scanner types.
    void typeSlowly(const std::string& text) {
        for (char c : text) {
            timed([&] { w->type(std::string(1, c)); });
            timed([&] { w->update(); });
        }
    }
    // A pause in the typing longer than the type-ahead's.
    void pause() {
        for (int i = 0; i < 8; ++i) {
            timed([] { ui::Application::shared().processEvents(); });
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            timed([&] { w->update(); });
        }
    }
    // How long a wait that may hang on the server's answer is given: the client's own limit, past
    // which a call gives up and the step waiting for it ends, and 10 s more; at least 30 s. A busy
    // computer's slow answer is no failure; only one that never comes is.
    double answerBound() const {
        const double limit = model.serverBackend ? model.serverBackend->timeout() : HTTPRemoteBackend::defaultTimeout;
        return std::max(30.0, limit + 10);
    }
    // Frames go on, each timed, until a whole one leaves `done` holding, at most the bound of an
    // answer.
    bool keepAnswering(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(answerBound());
        for (;;) {
            timed([] { ui::Application::shared().processEvents(); });
            timed([&] { w->update(); });
            if (done()) return true;
            if (std::chrono::steady_clock::now() >= end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    // What the desk has shown of its work: something here changes as each answer is applied.
    std::string progress() {
        return std::to_string(model.deskScansWaiting.peek()) + " scans, " +
               std::to_string(model.offlineWaiting.peek()) + " queued, " +
               (model.isOffline.peek() ? "on the copy, " : "") +
               (model.connectionProblem.peek() ? "server problem, " : "") +
               (model.isSendingOffline ? "sending, " : "") + (model.isTakingOfflineCopy ? "taking the copy, " : "") +
               std::to_string(model.deskStudentLoans.peek().size()) + " out, \"" + model.deskMessage.peek() + "\"";
    }
    // Frames go on, each timed, until a whole one leaves `done` holding, while the watch checks the
    // server every watchPause as the program's own timer does (a test's model starts none): a call
    // that gave up on a server too slow for its limit is tried again once the server answers. Each
    // answer may take the client's whole limit on a busy computer, and several come one after
    // another: it fails only once the desk has shown nothing new for the bound of an answer (or
    // after five minutes).
    bool keepAnsweringWhileItMoves(const std::function<bool()>& done) {
        const auto start = std::chrono::steady_clock::now();
        auto lastMove = start, lastWatch = start;
        std::string seen = progress();
        for (;;) {
            timed([] { ui::Application::shared().processEvents(); });
            timed([&] { w->update(); });
            if (done()) return true;
            const auto now = std::chrono::steady_clock::now();
            if (std::string shown = progress(); shown != seen) {
                seen = std::move(shown);
                lastMove = now;
            }
            if (now - lastMove >= std::chrono::duration<double>(answerBound()) ||
                now - start >= std::chrono::minutes(5))
                return false;
            if (now - lastWatch >= std::chrono::duration<double>(AppModel::watchPause)) {
                lastWatch = now;
                timed([&] { model.watchTick(); });
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    // Timed frames for 2.5 s, longer than the desk's patience: a read made on this thread while the
    // server is held would hold one step for the client's whole limit.
    void framesForAWhile() {
        for (int i = 0; i < 50; ++i) {
            timed([] { ui::Application::shared().processEvents(); });
            timed([&] { w->update(); });
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    // Kills the held server, then waits (at most 20 s) for the desk to find it gone.
    void killWhileHeld(HeldServer& held) {
        served.web->stop(SIGKILL);
        held.pid = -1;
        for (int i = 0; i < 400 && !model.connectionProblem.peek(); ++i) {
            ui::Application::shared().processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    // The window answers: a timer due now fires within two frames.
    bool timerFiresWithinTwoFrames() {
        auto fired = std::make_shared<bool>(false);
        ui::after(0, [fired] { *fired = true; });
        for (int i = 0; i < 2 && !*fired; ++i) {
            timed([] { ui::Application::shared().processEvents(); });
            timed([&] { w->update(); });
        }
        return *fired;
    }
    void enter(const std::string& code) {
        typeSlowly(code);
        timed([&] { w->press(ui::Key::enter); });
        timed([&] { w->update(); });
    }
    // The Connect form's Connect, its answer left to come.
    void startConnecting() {
        model.connectAddress = served.web->address();
        model.connectUser = std::string("head");
        model.connectPassword = std::string("correct horse");
        timed([&] { model.connectToServer(); });
    }
    // The lines of this action in the server's activity.
    int64_t activityLines(const std::string& action) {
        LibraryStore direct = served.direct();
        int64_t lines = 0;
        for (const ActivityEntry& entry : direct.recentActivity(40)) lines += entry.action == action ? 1 : 0;
        return lines;
    }
    // The server process's state and its threads' ("T": held), as the system sees it.
    std::string serverState() { return HeldServer::threadStates(served.web->pid()); }
    // What the desk was doing, for a failure's message.
    std::string deskState() {
        return progress() + ", working " + (model.deskIsWorking() ? "yes" : "no") + ", signed in " +
               (model.needsSignIn() ? "no" : "yes") + ", problem \"" + model.connectionProblem.peek().value_or("") +
               "\", desk says \"" + model.deskMessage.peek() + "\", server " + serverState();
    }
    // A desk action taken while the server is held: the desk says it waits, the window answers and
    // takes the next scan's keys; then the server answers and the desk's work ends.
    void actWhileHeld(const std::function<void()>& act) {
        {
            HeldServer held(served.web->pid());
            timed(act);
            ASSERT_TRUE(keepAnswering([&] { return model.deskWaitsForServer.peek(); })) << deskState();
            EXPECT_TRUE(timerFiresWithinTwoFrames());
            ASSERT_TRUE(w->focus("desk.book"));
            typeSlowly("B0000");
            EXPECT_EQ(w->fieldText("desk.book"), "B0000");
        }
        ASSERT_TRUE(keepAnswering([&] { return !model.deskIsWorking(); }));
    }
    // Asks the watch, and holds the server the moment the reload it queued starts to be applied
    // here (its settings are set first): whatever that reload asks for next then meets a held
    // server, however loaded the machine.
    void watchAndHoldAsTheReloadIsApplied(std::optional<HeldServer>& held) {
        ui::ObservationTracker tracker([&] {
            if (!held) held.emplace(served.web->pid());
        });
        tracker.track([&] { (void)model.settings.get(); });
        model.watchTick();
        ASSERT_TRUE(keepAnswering([&] { return held.has_value(); }));
    }
    // Runs what is posted until the watch's check has come back, then waits for the reload it
    // queued to have its answer, which waits to be applied here.
    void watchUpToTheReloadsAnswer() {
        model.watchTick();
        ASSERT_TRUE(keepAnswering([&] { return !model.isWatchingServer; }));
        ASSERT_TRUE(ui::waitForBackgroundWork(20));
    }
};

// The server's open loans in the order they were made.
inline std::vector<std::string> lentInOrder(ServedLibrary& served) {
    LibraryStore direct = served.direct();
    std::vector<LoanDetail> loans = direct.currentLoans(std::nullopt);
    std::sort(loans.begin(), loans.end(), [](const LoanDetail& a, const LoanDetail& b) { return a.id() < b.id(); });
    std::vector<std::string> barcodes;
    for (const LoanDetail& loan : loans) barcodes.push_back(loan.bookBarcode);
    return barcodes;
}

inline std::vector<std::string> reservedAtServer(ServedLibrary& served) {
    LibraryStore direct = served.direct();
    std::vector<std::string> lines;
    for (const ReservationDetail& r : direct.reservations()) lines.push_back(r.bookTitle + " for " + r.studentName);
    return lines;
}

inline void SlowServerTest::whileHeld(const std::function<void()>& act, const std::function<void()>& meanwhile) {
    {
        HeldServer held(served.web->pid());
        timed(act);
        pause();
        EXPECT_FALSE(settled()) << "the server was asked";
        EXPECT_TRUE(timerFiresWithinTwoFrames());
        if (meanwhile) meanwhile();
    }
    ASSERT_TRUE(keepAnswering([&] { return settled(); })) << deskState();
    w->update();
}

}  // namespace vvdesktop
