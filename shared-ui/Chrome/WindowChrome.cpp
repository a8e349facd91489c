/*
 * Draws the sidebar rows, titles and backgrounds that windows share, and lets the platform replace
 * parts of them through the WindowStyler hooks. The bodies test a hook when they are built and
 * draw a plain substitute, or nothing, without it. titleBarAccessory affects three places at once:
 * the sidebar's top inset, its title and the content title bar, so it should be installed before
 * any of them is built.
 */
#include "shared-ui/Chrome/WindowChrome.hpp"

#include <cmath>

#include "OstrinLocalisation/Translator.hpp"
#include "shared-ui/Accessibility/PlatformAccessibility.hpp"
#include "shared-ui/Theme/Theme.hpp"

namespace toolkit {

using namespace ui;
using ostrin::Translator;

// With the accessory, the sidebar title reaches up into the title-bar area and needs no gap above
// it.
double WindowStyler::topInset() { return titleBarAccessory ? 0 : 14; }

AnyView WindowStyler::body() const { return EmptyView(); }

AnyView SidebarRow::body() const {
    State<bool> hovering = localState<bool>(false, "hovering");
    Color ink = selected ? Theme::onAccent() : Theme::text();
    // A missing icon or badge becomes an empty view, so the list keeps its shape, and the spacer
    // pushes the badge to the trailing edge.
    AnyView content = HStack(VerticalAlignment::center, 8,
                             {
                                 icon.value_or(AnyView()),
                                 Text(title)
                                     .font(Font::system(13, selected ? Font::Weight::semibold : Font::Weight::regular))
                                     .foregroundColor(ink),
                                 Spacer(),
                                 // Secondary text is black in the light appearance; drawn at half strength the badge
                                 // reads below its title in both.
                                 badge ? (selected ? AnyView(Text(*badge).foregroundColor(Theme::onAccent()))
                                                   : Text(*badge).foregroundColor(Theme::secondaryText()).opacity(0.5))
                                       : AnyView(),
                             });
    // The nearly invisible fill makes the whole row, gaps included, take clicks.
    Color fill = selected         ? Theme::accent()
                 : hovering.get() ? Color::adaptive(Color(0, 0, 0, 0.07), Color(1, 1, 1, 0.1))
                                  : Color(0, 0, 0, 0.0001);
    // Two names are built: `label` for elements that carry the selected state themselves, `spoken`
    // for those that don't. In English, a selected "Files" with badge "3" gives "Files, 3" and
    // "Files, selected, 3".
    std::string label = title, spoken = selected ? Translator::translate("%@, selected", {title}) : title;
    if (badge) {
        label += ", " + *badge;
        spoken += ", " + *badge;
    }
    // Padding comes before the background so that the fill covers it too. The hover handler holds
    // its own copy of the state handle, as it runs after body() has returned.
    AnyView row = content.padding(Edges::horizontal, 10)
                      .padding(Edges::vertical, 7)
                      .background(fill)
                      .cornerRadius(7)
                      .onHover([hovering](bool inside) { hovering.set(inside); })
                      .onTapGesture(action);
    // The action goes to the overlay as well as to the tap gesture, because an element on top may
    // take the click before the row does.
    return accessibleChoice(row, label, spoken, Translator::translate("Opens this section."),
                            PlatformAccessibility::ChoiceKind::listItem, selected, action);
}

AnyView SidebarBacking::body() const {
    if (WindowStyler::sidebarBackdrop) return WindowStyler::sidebarBackdrop();
    return Rectangle().fill(Theme::panelBackground());
}

AnyView WindowTitleStrip::body() const {
    if (WindowStyler::titleStrip) return WindowStyler::titleStrip(showsMenu, title);
    return EmptyView();
}

AnyView SidebarTitle::body() const {
    // The negative 14 cancels the sidebar's side padding for the accessory, and the text's leading
    // 14 brings the title back in line with the rows.
    if (WindowStyler::titleBarAccessory) {
        // Spans the sidebar's own 14-point side padding, up in the title-bar area.
        return ZStack(
                   Alignment::bottom(),
                   {
                       WindowStyler::titleBarAccessory(),
                       Text(title).font(Font::system(13, Font::Weight::bold)).lineLimit(1).padding(Edges::leading, 14),
                   })
            .frame(std::nullopt, 34)
            .padding(Edges::horizontal, -14)
            .padding(Edges::bottom, 8);
    }
    return Text(title).font(Font::system(15, Font::Weight::bold)).padding(Edges::bottom, 8);
}

AnyView ContentTitleBar::body() const {
    AnyView bar;
    // The bar is 40 points high with 4 above it, 44 in all. Only the title keeps its full width,
    // so the accessory takes what is left.
    if (WindowStyler::titleBarAccessory) {
        // 140 points stay free on the trailing side for the platform's window buttons.
        bar = HStack(VerticalAlignment::center, 0,
                     {
                         Text(title).font(Font::system(20, Font::Weight::bold)).lineLimit(1).fixedSize(true, false),
                         WindowStyler::titleBarAccessory().frame(std::nullopt, 40),
                     })
                  .frame(std::nullopt, 40)
                  .padding(EdgeInsets{4, double(leading), 0, 140});
    } else {
        bar = Text(title).font(Font::system(20, Font::Weight::bold)).padding(EdgeInsets{8, double(leading), 0, 0});
    }
    // The inset counts from the pane's leading edge, so the bar spans the pane.
    return bar.frame({.maxWidth = infinity, .alignment = Alignment::leading()});
}

AnyView GlassBar::body() const {
    // An infinite or NaN radius gives square corners, and fractions are cut off: 9.8 becomes 9.
    double r = std::isfinite(radius) ? std::trunc(radius) : 0;
    return RoundedRectangle(r).fill(Theme::popupBackground());
}

const std::vector<std::string>& SystemFonts::families() {
    // Built once, at the first call, so the returned reference stays valid while the program runs.
    static const std::vector<std::string> families = {"Arial", "Courier New", "Georgia", "Times New Roman", "Verdana"};
    return families;
}

}  // namespace toolkit
