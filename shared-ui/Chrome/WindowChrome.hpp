#pragma once

// The shared look of the desktop windows: sidebar rows on a sidebar background, the sidebar's
// title, the content pane's title bar, and the hooks through which the platform takes over the
// window's title area. Without the hooks plain substitutes are drawn.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/View.hpp"

namespace toolkit {

// The window hooks, and also a view that draws nothing and takes no space (windows place it in
// their content).
struct WindowStyler : ui::View<WindowStyler> {
    static inline std::function<ui::AnyView()> sidebarBackdrop;
    static inline std::function<ui::AnyView(bool showsMenu, const std::string& title)> titleStrip;
    // Installed when the window's content reaches up into the platform's title-bar area.
    static inline std::function<ui::AnyView()> titleBarAccessory;

    // The sidebar's top padding.
    static double topInset();

    WindowStyler() = default;
    ui::AnyView body() const;
};

struct SidebarRow : ui::View<SidebarRow> {
    std::string title;
    std::optional<std::string> badge;
    std::optional<std::string> symbol;  // may be given; not drawn
    std::optional<ui::AnyView> icon;
    bool selected = false;
    std::function<void()> action;

    SidebarRow(std::string title, std::optional<std::string> badge, std::optional<std::string> symbol,
               std::optional<ui::AnyView> icon, bool selected, std::function<void()> action)
        : title(std::move(title)),
          badge(std::move(badge)),
          symbol(std::move(symbol)),
          icon(std::move(icon)),
          selected(selected),
          action(std::move(action)) {}
    SidebarRow(std::string title, bool selected, std::function<void()> action)
        : SidebarRow(std::move(title), std::nullopt, std::nullopt, std::nullopt, selected, std::move(action)) {}
    ui::AnyView body() const;
};

// The sidebar's background; fills what it is offered.
struct SidebarBacking : ui::View<SidebarBacking> {
    SidebarBacking() = default;
    ui::AnyView body() const;
};

struct WindowTitleStrip : ui::View<WindowTitleStrip> {
    bool showsMenu = false;
    std::string title;
    WindowTitleStrip(bool showsMenu, std::string title) : showsMenu(showsMenu), title(std::move(title)) {}
    ui::AnyView body() const;
};

struct SidebarTitle : ui::View<SidebarTitle> {
    std::string title;
    explicit SidebarTitle(std::string title) : title(std::move(title)) {}
    ui::AnyView body() const;
};

struct ContentTitleBar : ui::View<ContentTitleBar> {
    std::string title;
    int leading = 0;  // the title's inset from the pane's leading edge
    ContentTitleBar(std::string title, int leading) : title(std::move(title)), leading(leading) {}
    ui::AnyView body() const;
};

// A rounded bar on the popup background; fills what it is offered.
struct GlassBar : ui::View<GlassBar> {
    double radius = 0;
    explicit GlassBar(double radius) : radius(radius) {}
    ui::AnyView body() const;
};

struct SystemFonts {
    static const std::vector<std::string>& families();
};

}  // namespace toolkit
