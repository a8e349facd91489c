/*
 * Turns a shortcut into the text shown to the user: modifier names in a fixed order, each followed
 * by a plus sign, then the key in upper case.
 */
#include "shared-ui/Shortcuts/AppShortcut.hpp"

#include <algorithm>

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace toolkit {

using Modifier = AppShortcut::Modifier;

const std::array<Modifier, 4>& AppShortcut::allModifiers() {
    static const std::array<Modifier, 4> all = {Modifier::control, Modifier::option, Modifier::shift,
                                                Modifier::command};
    return all;
}

std::string AppShortcut::displayName(Modifier modifier) {
    switch (modifier) {
        case Modifier::command:
            return "Ctrl";
        case Modifier::option:
            return "Alt";
        case Modifier::shift:
            return "Shift";
        case Modifier::control:
            return "Alt+Ctrl";
    }
    return "";
}

// The order here decides the order in the text, however the shortcut's own modifiers are arranged.
const std::array<Modifier, 3>& AppShortcut::displayOrder() {
    static const std::array<Modifier, 3> order = {Modifier::command, Modifier::option, Modifier::shift};
    return order;
}

// Shift and command with the key "s" give "Ctrl+Shift+S"; without modifiers the result is just
// "S".
std::string AppShortcut::displayText() const {
    std::string out;
    for (Modifier m : displayOrder()) {
        if (std::find(modifiers.begin(), modifiers.end(), m) == modifiers.end()) continue;
        out += displayName(m) + "+";
    }
    // Full Unicode upper-casing: "ß" becomes "SS".
    std::string upper;
    // The root locale keeps the result the same on every system: under Turkish rules "i" would
    // become a dotted capital.
    icu::UnicodeString::fromUTF8(key).toUpper(icu::Locale::getRoot()).toUTF8String(upper);
    return out + upper;
}

}  // namespace toolkit
