#pragma once

// The settings window's Staff pane: turning staff logins on by creating the first administrator,
// then the accounts, the administrator recovery code, adding accounts and the recent activity.

#include <string>

#include "Vevuvez/Model/AppModel.hpp"
#include "platform/ui/View.hpp"

namespace vevuvez::desktop {

struct StaffSettings : ui::View<StaffSettings> {
    AppModel* model;
    explicit StaffSettings(AppModel& model) : model(&model) {}
    ui::AnyView body() const;
};

// An activity row's last part: the action as shown, then ": " and the detail when there is one.
std::string activityText(const ActivityEntry& entry);

}  // namespace vevuvez::desktop
