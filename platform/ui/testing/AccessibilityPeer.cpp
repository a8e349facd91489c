// A window of drawn and native controls for the accessibility bus check
// (platform/ui/tests/accessibility-bus.sh): it prints "ready" once shown, a line for every action
// a screen reader performs, and quits after a minute at most.

#include <cstdio>
#include <string>
#include <vector>

#include "platform/ui/Application.hpp"
#include "platform/ui/Controls.hpp"

using namespace ui;

// Builds one window over state held in main's locals, then hands control to the event loop until
// something quits it. The content closure and the bindings refer to those locals, which stay alive
// because app.run() returns before main does.
int main() {
    Application& app = Application::shared();
    Observed<bool> lend{true};
    Observed<std::string> name{""};
    Observed<double> volume{0.5};
    Observed<std::optional<std::string>> selected{std::string("3")};
    std::vector<int> rows;
    // A thousand rows overflow the window many times over: 4 of padding above and below makes 8000
    // in height before any text, against 360.
    for (int i = 1; i <= 1000; ++i) rows.push_back(i);

    SceneSpec spec;
    spec.id = "peer";
    spec.title = [] { return std::string("Accessibility check"); };
    spec.defaultSize = {480, 360};
    spec.content = [&] {
        return AnyView(
            VStack(HorizontalAlignment::leading, 8,
                   {
                       HStack({
                           Button("Save",
                                  [] {
                                      std::printf("pressed Save\n");
                                      // Stdout to a pipe is normally block buffered, so without
                                      // the flush a waiting script would not see the line until
                                      // exit.
                                      std::fflush(stdout);
                                  }),
                           Toggle("Lend", lend.binding()),
                           TextField("Name", name.binding()).frame(140, std::nullopt),
                       }),
                       Slider(volume.binding()).frame(200, std::nullopt),
                       LazyList(
                           rows, [](int i) { return i; },
                           [](int i) { return Text("Row " + std::to_string(i)).padding(4); }, selected.binding()),
                   })
                .padding(12));
    };
    Window& w = app.makeWindow(spec);
    w.updateNow();
    after(60, [&] { app.quit(); });
    // Posted rather than printed here, so the line comes from a queued task, after updateNow() has
    // run.
    post([] {
        std::printf("ready\n");
        std::fflush(stdout);
    });
    return app.run();
}
