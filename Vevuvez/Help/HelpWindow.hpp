#pragma once

// The help window: short topics beside a search field, and the keyboard shortcuts. The topic shown
// lives in the model, so the window opens again where it was left.

#include <vector>

#include "platform/ui/View.hpp"
#include "shared-ui/Help/HelpView.hpp"

namespace vevuvez::desktop {

class AppModel;

// The topics in order, translated into the interface language of the moment of the call.
std::vector<toolkit::HelpTopic> helpTopics();

struct HelpWindow : ui::View<HelpWindow> {
    AppModel* model;
    explicit HelpWindow(AppModel& model) : model(&model) {}
    ui::AnyView body() const;
};

}  // namespace vevuvez::desktop
