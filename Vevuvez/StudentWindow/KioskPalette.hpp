#pragma once

// The student window's four status colours and the large coloured button every pupil presses.

#include <functional>
#include <string>

#include "platform/ui/Color.hpp"
#include "platform/ui/View.hpp"

namespace vevuvez::desktop {

const ui::Color& kioskGreen();
const ui::Color& kioskOrange();
const ui::Color& kioskBlue();
const ui::Color& kioskRed();

// The title is shown as given: callers translate it.
struct BigButton : ui::View<BigButton> {
    std::string title;
    ui::Color colour;
    std::function<void()> action;
    BigButton(std::string title, ui::Color colour, std::function<void()> action)
        : title(std::move(title)), colour(colour), action(std::move(action)) {}
    ui::AnyView body() const;
};

}  // namespace vevuvez::desktop
