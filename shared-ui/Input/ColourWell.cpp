/*
 * Lets the view system's RGBA picker edit a ColourValue, by converting in each direction on every
 * read and write, and sets a title and an optional clear control beside it.
 */
#include "shared-ui/Input/ColourWell.hpp"

#include "shared-ui/Menus/Menus.hpp"
#include "shared-ui/Theme/Theme.hpp"

namespace toolkit {

using namespace ui;

AnyView ColourSwatch::body() const {
    auto bound = value;
    Binding<RGBA> picked(
        [bound] {
            // Read anew on each call, so the picker follows changes made elsewhere through the
            // same binding.
            ColourValue c = bound.get();
            return RGBA{c.r, c.g, c.b, c.a};
        },
        [bound](RGBA c) { bound.set(ColourValue(ResolvedColour::of(c))); });
    return ColorWell(picked, true).frame(44, std::nullopt);
}

AnyView ColourWell::body() const {
    auto bound = value;
    AnyView clear;
    if (clearable) {
        // Clearing is offered only while there is a visible colour; otherwise the word "none"
        // stands in the button's place.
        if (bound.get().isVisible()) {
            clear = IconButton("xmark.circle", "×", "Clear", false, false, false,
                               [bound] { bound.set(ColourValue::clear()); });
        } else {
            clear = Text("none").font(Font::system(10)).foregroundColor(Theme::secondaryText()).fixedSize();
        }
    }
    return HStack(VerticalAlignment::center, 4,
                  {
                      when(!title.empty(), Text(title).fixedSize()),
                      ColourSwatch(title, value).help(title.empty() ? "Choose a colour" : title + " colour"),
                      clear,
                  });
}

}  // namespace toolkit
