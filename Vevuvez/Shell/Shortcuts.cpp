/*
 * Holds the main window's shortcuts as one table of titled entries and turns an entry into the key
 * chord the interface listens for. A title is the link between the two: shortcutTitled searches
 * the table for it and passes the match to keyboardShortcut. The rest maps sections and settings
 * panes to the names of their symbols.
 */
#include "Vevuvez/Shell/Shortcuts.hpp"

namespace vevuvez::desktop {

using toolkit::AppShortcut;
using Modifier = AppShortcut::Modifier;

std::vector<toolkit::ShortcutGroup> mainWindowShortcuts() {
    // Back comes first, then the sections in the order of allSections. Moving a section there
    // changes its digit and those of the sections between its old and new place.
    std::vector<AppShortcut> go{{"Back", "[", {Modifier::command}}};
    int index = 0;
    for (Section s : allSections) {
        // Nine sections take the digits; the last three take them again with Shift, which no
        // other entry holds with a digit (Ctrl+Alt belongs to Check Out and Check In).
        const bool first = index < 9;
        // Index 0 gives 1 and index 8 gives 9; index 9 starts again at 1 with Shift, and index 11
        // gives 3. The scheme holds for up to 18 sections, as index 18 would give "10", which is
        // no single key.
        const int digit = first ? index + 1 : index - 8;
        go.push_back({rawText(s), std::to_string(digit),
                      first ? std::vector{Modifier::command} : std::vector{Modifier::command, Modifier::shift}});
        ++index;
    }
    return {
        {"Go to", go},
        {"Library",
         {
             {"New Book", "n", {Modifier::command}},
             {"New Student", "n", {Modifier::command, Modifier::shift}},
             {"Save", "s", {Modifier::command}},
             {"Print…", "p", {Modifier::command}},
             {"Check Out", "1", {Modifier::command, Modifier::option}},
             {"Check In", "2", {Modifier::command, Modifier::option}},
             {"Open Student Window", "o", {Modifier::command, Modifier::shift}},
             {"Send Reminders Now", "r", {Modifier::command, Modifier::option}},
             {"Undo Last Change", "z", {Modifier::command, Modifier::option}},
             {"Sign Out", "l", {Modifier::command}},
         }},
        {"Settings and help",
         {
             {"Settings…", ",", {Modifier::command}},
             {"Import Books or Students…", "i", {Modifier::command}},
             {"Back Up Now", "b", {Modifier::command, Modifier::shift}},
             {"Help", "?", {Modifier::command}},
         }},
    };
}

// Entries are written with command and option, which become Ctrl and Alt here: Check Out, command
// and option with "1", ends up as Ctrl+Alt+1. Flags are only ever switched on, so the order of the
// modifiers doesn't matter.
ui::KeyboardShortcut keyboardShortcut(const AppShortcut& shortcut) {
    ui::KeyboardShortcut chord{.key = shortcut.key};
    for (Modifier m : shortcut.modifiers) {
        switch (m) {
            case Modifier::command:
                chord.modifiers.ctrl = true;
                break;
            case Modifier::option:
                chord.modifiers.alt = true;
                break;
            case Modifier::shift:
                chord.modifiers.shift = true;
                break;
            case Modifier::control:
                // Command already takes Ctrl, so control becomes Ctrl+Alt. That is the same chord
                // as command with option, and two entries written in these two ways must not share
                // a key.
                chord.modifiers.ctrl = chord.modifiers.alt = true;
                break;
        }
    }
    return chord;
}

// The title has to match exactly, including the single "…" character in "Print…". A renamed entry
// gives none instead of an error, so callers must be changed along with it. Were two entries to
// share a title, the earlier one would win.
std::optional<ui::KeyboardShortcut> shortcutTitled(const std::string& title) {
    for (const auto& group : mainWindowShortcuts())
        for (const AppShortcut& item : group.items)
            if (item.title == title) return keyboardShortcut(item);
    return std::nullopt;
}

std::string sectionSymbol(Section section) {
    // There is no default case, which lets a compiler warn when a new section has no symbol; a
    // value outside the cases gives an empty name.
    switch (section) {
        case Section::desk:
            return "barcode.viewfinder";
        case Section::books:
            return "books.vertical";
        case Section::students:
            return "person.2";
        case Section::loans:
            return "arrow.up.right.square";
        case Section::reservations:
            return "bookmark";
        case Section::fines:
            return "sterlingsign.circle";
        case Section::reports:
            return "chart.bar";
        case Section::reminders:
            return "bell";
        case Section::labels:
            return "tag";
        case Section::classSets:
            return "rectangle.stack";
        case Section::stocktake:
            return "checklist";
        case Section::requests:
            return "text.badge.plus";
    }
    return {};
}

std::string settingsPaneSymbol(SettingsTab pane) {
    // Built like the switch above: a new pane needs its own case here, or it gets an empty symbol
    // name.
    switch (pane) {
        case SettingsTab::general:
            return "gearshape";
        case SettingsTab::loans:
            return "arrow.left.arrow.right";
        case SettingsTab::fields:
            return "list.bullet.rectangle";
        case SettingsTab::students:
            return "graduationcap";
        case SettingsTab::reading:
            return "star.circle";
        case SettingsTab::schoolSystem:
            return "building.2";
        case SettingsTab::importData:
            return "square.and.arrow.down";
        case SettingsTab::yearEnd:
            return "calendar.badge.clock";
        case SettingsTab::staff:
            return "person.badge.key";
        case SettingsTab::email:
            return "envelope";
        case SettingsTab::receipts:
            return "printer";
        case SettingsTab::sounds:
            return "speaker.wave.2";
        case SettingsTab::backups:
            return "externaldrive";
        case SettingsTab::dataProtection:
            return "lock.shield";
        case SettingsTab::updates:
            return "arrow.triangle.2.circlepath";
    }
    return {};
}

}  // namespace vevuvez::desktop
