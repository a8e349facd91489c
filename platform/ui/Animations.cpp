#include "platform/ui/Animations.hpp"

#include <cstdlib>
#include <string_view>

#include "platform/Process/Process.hpp"

namespace ui {

bool animationsEnabled() {
    if (const char* forced = std::getenv("VV_UI_ANIMATIONS")) {
        std::string_view value(forced);
        return !(value == "0" || value == "off");
    }
    auto tool = platform::findProgram("gsettings");
    if (!tool) return true;
    // Spawned, not forked as Qt's process class does: a fork child of a program with threads may
    // start none before its exec, which the thread checker's runtime does.
    auto result = platform::runProcess({.program = *tool,
                                        .arguments = {"get", "org.gnome.desktop.interface", "enable-animations"},
                                        .captureOutput = true,
                                        .timeLimit = std::chrono::milliseconds(1000)});
    if (!result.started || result.exitStatus != 0) return true;
    std::string_view answer(result.output);
    while (!answer.empty() && (answer.back() == '\n' || answer.back() == ' ')) answer.remove_suffix(1);
    while (!answer.empty() && answer.front() == ' ') answer.remove_prefix(1);
    return answer != "false";
}

}  // namespace ui
