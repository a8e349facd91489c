#pragma once

// The main layout's questions and messages: one alert per pending value of the model.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/View.hpp"

namespace vevuvez::desktop {

class AppModel;

// One of the seven: its title while its value is pending, its buttons, and how dismissing it
// clears the value.
struct RootAlert {
    std::optional<std::string> title;
    std::vector<ui::AlertButton> buttons;
    std::function<void()> clear;
};

// The seven in the order they are attached: message, lend anyway, mark as left, add the missing
// book, add a likely duplicate, unsaved changes, reserve.
std::vector<RootAlert> rootAlerts(AppModel& model);

// `content` carrying the seven alerts; only the first pending one shows, so they come one at a time
// in that order.
ui::AnyView withRootAlerts(AppModel& model, ui::AnyView content);

}  // namespace vevuvez::desktop
