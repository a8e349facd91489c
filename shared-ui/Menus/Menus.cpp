#include "shared-ui/Menus/Menus.hpp"

#include <cmath>

#include "shared-ui/Tabs/Tabs.hpp"

namespace toolkit {

using namespace ui;

std::vector<MenuItem> PopupEntryViews::menuItems() const {
    std::vector<MenuItem> out;
    for (const auto& e : entries) {
        if (e.isSeparator) {
            out.push_back(MenuItem::separator());
        } else if (!e.children.empty()) {
            // A submenu opens whatever its own action and enabled flag say.
            out.push_back(MenuItem::submenu(e.title, PopupEntryViews{e.children}.menuItems()));
        } else {
            MenuItem item = MenuItem::item(e.title, e.action);
            item.isEnabled = e.isEnabled;
            out.push_back(std::move(item));
        }
    }
    return out;
}

// Named by what they do, not by the symbol they show.
AnyView IconButton::body() const {
    return Button(fallback, action)
        .accessibility({.label = help, .isButton = true, .role = Accessibility::Role::button});
}

AnyView IconMenu::body() const {
    return MenuButton(fallback, PopupEntryViews{items}.menuItems())
        .accessibility({.label = help, .role = Accessibility::Role::menuButton});
}

AnyView ButtonMenu::body() const {
    return MenuButton(title, PopupEntryViews{items}.menuItems()).help(help.empty() ? title : help);
}

AnyView PopupMenu::body() const {
    auto items = PopupEntryViews{entries}.menuItems();
    AnyView button;
    if (width && std::isfinite(*width)) {
        // The label takes the room so the whole button, not only its frame, is that wide.
        AnyView label = Text(selected).lineLimit(1).frame({.maxWidth = infinity, .alignment = Alignment::leading()});
        MenuButton menu(label, items);
        menu.showsChoice = true;
        button = menu.frame(std::trunc(*width), std::nullopt);
    } else {
        MenuButton menu(selected, items);
        menu.showsChoice = true;
        button = menu;
    }
    return button.help(help.value_or(selected));
}

AnyView IconTabs::body() const {
    std::vector<std::pair<int, std::string>> items;
    for (size_t i = 0; i < titles.size(); ++i) items.emplace_back(int(i), titles[i]);
    return SegmentedTabs<int>(items, selection);
}

}  // namespace toolkit
