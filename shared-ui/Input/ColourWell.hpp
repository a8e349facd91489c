#pragma once

// Colour pickers bound to a `ColourValue`.

#include <string>

#include "platform/ui/Controls.hpp"
#include "shared-ui/Theme/ColourValue.hpp"

namespace toolkit {

// The view system's colour picker, opacity included, 44 wide. `title` is not drawn.
struct ColourSwatch : ui::View<ColourSwatch> {
    std::string title;
    ui::Binding<ColourValue> value;
    ColourSwatch(std::string title, ui::Binding<ColourValue> value)
        : title(std::move(title)), value(std::move(value)) {}
    ui::AnyView body() const;
};

// A titled swatch that, when `clearable`, can also clear the colour. Its texts are shown as
// written.
struct ColourWell : ui::View<ColourWell> {
    std::string title;
    bool clearable = false;
    ui::Binding<ColourValue> value;
    ColourWell(std::string title, bool clearable, ui::Binding<ColourValue> value)
        : title(std::move(title)), clearable(clearable), value(std::move(value)) {}
    ui::AnyView body() const;
};

}  // namespace toolkit
