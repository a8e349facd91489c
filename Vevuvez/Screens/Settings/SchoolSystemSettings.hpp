#pragma once

// The settings window's School System pane: where the students come from, the connection and its
// credential, Wonde's access request, the automatic sync, syncing by hand and the plan under review.

#include "platform/ui/View.hpp"

namespace vevuvez::desktop {

class AppModel;
class SchoolSystemModel;

struct SchoolSystemSettings : ui::View<SchoolSystemSettings> {
    AppModel* model;
    SchoolSystemModel* sync;
    double fieldWidth = 260;
    explicit SchoolSystemSettings(AppModel& model);
    ui::AnyView body() const;
};

}  // namespace vevuvez::desktop
