/*
 * Builds the row of clickable segments that both tab views in the header show. Each segment is a
 * text whose tap runs the `select` closure that came with it, so the strip keeps no selection of
 * its own: a new choice shows once the caller builds the segments again. With `accessible` set,
 * each one is also wrapped for the screen reader.
 */
#include "shared-ui/Tabs/Tabs.hpp"

#include "OstrinLocalisation/Translator.hpp"
#include "shared-ui/Accessibility/PlatformAccessibility.hpp"
#include "shared-ui/Theme/Theme.hpp"

namespace toolkit::detail {

using namespace ui;
using ostrin::Translator;

AnyView tabStrip(const std::vector<TabSegment>& segments, bool accessible) {
    Color accent = Theme::accent();
    Color onAccent = Theme::onAccent();
    Views views;
    for (const auto& s : segments) {
        // The nearly invisible fill lets the whole segment take clicks, not only its text.
        AnyView segment = Text(s.title)
                              .font(Font::system(12, s.selected ? Font::Weight::semibold : Font::Weight::regular))
                              .foregroundColor(s.selected ? onAccent : Theme::text())
                              .padding(Edges::vertical, 6)
                              .frame({.maxWidth = infinity})
                              .background(s.selected ? accent : Color(0, 0, 0, 0.0001))
                              .cornerRadius(7)
                              .onTapGesture(s.select);
        if (accessible) {
            std::string spoken = s.selected ? Translator::translate("%@, selected", {s.title}) : s.title;
            // The tap above and the screen-reader button share one `select`, so both ways of
            // choosing end in the same write to the selection.
            segment = accessibleChoice(segment, s.title, spoken, Translator::translate("Switches to this tab."),
                                       PlatformAccessibility::ChoiceKind::tab, s.selected, s.select);
        }
        views.push_back(segment);
    }
    return HStack(VerticalAlignment::center, 2, views).padding(3).background(Theme::cardBackground()).cornerRadius(10);
}

}  // namespace toolkit::detail
