/*
 * Builds the paging buttons and the shaded stage for page previews. Neither view keeps state: the
 * buttons pass a page index, counted from 0, to the caller's callback, and the stage wraps
 * whatever page view it was given.
 */
#include "Vevuvez/Printing/PreviewViews.hpp"

#include <algorithm>
#include <string>

#include "VevuvezKit/Core/Localisation.hpp"
#include "platform/ui/Controls.hpp"
#include "shared-ui/Theme/Theme.hpp"

namespace vevuvez::desktop {

ui::AnyView PageButtons::body() const {
    // Copied into locals so the button actions hold the callback and their target page by value,
    // not the view.
    const int64_t at = current, count = pages;
    const auto change = onChange;
    auto go = [change](int64_t page) { return [change, page] { change(page); }; };
    // On the last of five pages `at` is 4: the text reads "Page 5 of 5", and Next and Last are
    // disabled. With a single page all four buttons are.
    const bool atStart = at == 0, atEnd = at >= count - 1;
    return ui::HStack(
        ui::VerticalAlignment::center, 6,
        {
            ui::Button("\u00AB", go(0)).fixedSize().disabled(atStart).help(tr("First page")),
            ui::Button("\u2039 " + tr("Previous"), go(std::max<int64_t>(at - 1, 0))).fixedSize().disabled(atStart),
            ui::Text(tr("Page %@ of %@", {std::to_string(at + 1), std::to_string(count)}))
                .foregroundColor(toolkit::Theme::secondaryText()),
            ui::Button(tr("Next") + " \u203A", go(std::min<int64_t>(at + 1, count - 1))).fixedSize().disabled(atEnd),
            ui::Button("\u00BB", go(count - 1)).fixedSize().disabled(atEnd).help(tr("Last page")),
        });
}

ui::AnyView PreviewStage::body() const {
    struct Ring {
        double side, top, bottom, opacity;
    };
    // Darkest next to the page: a hairline border, then a shadow deeper below than above.
    constexpr Ring rings[] = {{1, 1, 1, 0.22}, {1, 0, 2, 0.10}, {2, 0, 3, 0.05}, {3, 1, 4, 0.025}};
    ui::AnyView page = content;
    // Each pass wraps the previous result, so the paddings add up: 7 at each side, 2 above and 10
    // below.
    for (const Ring& ring : rings)
        page = page.padding(ui::EdgeInsets{ring.top, ring.side, ring.bottom, ring.side})
                   .background(ui::Color(0, 0, 0, ring.opacity));
    return ui::HStack(ui::VerticalAlignment::center, 0, {ui::Spacer(), page, ui::Spacer()})
        .padding(ui::EdgeInsets{28, 0, 32, 0})
        .frame({.maxWidth = ui::infinity})
        .background(ui::Color::adaptive(ui::Color::grey(0.8), ui::Color::grey(0.07)))
        .cornerRadius(10);
}

}  // namespace vevuvez::desktop
