/*
 * Draws the tour that the shared runner publishes and gives the runner the frames it needs. Marks
 * and hosts are clear rectangles that write their window and frame into a kept element at layout
 * and enter it in the registry. The runner's ticks turn those frames into a cutout relative to a
 * host, and the overlay whose key matches draws the dim, ring and card from it. The card's buttons
 * and Escape go back to the runner.
 */
#include "Vevuvez/Guides/GuideOverlay.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "Vevuvez/Guides/GuideElements.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/Controls.hpp"
#include "platform/ui/Scrolling.hpp"
#include "shared-ui/Theme/Theme.hpp"

namespace vevuvez::desktop {

using ui::AnyView;
using ui::Rect;

// In an 800 × 600 host, a cutout at (4, 100) of 200 × 30 gives left 0 (4 - 6 is clipped), top 94,
// right 210 and bottom 136.
GuideHole guideHole(const GuideRect& c, double w, double h) {
    return {std::max(0.0, c.x - 6), std::max(0.0, c.y - 6), std::min(w, c.x + c.width + 6),
            std::min(h, c.y + c.height + 6)};
}

namespace {
// Only the position is rounded. A negative size becomes 0, so a hole clipped away to nothing gives
// an empty rectangle.
Rect band(double x, double y, double w, double h) {
    return {std::round(x), std::round(y), std::max(0.0, w), std::max(0.0, h)};
}
}  // namespace

// The side bands fill only the height between the top and bottom ones. Overlapping bands would
// show darker, as the dim is translucent. A hole of 0, 94, 210, 136 in 800 × 600 leaves a right
// band at (210, 94) of 590 × 42 and an empty left one.
std::array<Rect, 4> guideDimBands(const GuideHole& o, double w, double h) {
    double middle = o.bottom - o.top;
    return {band(0, 0, w, o.top), band(0, o.bottom, w, h - o.bottom), band(0, o.top, o.left, middle),
            band(o.right, o.top, w - o.right, middle)};
}

std::array<Rect, 4> guideRingBars(const GuideHole& o) {
    double w = o.right - o.left, h = o.bottom - o.top;
    return {band(o.left, o.top, w, 3), band(o.left, o.top + h - 3, w, 3), band(o.left, o.top, 3, h),
            band(o.left + w - 3, o.top, 3, h)};
}

// Measured on the cutout itself, not the grown hole. In a host 600 high the limit is 410: a target
// ending at 420 sends the card to the top, one ending at exactly 410 does not. With no cutout the
// card stays at the bottom.
bool guideCardAtTop(const std::optional<GuideRect>& c, double h) { return c && h - 190 < c->y + c->height; }

namespace {

// A rectangle of colour placed by its offset from the host's top-left corner.
AnyView placed(const Rect& r, ui::Color colour) {
    return ui::Rectangle().fill(colour).frame(r.width, r.height).padding(ui::EdgeInsets{r.y, r.x, 0, 0});
}

// The layer's view of a mark or host: the element kept for as long as the view is on screen,
// told of its window and frame by each build and layout.
std::shared_ptr<GuideElement> keptElement() {
    // Local state hands back the same element at each rebuild, so the last reported frame
    // survives. The registry's weak entry depends on this owner.
    std::shared_ptr<GuideElement> e = ui::localState(std::make_shared<GuideElement>(), "guideElement").get();
    if (ui::Window* w = ui::windowInProgress()) {
        e->window = w;
        e->windowIsOpen = [w] { return w->isOpen(); };
        e->focusField = [w](Rect r) { return w->focusFirstField(r); };
        e->keepInTabRound = [w](std::optional<Rect> r) { w->keepInTabRound(r); };
        e->bringIntoView = [w](Rect r) { ui::scrollToShow(*w, r); };
    }
    return e;
}

AnyView reportingFrame(const std::shared_ptr<GuideElement>& e) {
    std::weak_ptr<GuideElement> weak = e;
    // The callback holds the element weakly, so it cannot prolong the element's life once the
    // view's state is gone.
    return ui::Rectangle().fill(ui::Color::clear()).onFrameChange([weak](Rect r) {
        if (auto e = weak.lock()) {
            e->frame = r;
            if (ui::Window* w = ui::windowInProgress()) e->window = w;
        }
    });
}

AnyView card(GuideRunner& r) {
    std::vector<AnyView> buttons{ui::Button(tr("Cancel"), [&r] { r.stop(); }).id("guide.cancel"), ui::Spacer()};
    // The runner's advance sets these two flags as opposites, so the last entry is the button that
    // moves on and not the spacer.
    if (r.showSkip.get()) buttons.push_back(ui::Button(tr("Skip"), [&r] { r.advance(); }).id("guide.skip"));
    if (r.showNext.get()) buttons.push_back(ui::Button(r.nextTitle.get(), [&r] { r.advance(); }).id("guide.next"));
    // The button that moves on takes the keyboard, so the card is where Tab and Return go.
    buttons.back() = buttons.back().focused(r.cardHasKeyboard.binding());
    return ui::VStack(ui::HorizontalAlignment::leading, 8,
                      {ui::Text(r.stepLabel.get())
                           .font(ui::Font::system(11, ui::Font::Weight::semibold))
                           .foregroundColor(toolkit::Theme::secondaryText()),
                       ui::Text(r.text.get()).font(ui::Font::system(14)).fixedSize(false, true),
                       ui::HStack(ui::VerticalAlignment::center, 8, std::move(buttons))})
        .padding(16)
        .frame(ui::FrameSpec{.maxWidth = 720})
        .background(ui::RoundedRectangle(12).fill(toolkit::Theme::cardBackground()))
        .padding(1)
        .background(ui::RoundedRectangle(13).fill(toolkit::Theme::hairline()))
        .id("guide.card")
        .padding(ui::Edges::horizontal, 24)
        // Escape ends the guide, as Cancel does, wherever the keyboard is.
        .onKeyPress([&r](const ui::KeyPress& press) {
            if (press.key != ui::Key::escape) return false;
            r.stop();
            return true;
        });
}

}  // namespace

AnyView GuideMark::body() const {
    auto e = keptElement();
    GuideElements::registerTarget(e, id);
    return reportingFrame(e);
}

AnyView GuideHostMark::body() const {
    auto e = keptElement();
    GuideElements::registerHost(e, key);
    return reportingFrame(e);
}

AnyView GuideOverlayHost::body() const {
    GuideRunner& r = GuideRunner::shared();
    // The host mark is laid even when no tour runs, so the runner can find this window as soon as
    // one starts.
    std::vector<AnyView> layers{GuideHostMark(key)};
    if (r.isActive.get() && r.hostKey.get() == key) {
        // The dim, the ring and the card go above the screen's text fields too, so no field is
        // drawn over the card or left undimmed, and a click on the dim reaches no field.
        std::vector<AnyView> raised;
        double w = r.hostWidth.get(), h = r.hostHeight.get();
        const auto& cut = r.cutout.get();
        // Without a cutout nothing is dimmed and the card stands alone over the content.
        if (cut) {
            GuideHole hole = guideHole(*cut, w, h);
            static const ui::Color dim(0, 0, 0, 0.55);
            for (const Rect& b : guideDimBands(hole, w, h)) raised.push_back(placed(b, dim));
            for (const Rect& b : guideRingBars(hole)) raised.push_back(placed(b, toolkit::Theme::accent()));
        }
        auto fixedGap = [](double height) { return AnyView(ui::Spacer().frame(std::nullopt, height)); };
        // The spacer takes up the free height and pushes the card to the other end, 52 units from
        // the top or 24 from the bottom.
        raised.push_back(
            guideCardAtTop(cut, h)
                ? AnyView(ui::VStack(ui::HorizontalAlignment::center, 0, {fixedGap(52), card(r), ui::Spacer()})
                              .frame(ui::FrameSpec{.maxWidth = ui::infinity, .maxHeight = ui::infinity}))
                : AnyView(ui::VStack(ui::HorizontalAlignment::center, 0, {ui::Spacer(), card(r), fixedGap(24)})
                              .frame(ui::FrameSpec{.maxWidth = ui::infinity, .maxHeight = ui::infinity})));
        layers.push_back(
            ui::ZStack(ui::Alignment::topLeading(), std::move(raised))
                .frame(ui::FrameSpec{
                    .maxWidth = ui::infinity, .maxHeight = ui::infinity, .alignment = ui::Alignment::topLeading()})
                .aboveNativeControls());
    }
    // The bands and bars are placed by padding from the top-left corner, so any other alignment
    // would shift them off the target.
    return ui::ZStack(ui::Alignment::topLeading(), std::move(layers))
        .frame(ui::FrameSpec{
            .maxWidth = ui::infinity, .maxHeight = ui::infinity, .alignment = ui::Alignment::topLeading()});
}

}  // namespace vevuvez::desktop
