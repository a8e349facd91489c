#pragma once

// The main window's keyboard shortcuts as data (listed by the help window, attached to the menu
// items of the same meaning) and the symbols beside the sidebar's sections and settings panes.

#include <optional>
#include <string>
#include <vector>

#include "Vevuvez/Model/ModelTypes.hpp"
#include "platform/ui/Menu.hpp"
#include "shared-ui/Shortcuts/AppShortcut.hpp"

namespace vevuvez::desktop {

// "Go to", "Library" and "Settings and help", titles in English.
std::vector<toolkit::ShortcutGroup> mainWindowShortcuts();
// The chord the layer matches: command is Ctrl, option Alt, control Ctrl and Alt together.
ui::KeyboardShortcut keyboardShortcut(const toolkit::AppShortcut& shortcut);
// The chord of the shortcut with this English title; none for a title without one.
std::optional<ui::KeyboardShortcut> shortcutTitled(const std::string& title);

std::string sectionSymbol(Section section);
std::string settingsPaneSymbol(SettingsTab pane);

}  // namespace vevuvez::desktop
