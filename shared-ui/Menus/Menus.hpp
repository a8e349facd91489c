#pragma once

// Buttons and pop-up menus. Menus are lists of `PopupEntry` that may nest, shown by the view
// system's menu button. Symbol names, help texts and the active, dimmed and bordered looks are
// part of the interface so callers can state them; they are not drawn.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Controls.hpp"

namespace toolkit {

struct PopupEntry {
    std::string title;
    std::function<void()> action;
    std::vector<PopupEntry> children;  // not empty: a submenu of these
    bool isSeparator = false;
    bool isEnabled = true;

    PopupEntry(std::string title, std::function<void()> action, std::vector<PopupEntry> children, bool isSeparator,
               bool isEnabled)
        : title(std::move(title)),
          action(std::move(action)),
          children(std::move(children)),
          isSeparator(isSeparator),
          isEnabled(isEnabled) {}
    PopupEntry(std::string title, std::function<void()> action)
        : PopupEntry(std::move(title), std::move(action), {}, false, true) {}
    PopupEntry(std::string title, std::vector<PopupEntry> children)
        : PopupEntry(std::move(title), {}, std::move(children), false, true) {}
    // A greyed-out line of text: a heading or a note inside a menu.
    explicit PopupEntry(std::string title) : PopupEntry(std::move(title), {}, {}, false, false) {}
    static PopupEntry separator() { return PopupEntry("", {}, {}, true, true); }
};

// The entries as the menu button shows them: separators, submenus to any depth, plain items
// (greyed out when not enabled).
struct PopupEntryViews {
    std::vector<PopupEntry> entries;
    std::vector<ui::MenuItem> menuItems() const;
};

struct IconButton : ui::View<IconButton> {
    std::string symbol, fallback, help;
    bool active = false, dimmed = false, bordered = false;
    std::function<void()> action;

    IconButton(std::string symbol, std::string fallback, std::string help, bool active, bool dimmed, bool bordered,
               std::function<void()> action)
        : symbol(std::move(symbol)),
          fallback(std::move(fallback)),
          help(std::move(help)),
          active(active),
          dimmed(dimmed),
          bordered(bordered),
          action(std::move(action)) {}
    ui::AnyView body() const;
};

struct IconMenu : ui::View<IconMenu> {
    std::string symbol, fallback, help;
    std::vector<PopupEntry> items;

    IconMenu(std::string symbol, std::string fallback, std::string help, std::vector<PopupEntry> items)
        : symbol(std::move(symbol)), fallback(std::move(fallback)), help(std::move(help)), items(std::move(items)) {}
    ui::AnyView body() const;
};

// Its tooltip is `help`, or the title when `help` is empty.
struct ButtonMenu : ui::View<ButtonMenu> {
    std::string title, help;
    std::vector<PopupEntry> items;

    ButtonMenu(std::string title, std::string help, std::vector<PopupEntry> items)
        : title(std::move(title)), help(std::move(help)), items(std::move(items)) {}
    ui::AnyView body() const;
};

// Shows `selected`; the entries' actions change the caller's choice, which the next redraw shows.
struct PopupMenu : ui::View<PopupMenu> {
    std::string selected;
    std::vector<PopupEntry> entries;
    std::optional<double> width;  // whole points: a fraction is cut off
    std::optional<std::string> help;

    PopupMenu(std::string selected, std::vector<PopupEntry> entries, std::optional<double> width = std::nullopt,
              std::optional<std::string> help = std::nullopt)
        : selected(std::move(selected)), entries(std::move(entries)), width(width), help(std::move(help)) {}
    ui::AnyView body() const;
};

// A segmented strip of `titles`; the segment at position i carries the value i.
struct IconTabs : ui::View<IconTabs> {
    std::vector<std::string> symbols, titles;
    ui::Binding<int> selection;

    IconTabs(std::vector<std::string> symbols, std::vector<std::string> titles, ui::Binding<int> selection)
        : symbols(std::move(symbols)), titles(std::move(titles)), selection(std::move(selection)) {}
    ui::AnyView body() const;
};

}  // namespace toolkit
