#pragma once

// Keyboard shortcuts as data, so the help window can list and search them.

#include <array>
#include <string>
#include <vector>

namespace toolkit {

struct AppShortcut {
    enum class Modifier { control, option, shift, command };

    std::string title;  // English; translated when shown or searched
    std::string key;    // as typed: a letter, a digit or a sign such as "["
    std::vector<Modifier> modifiers;

    AppShortcut(std::string title, std::string key, std::vector<Modifier> modifiers = {})
        : title(std::move(title)), key(std::move(key)), modifiers(std::move(modifiers)) {}
    bool operator==(const AppShortcut&) const = default;

    static const std::array<Modifier, 4>& allModifiers();
    static std::string displayName(Modifier modifier);
    // The modifiers that a shortcut's text names, in order; `control` is not among them.
    static const std::array<Modifier, 3>& displayOrder();

    // "Ctrl+Shift+N": the named modifiers held, then the key in capitals.
    std::string displayText() const;
};

struct ShortcutGroup {
    std::string title;  // English; translated when shown
    std::vector<AppShortcut> items;
    bool operator==(const ShortcutGroup&) const = default;
};

// Has no members in this system.
struct SecondaryWindows {
    SecondaryWindows() = delete;
};

}  // namespace toolkit
