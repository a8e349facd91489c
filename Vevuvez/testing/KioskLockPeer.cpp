// The student window locked as a kiosk on a real X server, for Vevuvez/tests/StudentWindow/kiosk-lock.sh.
// Asks for the lock, opens the student window DELAY seconds later beside a staff window, and
// reports on stdout: "before X Y W H" when the student window is shown and again whenever the
// window manager moves it before the lock takes it, "locked" once the lock is in place, "closed X Y W H" when it has
// been let go and closed. A line "exit" in the file COMMANDS presses the staff button. It quits after a minute at most.

#include <cstdio>
#include <fstream>
#include <string>

#include "Vevuvez/Model/KioskModel.hpp"
#include "Vevuvez/StudentWindow/StudentWindow.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/Controls.hpp"

using namespace ui;
using vevuvez::desktop::KioskModel;
using vevuvez::desktop::StudentWindow;

namespace {

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

std::string frameText(const Rect& r) {
    return std::to_string(int(r.x)) + " " + std::to_string(int(r.y)) + " " + std::to_string(int(r.width)) + " " +
           std::to_string(int(r.height));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s DELAY COMMANDS\n", argv[0]);
        return 2;
    }
    const double delay = std::stod(argv[1]);
    const std::string commands = argv[2];
    Application& app = Application::shared();
    KioskModel kiosk;

    SceneSpec staff;
    staff.id = "";
    staff.title = [] { return std::string("Staff Desk"); };
    staff.content = [] { return AnyView(Text("Desk").padding(40)); };
    staff.defaultSize = {320, 200};
    app.addScene(staff);
    SceneSpec student;
    student.id = "student";
    student.title = [] { return std::string("Student Library"); };
    student.content = [&kiosk] { return AnyView(StudentWindow(kiosk)); };
    student.defaultSize = {640, 480};
    app.addScene(student);
    app.openWindow("");

    kiosk.engageLock();
    std::string place;
    auto sayPlace = [&](Window& w) {
        const std::string now = frameText(w.screenFrame());
        if (now != place) say("before " + now);
        place = now;
    };
    after(delay, [&] {
        Window& w = app.openWindow("student");
        w.updateNow();
        sayPlace(w);
    });

    bool saidLocked = false, exitAsked = false;
    std::function<void()> poll = [&] {
        Window* w = app.window("student");
        // A busy machine's window manager may frame the window after it was shown and before the lock.
        if (w && w->isOpen() && !place.empty() && !kiosk.locked.peek()) sayPlace(*w);
        if (kiosk.locked.peek() && !saidLocked) {
            saidLocked = true;
            say("locked");
        }
        if (!exitAsked) {
            std::ifstream in(commands);
            std::string line;
            if (std::getline(in, line) && line == "exit") {
                exitAsked = true;
                kiosk.requestExit();
            }
        } else if (w && !w->isOpen()) {
            say("closed " + frameText(w->screenFrame()));
            app.quit();
            return;
        }
        after(0.05, poll);
    };
    after(0.05, poll);
    after(60, [&] { app.quit(); });
    return app.run();
}
