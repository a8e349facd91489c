#pragma once

// A window of the program by its scene id, as the application declares it.

#include <stdexcept>
#include <string>

#include "Vevuvez/Shell/VevuvezApp.hpp"
#include "platform/ui/Controls.hpp"

namespace vvdesktop {

// With `plainMain`, the main window shows an empty content: its menus are all a test needs.
inline ui::SceneSpec appScene(vevuvez::desktop::VevuvezApp& app, const std::string& id, bool plainMain = true) {
    for (ui::SceneSpec& s : app.scenes())
        if (s.id == id) {
            if (id.empty() && plainMain) s.content = [] { return ui::AnyView(ui::Rectangle()); };
            return s;
        }
    throw std::out_of_range(id);
}

}  // namespace vvdesktop
