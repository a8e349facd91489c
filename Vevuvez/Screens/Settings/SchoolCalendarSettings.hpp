#pragma once

// Two groups other panes embed: the school holidays (the Loans pane), which due dates and late
// days go round, and the class teachers (the E-mail pane), who get their class's overdue list.

#include "Vevuvez/Model/AppModel.hpp"
#include "platform/ui/View.hpp"

namespace vevuvez::desktop {

struct HolidaySettings : ui::View<HolidaySettings> {
    AppModel* model;
    explicit HolidaySettings(AppModel& model) : model(&model) {}
    ui::AnyView body() const;
};

// Reloads the class contacts when it appears.
struct TeacherSettings : ui::View<TeacherSettings> {
    AppModel* model;
    explicit TeacherSettings(AppModel& model) : model(&model) {}
    ui::AnyView body() const;
};

}  // namespace vevuvez::desktop
