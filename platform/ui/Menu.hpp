#pragma once

// Keys, keyboard shortcuts and menus described as data. The same `MenuItem` tree serves menu
// buttons in views and the menu bar of a window.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ui {

enum class Key { character, up, down, left, right, enter, escape, tab, backspace, deleteForward, home, end };

struct KeyModifiers {
    bool ctrl = false, alt = false, shift = false, meta = false;
    bool operator==(const KeyModifiers&) const = default;
};

// One key press as handlers see it: `text` holds the typed character for `Key::character`.
struct KeyPress {
    Key key = Key::character;
    std::string text;
    KeyModifiers modifiers;
};

// A menu accelerator: a character key ("n", ",", "1") with modifiers.
struct KeyboardShortcut {
    std::string key;
    KeyModifiers modifiers;
    bool operator==(const KeyboardShortcut&) const = default;
    // "Ctrl+Shift+N" in the order Ctrl, Alt, Shift, Meta.
    std::string displayText() const;
    bool matches(const KeyPress& press) const;
};

struct MenuItem {
    std::string title;
    std::function<void()> action;
    std::vector<MenuItem> children;  // not empty: a submenu (its action and isEnabled are ignored)
    bool isSeparator = false;
    bool isEnabled = true;
    std::optional<KeyboardShortcut> shortcut;

    static MenuItem item(std::string title, std::function<void()> action,
                         std::optional<KeyboardShortcut> shortcut = std::nullopt) {
        MenuItem m;
        m.title = std::move(title);
        m.action = std::move(action);
        m.shortcut = std::move(shortcut);
        return m;
    }
    static MenuItem submenu(std::string title, std::vector<MenuItem> children) {
        MenuItem m;
        m.title = std::move(title);
        m.children = std::move(children);
        return m;
    }
    // A greyed-out line that cannot be chosen.
    static MenuItem disabled(std::string title) {
        MenuItem m;
        m.title = std::move(title);
        m.isEnabled = false;
        return m;
    }
    static MenuItem separator() {
        MenuItem m;
        m.isSeparator = true;
        return m;
    }
};

// What a shown menu holds, read back from the platform's menu (for tests and for checks).
struct MenuSnapshot {
    std::string title;
    bool isSeparator = false;
    bool isEnabled = true;
    std::string shortcut;
    std::vector<MenuSnapshot> children;
};

}  // namespace ui
